#pragma once

#include "platform/FocusEventSource.h"

// Focus changes announced by the test.
class FakeFocusEventSource : public FocusEventSource {
    Q_OBJECT
public:
    using FocusEventSource::FocusEventSource;
    void start() override
    {
        if (m_listening)
            return;
        m_listening = true;
        Q_EMIT listeningStarted();
    }
    bool isListening() const override { return m_listening; }
    void announceFocusChange() { Q_EMIT focusChanged(); }

private:
    bool m_listening = false;
};
