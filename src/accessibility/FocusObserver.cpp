#include "accessibility/FocusObserver.h"

#include "accessibility/ContextDetector.h"
#include "core/Log.h"
#include "platform/FocusEventSource.h"
#include "platform/FrontmostApplication.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

FocusObserver::FocusObserver(FocusedElementReader& reader, FrontmostApplication& frontmost,
                             FocusEventSource& focusEvents, QObject* parent)
    : QObject(parent), m_reader(reader), m_frontmost(frontmost), m_focusEvents(focusEvents)
{}

// The read uses the reader and this object, so it must finish first; its wait is bounded.
FocusObserver::~FocusObserver()
{
    m_read.waitForFinished();
}

void FocusObserver::startObserving()
{
    if (m_isObserving)
        return;
    m_isObserving = true;
    connect(&m_frontmost, &FrontmostApplication::activated, this, [this](const RunningApplication&) { refresh(); });
    connect(&m_focusEvents, &FocusEventSource::focusChanged, this, &FocusObserver::refresh);
    m_focusEvents.start();
    refresh();
}

void FocusObserver::refresh()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    FocusedElementReader* reader = &m_reader;
    QPointer<FocusObserver> self(this);
    m_read = QtConcurrent::run([self, reader] {
        const FocusedElementQuery q = reader->focusedElement();
        const std::optional<FocusedElement> element = q.error == 0 ? q.element : std::nullopt;
        QMetaObject::invokeMethod(
            self.data(),
            [self, element] {
                if (!self)
                    return;
                self->m_reading = false;
                if (self->m_readAgain) {
                    // The focus moved while this read ran: its answer may already be stale.
                    self->m_readAgain = false;
                    self->refresh();
                    return;
                }
                self->handleFocusChange(element);
            },
            Qt::QueuedConnection);
    });
}

void FocusObserver::handleFocusChange(const std::optional<FocusedElement>& element)
{
    // Where the next dictation's context comes from, for tracing one that came out empty.
    const auto owner = [](const std::optional<FocusedElement>& e) {
        return e ? std::pair(e->pid, e->applicationName) : std::pair(qint64(0), QString());
    };
    if (owner(element) != owner(m_currentFocusedElement)) {
        if (element)
            qCDebug(lcPlatform).noquote() << QStringLiteral("[Focus] an element of %1 (pid %2) has the focus")
                                                 .arg(element->applicationName)
                                                 .arg(element->pid);
        else
            qCDebug(lcPlatform).noquote() << "[Focus] no element has the focus";
    }
    m_currentFocusedElement = element;
    Q_EMIT currentFocusedElementChanged();
    m_isFocusedElementEditable = element && ContextDetector::checkIfEditable(*element);
    Q_EMIT isFocusedElementEditableChanged(m_isFocusedElementEditable);
}
