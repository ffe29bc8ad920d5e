#include "persona/PersonaCredits.h"

#include "core/Log.h"
#include "persona/ASRCorpusStore.h"

#include <QDebug>

PersonaCredits::PersonaCredits(ASRCorpusStore& corpus, KestrinTwinProfileStore& profile)
    : m_corpus(corpus), m_profile(profile)
{}

PersonaCredits::Result PersonaCredits::credit(const QString& text, const std::optional<RunningApplication>& front,
                                              qint64 points)
{
    QMutexLocker lock(&m_lock);
    if (m_waiting.size() >= kMaxWaiting) {
        qCWarning(lcPersona).noquote() << "[Persona] ❌ Dropped the oldest credit that could not be saved";
        m_waiting.removeFirst();
    }
    const quint64 serial = ++m_serial;
    m_waiting.append(Credit{text, front, points, false, serial});
    Result result;
    result.error = writeWaiting(serial, &result.award);
    return result;
}

QString PersonaCredits::retry()
{
    QMutexLocker lock(&m_lock);
    return writeWaiting(0, nullptr);
}

bool PersonaCredits::hasWaiting() const
{
    QMutexLocker lock(&m_lock);
    return !m_waiting.isEmpty();
}

QString PersonaCredits::writeWaiting(quint64 serial, std::optional<ExperienceAward>* award)
{
    while (!m_waiting.isEmpty()) {
        Credit& c = m_waiting.first();
        // The corpus store logs its own failure.
        if (!c.inCorpus && !m_corpus.appendSeen(c.text, c.front))
            return QStringLiteral("the corpus entry was not saved");
        c.inCorpus = true;
        if (c.points >= 1) {
            ExperienceAward a = m_profile.awardExperience(c.points);
            if (!a.saved)
                return a.error;
            if (award && c.serial == serial)
                *award = std::move(a);
        }
        m_waiting.removeFirst();
    }
    return {};
}
