#include "platform/OnDeviceEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Model variants are Core ML packages, which nothing on Linux runs; the one option is whisper.cpp
// (ORLUNE_WITH_WHISPER_CPP), loaded at run time with a ggml model in the variant folder.
#ifdef ORLUNE_WITH_WHISPER_CPP
#include <whisper.h>

#include <dlfcn.h>
#endif

namespace {

const QString kNoEngineMessage = QStringLiteral(
    "no on-device Whisper engine on this system: on-device transcription needs a Whisper engine "
    "(such as whisper.cpp), which this platform does not ship");

#ifndef ORLUNE_WITH_WHISPER_CPP

class UnavailableOnDeviceEngine final : public OnDeviceEngine {
public:
    QString name() const override { return QStringLiteral("none"); }
    bool load(const QString&, QString* error) override
    {
        if (error)
            *error = kNoEngineMessage;
        return false;
    }
    bool transcribe(const QVector<float>&, const OnDeviceDecodingOptions&, QList<OnDeviceTranscriptionResult>*,
                    QString* error, const std::atomic<bool>*) override
    {
        if (error)
            *error = kNoEngineMessage;
        return false;
    }
};

#else

// Looked up once.
struct WhisperLibrary {
    decltype(&whisper_context_default_params) contextDefaults = nullptr;
    decltype(&whisper_init_from_file_with_params) initFromFile = nullptr;
    decltype(&whisper_free) freeContext = nullptr;
    decltype(&whisper_full_default_params) fullDefaults = nullptr;
    decltype(&whisper_full) full = nullptr;
    decltype(&whisper_full_n_segments) segmentCount = nullptr;
    decltype(&whisper_full_get_segment_text) segmentText = nullptr;
    QString error;

    static const WhisperLibrary& instance()
    {
        static const WhisperLibrary lib = open();
        return lib;
    }

    bool ok() const { return error.isEmpty(); }

private:
    static WhisperLibrary open()
    {
        WhisperLibrary lib;
        void* handle = dlopen("libwhisper.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            handle = dlopen("libwhisper.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            lib.error = kNoEngineMessage + QStringLiteral(" (libwhisper.so not found)");
            return lib;
        }
        auto sym = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)> >(dlsym(handle, name));
            if (!slot && lib.error.isEmpty())
                lib.error = QStringLiteral("libwhisper.so lacks %1").arg(QString::fromLatin1(name));
        };
        sym(lib.contextDefaults, "whisper_context_default_params");
        sym(lib.initFromFile, "whisper_init_from_file_with_params");
        sym(lib.freeContext, "whisper_free");
        sym(lib.fullDefaults, "whisper_full_default_params");
        sym(lib.full, "whisper_full");
        sym(lib.segmentCount, "whisper_full_n_segments");
        sym(lib.segmentText, "whisper_full_get_segment_text");
        return lib;
    }
};

class WhisperCppEngine final : public OnDeviceEngine {
public:
    // Inside the variant folder.
    static constexpr const char* kModelFileName = "ggml-model.bin";

    ~WhisperCppEngine() override
    {
        if (m_ctx)
            WhisperLibrary::instance().freeContext(m_ctx);
    }

    QString name() const override { return QStringLiteral("whisper.cpp"); }
    QString modelFile(const QString& modelFolder) const override
    {
        return QDir(modelFolder).filePath(QString::fromLatin1(kModelFileName));
    }

    bool load(const QString& modelFolder, QString* error) override
    {
        const WhisperLibrary& lib = WhisperLibrary::instance();
        if (!lib.ok()) {
            if (error)
                *error = lib.error;
            return false;
        }
        const QString file = QDir(modelFolder).filePath(QString::fromLatin1(kModelFileName));
        if (!QFileInfo(file).isFile()) {
            if (error)
                *error = QStringLiteral("whisper.cpp needs a ggml model file \"%1\" in %2")
                             .arg(QString::fromLatin1(kModelFileName), modelFolder);
            return false;
        }
        whisper_context* ctx = lib.initFromFile(QFile::encodeName(file).constData(), lib.contextDefaults());
        if (!ctx) {
            if (error)
                *error = QStringLiteral("whisper.cpp could not load %1").arg(file);
            return false;
        }
        if (m_ctx)
            lib.freeContext(m_ctx);
        m_ctx = ctx;
        return true;
    }

    bool transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                    QList<OnDeviceTranscriptionResult>* results, QString* error,
                    const std::atomic<bool>* cancel) override
    {
        const WhisperLibrary& lib = WhisperLibrary::instance();
        if (!m_ctx) {
            if (error)
                *error = QStringLiteral("no model loaded");
            return false;
        }
        whisper_full_params p = lib.fullDefaults(WHISPER_SAMPLING_GREEDY);
        const QByteArray language = options.language ? options.language->toUtf8() : QByteArray("auto");
        p.language = language.constData();
        p.translate = options.task == OnDeviceDecodingOptions::Task::Translate;
        p.temperature = options.temperature;
        p.temperature_inc = options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0f;
        p.no_timestamps = options.withoutTimestamps;
        p.token_timestamps = options.wordTimestamps;
        p.suppress_blank = options.suppressBlank;
        p.logprob_thold = options.logProbThreshold;
        p.print_progress = false;
        p.print_realtime = false;
        p.print_special = false;
        p.print_timestamps = false;
        p.abort_callback = [](void* flag) { return flag && static_cast<const std::atomic<bool>*>(flag)->load(); };
        p.abort_callback_user_data = const_cast<std::atomic<bool>*>(cancel);
        if (lib.full(m_ctx, p, samples.constData(), int(samples.size())) != 0) {
            if (error)
                *error = (cancel && cancel->load()) ? QStringLiteral("transcription cancelled")
                                                    : QStringLiteral("whisper.cpp transcription failed");
            return false;
        }
        const int n = lib.segmentCount(m_ctx);
        for (int i = 0; i < n; ++i)
            results->append({QString::fromUtf8(lib.segmentText(m_ctx, i))});
        return true;
    }

private:
    whisper_context* m_ctx = nullptr;
};

#endif

}  // namespace

bool OnDeviceEngine::platformCanRun()
{
#ifdef ORLUNE_WITH_WHISPER_CPP
    return true;
#else
    return false;
#endif
}

std::unique_ptr<OnDeviceEngine> OnDeviceEngine::createPlatformEngine()
{
#ifdef ORLUNE_WITH_WHISPER_CPP
    return std::make_unique<WhisperCppEngine>();
#else
    return std::make_unique<UnavailableOnDeviceEngine>();
#endif
}
