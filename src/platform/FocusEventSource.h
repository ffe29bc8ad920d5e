#pragma once

#include <QObject>

// Tells when the keyboard focus moves to another element, in any application, in the role of
// the platform's focused-element notifications. X11/AT-SPI2: the accessibility bus's focus
// state changes, which applications send only to a registered listener.
class FocusEventSource : public QObject {
    Q_OBJECT
public:
    static FocusEventSource& shared();
    static void setSharedOverride(FocusEventSource* instance);

    using QObject::QObject;
    // Begins listening; returns at once (the bus is asked asynchronously). Later calls do nothing.
    virtual void start() = 0;
    // Are focus changes delivered now? False without an accessibility bus.
    virtual bool isListening() const = 0;

Q_SIGNALS:
    // An element gained the keyboard focus; main thread.
    void focusChanged();
    // Listening began (after start()).
    void listeningStarted();
};
