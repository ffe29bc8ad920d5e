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

QString buildProfilingUserMessage(const KestrinTwinProfile& profile, const std::optional<QString>& previousReport,
                                  const QList<ASRCorpusEntry>& corpus, const QList<CalibrationRecord>& records);
QString buildChallengeUserMessage(const KestrinTwinProfile& profile, const QList<CalibrationRecord>& records);
QString buildAnalysisUserMessage(const KestrinTwinProfile& profile, const LocalCalibrationChallenge& challenge,
                                 const std::optional<int>& selectedOption, const std::optional<QString>& customAnswer,
                                 const QList<CalibrationRecord>& records);
}  // namespace MessageBuilder
