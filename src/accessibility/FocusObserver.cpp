#include "accessibility/FocusObserver.h"

#include "accessibility/ContextDetector.h"
#include "platform/FrontmostApplication.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

FocusObserver::FocusObserver(FocusedElementReader* reader, FrontmostApplication* frontmost, QObject* parent)
    : QObject(parent), m_reader(reader), m_frontmost(frontmost) {}

void FocusObserver::startObserving() {
    if (m_isObserving) return;
    m_isObserving = true;
    FrontmostApplication& frontmost = m_frontmost ? *m_frontmost : FrontmostApplication::shared();
    connect(&frontmost, &FrontmostApplication::activated, this, [this](const RunningApplication&) { refresh(); });
    refresh();
}

void FocusObserver::refresh() {
    FocusedElementReader* reader = m_reader ? m_reader : &FocusedElementReader::shared();
    QPointer<FocusObserver> self(this);
    // The reader bounds its own wait; the GUI thread never waits on the accessibility bus.
    (void)QtConcurrent::run([self, reader] {
        const FocusedElementQuery q = reader->focusedElement();
        const std::optional<FocusedElement> element = q.error == 0 ? q.element : std::nullopt;
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), [self, element] {
            if (self) self->handleFocusChange(element);
        }, Qt::QueuedConnection);
    });
}

void FocusObserver::handleFocusChange(const std::optional<FocusedElement>& element) {
    m_currentFocusedElement = element;
    Q_EMIT currentFocusedElementChanged();
    m_isFocusedElementEditable = element && ContextDetector::checkIfEditable(*element);
    Q_EMIT isFocusedElementEditableChanged(m_isFocusedElementEditable);
}
