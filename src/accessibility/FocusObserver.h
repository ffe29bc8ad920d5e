#pragma once

#include "platform/FocusedElementReader.h"

#include <QFuture>
#include <QObject>

#include <optional>

class FocusEventSource;
class FrontmostApplication;
struct RunningApplication;

// Reads run one at a time off the GUI thread, which never waits on them; results land on it.
class FocusObserver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFocusedElementEditable READ isFocusedElementEditable NOTIFY isFocusedElementEditableChanged)

public:
    FocusObserver(FocusedElementReader& reader, FrontmostApplication& frontmost, FocusEventSource& focusEvents,
                  QObject* parent = nullptr);
    ~FocusObserver() override;

    void startObserving();
    bool isObserving() const { return m_isObserving; }

    std::optional<FocusedElement> currentFocusedElement() const { return m_currentFocusedElement; }
    bool isFocusedElementEditable() const { return m_isFocusedElementEditable; }

    // A call during a read asks for one more read after it, whose result is the one published.
    void refresh();

Q_SIGNALS:
    void currentFocusedElementChanged();
    void isFocusedElementEditableChanged(bool value);

private:
    void handleFocusChange(const std::optional<FocusedElement>& element);

    FocusedElementReader& m_reader;
    FrontmostApplication& m_frontmost;
    FocusEventSource& m_focusEvents;
    QFuture<void> m_read;
    bool m_reading = false;
    bool m_readAgain = false;
    std::optional<FocusedElement> m_currentFocusedElement;
    bool m_isFocusedElementEditable = false;
    bool m_isObserving = false;
};
