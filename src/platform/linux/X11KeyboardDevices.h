#pragma once

#include "platform/GlobalKeySource.h"

#include <QList>

#include <optional>

// The physical keyboards of an X display (XInput2 slave keyboards, virtual and XTest devices
// left out) with their USB vendor and product ids, and the per-model key remaps applied to the
// keys they send.
class X11KeyboardDevices {
public:
    // Re-reads the device list from the display (a Display*).
    void refresh(void* display);
    QList<KeyboardDevice> list() const { return m_keyboards; }

    void setRemaps(const QList<KeyRemap>& remaps) { m_remaps = remaps; }
    // The key code a key of that device counts as, when a remap of its model says so.
    std::optional<quint16> remapped(int deviceId, quint16 keyCode) const;

private:
    QList<KeyboardDevice> m_keyboards;
    QList<KeyRemap> m_remaps;
};
