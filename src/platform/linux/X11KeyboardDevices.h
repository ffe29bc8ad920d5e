#pragma once

#include "platform/GlobalKeySource.h"

#include <QList>

#include <optional>

// Physical keyboards (XInput2 slaves, virtual and XTest devices left out) with their USB ids, and
// the per-model key remaps.
class X11KeyboardDevices {
public:
    // `display` is a Display*.
    void refresh(void* display);
    QList<KeyboardDevice> list() const { return m_keyboards; }

    void setRemaps(const QList<KeyRemap>& remaps) { m_remaps = remaps; }
    // When a remap for the device's model applies.
    std::optional<quint16> remapped(int deviceId, quint16 keyCode) const;

private:
    QList<KeyboardDevice> m_keyboards;
    QList<KeyRemap> m_remaps;
};
