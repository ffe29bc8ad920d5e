#pragma once

#include <QObject>

// AT-SPI2 applications send focus changes only to a registered listener.
class FocusEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Returns at once; later calls do nothing.
    virtual void start() = 0;
    // False without an accessibility bus.
    virtual bool isListening() const = 0;

Q_SIGNALS:
    // On the main thread.
    void focusChanged();
    void listeningStarted();
};
