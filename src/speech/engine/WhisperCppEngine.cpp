#include "speech/engine/WhisperCppEngine.h"

#include "speech/GgmlModelFile.h"

#include <QFile>

#include <whisper.h>

#include <algorithm>
#include <cstdio>

namespace {
bool g_verbose = false;

void libraryLog(ggml_log_level level, const char* text, void*)
{
    if (g_verbose || level == GGML_LOG_LEVEL_ERROR)
        std::fputs(text, stderr);
}

bool isTokenInVocabulary(whisper_context* ctx, const QVector<std::int32_t>& tokens)
{
    const int n = whisper_n_vocab(ctx);
    return std::all_of(tokens.cbegin(), tokens.cend(), [n](std::int32_t t) { return t >= 0 && t < n; });
}
}  // namespace

WhisperCppEngine::WhisperCppEngine() = default;

WhisperCppEngine::~WhisperCppEngine()
{
    if (m_ctx)
        whisper_free(m_ctx);
}

void WhisperCppEngine::setLibraryLogging(bool verbose)
{
    g_verbose = verbose;
    whisper_log_set(libraryLog, nullptr);
}

bool WhisperCppEngine::load(const QString& path, OnDeviceEngineError* error)
{
    const GgmlModelFile::Check check = GgmlModelFile::check(path);
    if (!check.ok) {
        *error = {OnDeviceEngineError::Kind::load, check.message};
        return false;
    }
    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(QFile::encodeName(path).constData(), cp);
    if (!ctx) {
        *error = {OnDeviceEngineError::Kind::load, QStringLiteral("whisper.cpp could not load the model file")};
        return false;
    }
    if (m_ctx)
        whisper_free(m_ctx);
    m_ctx = ctx;
    return true;
}

whisper_full_params WhisperCppEngine::fullParams(const EngineProtocol::DecodeParams& params, int threads)
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = threads;
    p.translate = params.translate;
    p.language = params.language.isEmpty() ? "auto" : params.language.constData();
    p.detect_language = false;
    p.temperature = params.temperature;
    p.temperature_inc = params.temperatureIncrement;
    p.entropy_thold = params.entropyThreshold;
    p.logprob_thold = params.logProbThreshold;
    p.no_speech_thold = params.noSpeechThreshold;
    p.suppress_blank = params.suppressBlank;
    p.no_timestamps = params.noTimestamps;
    p.token_timestamps = params.tokenTimestamps;
    p.max_initial_ts = params.maxInitialTimestamp;
    p.prompt_tokens = params.promptTokens.isEmpty() ? nullptr : params.promptTokens.constData();
    p.prompt_n_tokens = int(params.promptTokens.size());
    p.print_progress = false;
    p.print_realtime = false;
    p.print_special = false;
    p.print_timestamps = false;
    return p;
}

bool WhisperCppEngine::transcribe(const EngineProtocol::DecodeParams& params, int threads,
                                  const QVector<float>& samples, QStringList* texts, OnDeviceEngineError* error,
                                  const std::atomic<bool>* cancel)
{
    if (!m_ctx) {
        *error = {OnDeviceEngineError::Kind::load, QStringLiteral("no model is loaded")};
        return false;
    }
    if (!isTokenInVocabulary(m_ctx, params.promptTokens)) {
        *error = {OnDeviceEngineError::Kind::transcription, QStringLiteral("a prompt token is not in the vocabulary")};
        return false;
    }
    if (!params.language.isEmpty() && whisper_lang_id(params.language.constData()) < 0) {
        *error = {
            OnDeviceEngineError::Kind::transcription,
            QStringLiteral("the engine does not know the language \"%1\"").arg(QString::fromUtf8(params.language))};
        return false;
    }
    whisper_full_params p = fullParams(params, threads);
    p.abort_callback = [](void* flag) { return flag && static_cast<const std::atomic<bool>*>(flag)->load(); };
    p.abort_callback_user_data = const_cast<std::atomic<bool>*>(cancel);
    if (whisper_full(m_ctx, p, samples.constData(), int(samples.size())) != 0) {
        if (cancel && cancel->load())
            *error = {OnDeviceEngineError::Kind::cancelled, QStringLiteral("the transcription was cancelled")};
        else
            *error = {OnDeviceEngineError::Kind::transcription, QStringLiteral("whisper.cpp could not transcribe")};
        return false;
    }
    const int n = whisper_full_n_segments(m_ctx);
    for (int i = 0; i < n; ++i)
        texts->append(QString::fromUtf8(whisper_full_get_segment_text(m_ctx, i)));
    return true;
}
