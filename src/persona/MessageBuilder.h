#pragma once

#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfile.h"

#include <QList>
#include <QString>

#include <optional>

// Pure; callable from any thread. Budgets count grapheme clusters.
namespace MessageBuilder {
inline constexpr int previousReportBudget = 2000;
inline constexpr int corpusBudget = 5000;

// The line a corpus entry takes in the profiling message, in characters.
qsizetype corpusLineLength(const ASRCorpusEntry& entry);
// `corpusCount`: how many unconsumed entries there are in all when `corpus` holds only the newest
// of them (ASRCorpusStore::unconsumedTail); absent: `corpus` is all of them.
QString buildProfilingUserMessage(const KestrinTwinProfile& profile, const std::optional<QString>& previousReport,
                                  const QList<ASRCorpusEntry>& corpus, const QList<CalibrationRecord>& records,
                                  const std::optional<qsizetype>& corpusCount = std::nullopt);
QString buildChallengeUserMessage(const KestrinTwinProfile& profile, const QList<CalibrationRecord>& records);
QString buildAnalysisUserMessage(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                                 const std::optional<int>& selectedOption, const std::optional<QString>& customAnswer,
                                 const QList<CalibrationRecord>& records);
}  // namespace MessageBuilder
