#include "FileLogger.h"

FileLogger& FileLogger::shared()
{
    static FileLogger instance;
    return instance;
}

void FileLogger::log(const QString& line)
{
    if (!m_isEnabled)
        return;
    Q_UNUSED(line);
}
