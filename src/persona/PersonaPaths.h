#pragma once

#include <QString>

// The persona folder "kestrin_twin" inside the application's data folder, and its files.
// Paths are computed when asked, so tests that move XDG_DATA_HOME see their own folder.
namespace PersonaPaths {
QString folder();  // <ORLUNE>/kestrin_twin
QString profileFile();  // profile.json
QString corpusFile();  // asr_corpus.json
QString calibrationRecordsFile();  // calibration_records.json
QString calibrationFlowFile();  // calibration_flow.json (inside folder())
QString profilingFlowFile();  // profiling_flow.json (inside folder())

inline constexpr const char* calibrationFlowFileName = "calibration_flow.json";
inline constexpr const char* profilingFlowFileName = "profiling_flow.json";
}  // namespace PersonaPaths
