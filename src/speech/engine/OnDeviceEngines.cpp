#include "speech/engine/OnDeviceEngines.h"

#include "speech/engine/HostedOnDeviceEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

class UnavailableOnDeviceEngine final : public OnDeviceEngine {
public:
    explicit UnavailableOnDeviceEngine(QString why) : m_why(std::move(why)) {}
    QString name() const override { return QStringLiteral("none"); }
    bool load(const QString&, OnDeviceEngineError* error) override
    {
        *error = {OnDeviceEngineError::Kind::unavailable, m_why};
        return false;
    }
    bool transcribe(const QVector<float>&, const OnDeviceDecodingOptions&, QList<OnDeviceTranscriptionResult>*,
                    OnDeviceEngineError* error, const std::atomic<bool>*) override
    {
        *error = {OnDeviceEngineError::Kind::unavailable, m_why};
        return false;
    }

private:
    QString m_why;
};

}  // namespace

OnDeviceEngines::OnDeviceEngines(const QString& hostPath, int threads)
    : m_hostPath(hostPath.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kHostName))
                                    : hostPath),
      m_threads(std::max(0, threads))
{}

bool OnDeviceEngines::isAvailable() const
{
#ifdef ORLUNE_WITH_WHISPER_CPP
    // A package may leave the host out, or an update replace it while the application runs.
    const QFileInfo host(m_hostPath);
    return host.isFile() && host.isExecutable();
#else
    return false;
#endif
}

std::unique_ptr<OnDeviceEngine> OnDeviceEngines::create() const
{
    if (!isAvailable())
        return std::make_unique<UnavailableOnDeviceEngine>(unavailableMessage());
    return std::make_unique<HostedOnDeviceEngine>(m_hostPath, m_threads);
}

QString OnDeviceEngines::unavailableMessage() const
{
#ifdef ORLUNE_WITH_WHISPER_CPP
    return QStringLiteral("the on-device engine is not installed: %1 is missing or cannot be run").arg(m_hostPath);
#else
    return QStringLiteral("this build has no on-device engine (built without whisper.cpp)");
#endif
}
