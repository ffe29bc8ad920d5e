#pragma once

#include "platform/FocusedElementReader.h"

#include <QObject>

#include <optional>

class FrontmostApplication;
struct RunningApplication;

// Follows the focused element of the frontmost application and publishes it with its
// editability. Reads run off the GUI thread; results are written on the GUI thread.
class FocusObserver : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFocusedElementEditable READ isFocusedElementEditable NOTIFY isFocusedElementEditableChanged)

public:
    explicit FocusObserver(FocusedElementReader* reader = nullptr,
                           FrontmostApplication* frontmost = nullptr, QObject* parent = nullptr);

    // Runs once; later calls do nothing.
    void startObserving();
    bool isObserving() const { return m_isObserving; }

    std::optional<FocusedElement> currentFocusedElement() const { return m_currentFocusedElement; }
    bool isFocusedElementEditable() const { return m_isFocusedElementEditable; }

    // Reads the focus again (called on every activation; tests call it directly).
    void refresh();

Q_SIGNALS:
    void currentFocusedElementChanged();
    void isFocusedElementEditableChanged(bool value);

private:
    void handleFocusChange(const std::optional<FocusedElement>& element);

    FocusedElementReader* m_reader;
    FrontmostApplication* m_frontmost;
    std::optional<FocusedElement> m_currentFocusedElement;
    bool m_isFocusedElementEditable = false;
    bool m_isObserving = false;
};
