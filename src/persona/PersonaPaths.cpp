#include "PersonaPaths.h"

#include "core/AppPaths.h"

namespace PersonaPaths {

QString folder()
{
    return AppPaths::appSupportPath(QStringLiteral("kestrin_twin"));
}
static QString file(const char* name)
{
    return folder() + QLatin1Char('/') + QLatin1String(name);
}
QString profileFile()
{
    return file("profile.json");
}
QString corpusFile()
{
    return file("asr_corpus.json");
}
QString calibrationRecordsFile()
{
    return file("calibration_records.json");
}
QString calibrationFlowFile()
{
    return file(calibrationFlowFileName);
}
QString profilingFlowFile()
{
    return file(profilingFlowFileName);
}

}  // namespace PersonaPaths
