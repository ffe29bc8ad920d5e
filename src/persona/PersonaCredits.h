#pragma once

#include "persona/KestrinTwinProfileStore.h"
#include "platform/FrontmostApplication.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

class ASRCorpusStore;

// A dictation's credit to the persona: its corpus entry, then its experience points. What the
// files refuse (a full disk) waits here, in order, and is written before the next credit or at
// retry(), so a dictation made while the disk was full still counts once there is room. Held in
// memory only: a quit before then loses it. Any thread, one at a time.
class PersonaCredits {
public:
    // About a day of dictation; beyond it the oldest waiting credit goes.
    static constexpr int kMaxWaiting = 500;

    PersonaCredits(ASRCorpusStore& corpus, KestrinTwinProfileStore& profile);

    struct Result {
        // This credit's award, once its points are saved.
        std::optional<ExperienceAward> award;
        // Empty when nothing waits any more.
        QString error;
    };
    Result credit(const QString& text, const std::optional<RunningApplication>& front, qint64 points);
    // Writes what waits; the error when some still does.
    QString retry();
    bool hasWaiting() const;

private:
    struct Credit {
        QString text;
        std::optional<RunningApplication> front;
        qint64 points = 0;
        bool inCorpus = false;
        quint64 serial = 0;
    };
    QString writeWaiting(quint64 serial, std::optional<ExperienceAward>* award);

    ASRCorpusStore& m_corpus;
    KestrinTwinProfileStore& m_profile;
    mutable QMutex m_lock;
    QList<Credit> m_waiting;
    quint64 m_serial = 0;
};
