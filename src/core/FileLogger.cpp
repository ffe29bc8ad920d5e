#include "FileLogger.h"
#include "core/SharedInstance.h"

FileLogger& FileLogger::shared()
{
    return SharedInstance<FileLogger>::instance([] { return new FileLogger; });
}

void FileLogger::log(const QString& line)
{
    if (!m_isEnabled)
        return;
    Q_UNUSED(line);
}
