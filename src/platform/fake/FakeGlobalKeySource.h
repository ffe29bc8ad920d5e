#pragma once

#include "platform/GlobalKeySource.h"

// inject() runs the filter and emits keyEvent() as the real source does; true when swallowed.
class FakeGlobalKeySource : public GlobalKeySource {
    Q_OBJECT
public:
    using GlobalKeySource::GlobalKeySource;

    bool isAvailable() const override { return available; }
    bool start() override
    {
        ++startCalls;
        running = available && startSucceeds;
        return running;
    }
    bool isRunning() const override { return running; }
    QString errorString() const override { return running ? QString() : error; }
    void setFilter(Filter f) override { filter = std::move(f); }
    void setGrabPlan(const KeyGrabPlan& plan) override
    {
        // As on X11: grabs follow the plan's keys, and keys another client holds are refused.
        const bool keysChanged = plan.keys != grabPlan.keys;
        grabPlan = plan;
        if (!keysChanged)
            return;
        for (const KeyGrabPlan::Key& k : plan.keys)
            if (heldByOthers.contains(k.keyCode))
                Q_EMIT grabRefused(
                    QStringLiteral("another application holds the hotkey's key (key code %1)").arg(k.keyCode));
    }
    void setRemaps(const QList<KeyRemap>& r) override { remaps = r; }
    QList<KeyboardDevice> keyboards() const override { return devices; }

    std::optional<QSet<quint16>> keysDown() override
    {
        if (!running)
            return std::nullopt;
        return physicallyDown;
    }

    // Also updates physicallyDown; tests remove a key to fake an unreported release.
    bool inject(const GlobalKeyEvent& e)
    {
        const bool down =
            e.type == GlobalKeyEvent::Type::keyDown || (e.type == GlobalKeyEvent::Type::flagsChanged &&
                                                        (e.flags & KeyCodes::modifierFlagForKeyCode(e.keyCode)) != 0);
        if (down)
            physicallyDown.insert(e.keyCode);
        else
            physicallyDown.remove(e.keyCode);
        const bool swallowed = filter ? filter(e) : false;
        Q_EMIT keyEvent(e);
        return swallowed;
    }
    void setDevices(const QList<KeyboardDevice>& d)
    {
        devices = d;
        Q_EMIT keyboardsChanged();
    }

    bool available = true;
    bool startSucceeds = true;
    bool running = false;
    int startCalls = 0;
    QSet<quint16> physicallyDown;
    QString error = QStringLiteral("XInput2 is not available");
    Filter filter;
    KeyGrabPlan grabPlan;
    QList<KeyRemap> remaps;
    QList<KeyboardDevice> devices;
    QSet<quint16> heldByOthers;  // keys another client has grabbed
};
