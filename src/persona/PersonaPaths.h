#pragma once

#include <QString>

// Computed when asked, so tests that move XDG_DATA_HOME see their own folder.
namespace PersonaPaths {
QString folder();  // <ORLUNE>/kestrin_twin
QString profileFile();
QString corpusFile();
QString calibrationRecordsFile();
QString calibrationFlowFile();
QString profilingFlowFile();

inline constexpr const char* calibrationFlowFileName = "calibration_flow.json";
inline constexpr const char* profilingFlowFileName = "profiling_flow.json";
}  // namespace PersonaPaths
