#include "speech/engine/OnDeviceEngines.h"

#include "speech/engine/HostedOnDeviceEngine.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

class UnavailableOnDeviceEngine final : public OnDeviceEngine {
public:
    QString name() const override { return QStringLiteral("none"); }
    bool load(const QString&, OnDeviceEngineError* error) override
    {
        *error = {OnDeviceEngineError::Kind::unavailable, OnDeviceEngines::unavailableMessage()};
        return false;
    }
    bool transcribe(const QVector<float>&, const OnDeviceDecodingOptions&, QList<OnDeviceTranscriptionResult>*,
                    OnDeviceEngineError* error, const std::atomic<bool>*) override
    {
        *error = {OnDeviceEngineError::Kind::unavailable, OnDeviceEngines::unavailableMessage()};
        return false;
    }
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
    return true;
#else
    return false;
#endif
}

std::unique_ptr<OnDeviceEngine> OnDeviceEngines::create() const
{
    if (!isAvailable())
        return std::make_unique<UnavailableOnDeviceEngine>();
    return std::make_unique<HostedOnDeviceEngine>(m_hostPath, m_threads);
}

QString OnDeviceEngines::unavailableMessage()
{
    return QStringLiteral("this build has no on-device engine (built without whisper.cpp)");
}
