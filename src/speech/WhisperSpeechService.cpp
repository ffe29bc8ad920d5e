#include "speech/WhisperSpeechService.h"

#include "core/Log.h"
#include "speech/AudioCapture.h"
#include "speech/GgmlModelFileText.h"
#include "speech/WhisperModelManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Overlapping transcriptions take turns on the engine; one waiting for its turn still sees its
// cancel.
struct WhisperSpeechService::LoadedModel {
    // How often a waiting utterance looks at its cancel flag.
    static constexpr std::chrono::milliseconds kTurnPoll{20};

    std::shared_ptr<OnDeviceEngine> engine;
    std::mutex lock;
    std::condition_variable turnEnded;
    bool busy = false;

    bool takeTurn(const std::atomic<bool>& cancel)
    {
        std::unique_lock<std::mutex> guard(lock);
        while (busy && !cancel.load())
            turnEnded.wait_for(guard, kTurnPoll);
        if (cancel.load())
            return false;
        busy = true;
        return true;
    }
    void endTurn()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            busy = false;
        }
        turnEnded.notify_one();
    }
};

struct WhisperSpeechService::Utterance {
    quint64 number = 0;
    QVector<float> samples;
    int freeCpus = 0;  // over the recording; 0 where it is not known
    std::shared_ptr<std::atomic<bool>> cancel;
};

namespace {
// `fn` must check for itself that its object still exists.
template <typename Fn>
void onMainThread(Fn fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// The engine's loader trusts the file, and one it cannot run would take the engine down: the
// reason a model file was refused (in the interface language, for the page and the notice),
// logged in English; nothing when the check is not why the engine refused it.
std::optional<QString> refusedModelFile(const QString& modelId, const QString& file, const QString& engineMessage)
{
    const GgmlModelFile::Check check = GgmlModelFile::check(file);
    if (check.ok || check.message != engineMessage)
        return std::nullopt;
    qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Model file refused: " + modelId + " — " + check.message;
    return GgmlModelFile::shownMessage(check);
}
}  // namespace

WhisperSpeechService::WhisperSpeechService(const OnDeviceEngineProvider& engines, const QString& modelId,
                                           const QString& language, float temperature, QObject* parent)
    : SpeechServiceProtocol(parent),
      m_engines(engines),
      m_modelId(modelId),
      m_language(language),
      m_temperature(temperature),
      m_captureFactory([] { return std::make_unique<AudioCapture>(); })
{
    m_pool.setMaxThreadCount(kEngineThreads);
    m_progressCheck.setInterval(kProgressCheckMs);
    connect(&m_progressCheck, &QTimer::timeout, this, &WhisperSpeechService::checkProgress);
}

WhisperSpeechService::~WhisperSpeechService()
{
    stopEngine();
    stopCapture();
}

void WhisperSpeechService::stopEngine()
{
    m_engineStopped = true;
    for (const std::shared_ptr<std::atomic<bool>>& cancel : std::as_const(m_owed))
        cancel->store(true);
    if (m_inferenceCancel)
        m_inferenceCancel->store(true);
    for (const std::weak_ptr<OnDeviceEngine>& made : std::as_const(m_madeEngines))
        if (const std::shared_ptr<OnDeviceEngine> engine = made.lock())
            engine->interrupt();
    if (!m_pool.waitForDone(kStopWaitMs))
        qCWarning(lcSpeech).noquote() << "[Whisper] ⚠️ The engine's calls did not return in time";
    m_owed.clear();
    m_progressCheck.stop();
}

void WhisperSpeechService::checkProgress()
{
    quint64 progress = 0;
    for (const std::weak_ptr<OnDeviceEngine>& made : std::as_const(m_madeEngines))
        if (const std::shared_ptr<OnDeviceEngine> engine = made.lock())
            progress += engine->progress();
    if (progress != m_lastProgress) {
        m_lastProgress = progress;
        Q_EMIT progressed();
    }
}

void WhisperSpeechService::utteranceEnded(quint64 utterance)
{
    m_owed.remove(utterance);
    if (m_owed.isEmpty())
        m_progressCheck.stop();
}

OnDeviceDecodingOptions WhisperSpeechService::decodingOptions(const QString& language, float temperature)
{
    OnDeviceDecodingOptions o;  // otherwise the engine's defaults
    if (language != QLatin1String("auto"))
        o.language = language;
    o.temperature = temperature;
    return o;
}

QString WhisperSpeechService::joinResults(const QList<OnDeviceTranscriptionResult>& results)
{
    QStringList texts;
    texts.reserve(results.size());
    for (const OnDeviceTranscriptionResult& r : results)
        texts.append(r.text);
    QString joined = texts.join(QLatin1Char(' '));
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end && isBlank(joined.at(begin)))
        ++begin;
    while (end > begin && isBlank(joined.at(end - 1)))
        --end;
    return joined.mid(begin, end - begin);
}

void WhisperSpeechService::preload(PreloadCompletion done)
{
    QPointer<WhisperSpeechService> self(this);
    auto finish = [self, done](std::shared_ptr<LoadedModel> model, const QString& error) {
        onMainThread([self, done, model, error] {
            if (self && model)
                self->m_model = model;
            if (done)
                done(model != nullptr, error);
        });
    };

    if (const std::optional<QString> missing = missingModelError()) {
        // Never "ready" without the files, or dictation would silently give nothing.
        qCWarning(lcSpeech).noquote() << "[Whisper] ⚠️ " + *missing;
        return finish(nullptr, *missing);
    }

    qCInfo(lcSpeech).noquote() << "[Whisper] Loading model: " + m_modelId;
    const QString modelId = m_modelId;
    // What the folder holds is loaded, whether downloaded here or put there by hand; the engine
    // refuses a file it cannot run.
    const QString file = modelFile();
    std::shared_ptr<OnDeviceEngine> engine = m_engines.create();
    m_madeEngines.removeIf([](const std::weak_ptr<OnDeviceEngine>& made) { return made.expired(); });
    m_madeEngines.append(engine);
    m_pool.start([file, modelId, finish, engine] {
        auto model = std::make_shared<LoadedModel>();
        // The engine checks the file before its library reads it (GgmlModelFile); a file it
        // refused for the check's reason is explained here in the interface language.
        OnDeviceEngineError error;
        if (!engine->load(file, &error)) {
            if (error.message.isEmpty())
                error.message = QStringLiteral("the on-device engine could not load the model");
            qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Model load failed: " + modelId + " — " + error.message;
            if (error.kind == OnDeviceEngineError::Kind::load && QFileInfo::exists(file))
                if (const std::optional<QString> refused = refusedModelFile(modelId, file, error.message))
                    return finish(nullptr, *refused);
            return finish(nullptr, error.message);
        }
        model->engine = engine;
        qCInfo(lcSpeech).noquote() << "[Whisper] ✅ Model loaded: " + modelId;
        finish(model, QString());
    });
}

void WhisperSpeechService::startRecording()
{
    if (m_isRecording)
        return;
    const quint64 number = beginUtterance();
    m_isCancelled = false;
    m_audioBuffer.clear();
    m_capture.reset();
    if (!m_engines.isAvailable()) {
        // Told at the press: no model can help a build without an engine.
        qCWarning(lcSpeech).noquote() << "[Whisper] ❌ No on-device engine in this build, not recording";
        reportFailure(SpeechFailure::Kind::noEngine, number);
        deliverFinal(QString(), number);
        return;
    }
    if (const std::optional<QString> missing = m_model ? std::nullopt : missingModelError()) {
        // Told now rather than after the user has spoken for nothing.
        qCWarning(lcSpeech).noquote() << "[Whisper] ❌ " + *missing + ", not recording";
        WhisperModelManager& models = WhisperModelManager::shared();
        models.setLoadState(ModelLoadState::failed(*missing, m_modelId));
        reportFailure(models.hasAnyUsableFile() ? SpeechFailure::Kind::modelNotPicked : SpeechFailure::Kind::noModel,
                      number, m_modelId);
        deliverFinal(QString(), number);
        return;
    }
    m_capture = m_captureFactory ? m_captureFactory() : nullptr;
    if (!m_capture) {
        qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Failed to start engine: no audio capture";
        reportFailure(SpeechFailure::Kind::microphone, number);
        return;
    }
    connect(m_capture.get(), &AudioCapture::audioAvailable, this, &WhisperSpeechService::takeCapturedAudio);
    if (!m_capture->start()) {
        qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Failed to start engine: the audio input did not start";
        m_capture.reset();
        reportFailure(SpeechFailure::Kind::microphone, number);
        return;
    }
    m_isRecording = true;
    // What else takes the CPUs is counted over the recording, not at its end, when the
    // application's own threads are busiest.
    m_cpusAtStart = CpuShare::now();
    Q_EMIT isRecordingChanged(true);
}

void WhisperSpeechService::takeCapturedAudio()
{
    if (m_capture)
        m_audioBuffer += m_capture->takeSamples();
}

void WhisperSpeechService::stopCapture()
{
    if (m_capture) {
        m_capture->stop();  // drains what the device and the converter still hold
        takeCapturedAudio();
        m_capture->disconnect(this);
        m_capture.reset();
    }
    if (m_isRecording) {
        m_isRecording = false;
        Q_EMIT isRecordingChanged(false);
    }
}

void WhisperSpeechService::stopRecording()
{
    if (!m_isRecording)
        return;
    stopCapture();
    if (m_isCancelled)
        return;
    auto utterance = std::make_shared<Utterance>();
    utterance->number = this->utterance();
    utterance->samples = m_audioBuffer;  // a copy; the buffer is reset by the next start
    utterance->freeCpus = CpuShare::freeCpus(m_cpusAtStart, CpuShare::now(), CpuShare::allowedCpus(),
                                             std::max(1, QThread::idealThreadCount()));
    utterance->cancel = std::make_shared<std::atomic<bool>>(false);
    m_inferenceCancel = utterance->cancel;
    m_owed.insert(utterance->number, utterance->cancel);
    if (!m_progressCheck.isActive())
        m_progressCheck.start();
    transcribe(utterance);
}

void WhisperSpeechService::cancelRecording()
{
    m_isCancelled = true;
    if (m_inferenceCancel)
        m_inferenceCancel->store(true);
    stopCapture();
    m_audioBuffer.clear();
}

void WhisperSpeechService::transcribe(std::shared_ptr<Utterance> utterance)
{
    const qsizetype n = utterance->samples.size();
    if (n < kMinimumSamples) {
        qCInfo(lcSpeech).noquote() << QStringLiteral("[Whisper] ⚠️ Buffer too short (%1 frames), skipping").arg(n);
        return deliverFinal(QString(), utterance->number);
    }
    if (m_model)
        return runEngine(utterance);

    // Lazy load: the load state follows it, so a failure is shown.
    WhisperModelManager::shared().setLoadState(ModelLoadState::loading(m_modelId));
    QPointer<WhisperSpeechService> self(this);
    const QString modelId = m_modelId;
    preload([self, utterance, modelId](bool ok, const QString& error) {
        if (!ok) {
            WhisperModelManager::shared().setLoadState(ModelLoadState::failed(error, modelId));
            qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Lazy preload failed: " + error;
        } else {
            WhisperModelManager::shared().setLoadState(ModelLoadState::ready(modelId));
        }
        if (!self)
            return;
        if (!self->m_model) {
            if (!self->missingModelError())
                self->reportFailure(SpeechFailure::Kind::modelLoadFailed, utterance->number, error);
            else
                self->reportFailure(WhisperModelManager::shared().hasAnyUsableFile()
                                        ? SpeechFailure::Kind::modelNotPicked
                                        : SpeechFailure::Kind::noModel,
                                    utterance->number, modelId);
            return self->deliverFinal(QString(), utterance->number);
        }
        self->runEngine(utterance);
    });
}

void WhisperSpeechService::runEngine(std::shared_ptr<Utterance> utterance)
{
    qCInfo(lcSpeech).noquote() << QStringLiteral(
                                      "[Whisper] 🔄 Transcribing %1 frames (%2 CPUs free over the recording)...")
                                      .arg(utterance->samples.size())
                                      .arg(utterance->freeCpus);
    OnDeviceDecodingOptions options = decodingOptions(m_language, m_temperature);
    if (utterance->freeCpus > 0)
        options.concurrentWorkerCount = utterance->freeCpus;
    std::shared_ptr<LoadedModel> model = m_model;
    QPointer<WhisperSpeechService> self(this);
    m_pool.start([self, model, utterance, options] {
        QList<OnDeviceTranscriptionResult> results;
        OnDeviceEngineError error{OnDeviceEngineError::Kind::cancelled,
                                  QStringLiteral("cancelled while waiting for its turn")};
        bool ok = false;
        if (model->takeTurn(*utterance->cancel)) {
            ok = model->engine->transcribe(utterance->samples, options, &results, &error, utterance->cancel.get());
            model->endTurn();
        }
        QString text;
        if (ok) {
            text = joinResults(results);
            qCInfo(lcSpeech).noquote() << QStringLiteral("[Whisper] ✅ Result: %1 characters").arg(text.size());
            qCDebug(lcText).noquote() << "[Whisper] ✅ Result: " + text.left(kResultPreviewChars);
        } else {
            qCWarning(lcSpeech).noquote() << "[Whisper] ❌ Transcription error: " + error.message;
        }
        const bool cancelled = utterance->cancel->load() || error.kind == OnDeviceEngineError::Kind::cancelled;
        const quint64 number = utterance->number;
        // A host that stopped mid-way is restarted for the next utterance; a model it cannot
        // load again is a load failure.
        const SpeechFailure::Kind kind = error.kind == OnDeviceEngineError::Kind::load
                                             ? SpeechFailure::Kind::modelLoadFailed
                                             : SpeechFailure::Kind::transcriptionFailed;
        const QString message = error.message;
        onMainThread([self, text, ok, cancelled, kind, message, number] {
            if (!self || self->m_engineStopped)
                return;
            if (!ok && !cancelled)
                self->reportFailure(kind, number, message);
            self->deliverFinal(text, number);
        });
    });
}

QString WhisperSpeechService::modelFile() const
{
    return WhisperModelManager::shared().modelFile(m_modelId);
}

std::optional<QString> WhisperSpeechService::missingModelError() const
{
    const QString file = modelFile();
    if (file.isEmpty())
        return QStringLiteral("\"%1\" is not an on-device model of the catalogue").arg(m_modelId);
    if (!QFileInfo(file).isFile())
        return QStringLiteral("model \"%1\" is not downloaded").arg(m_modelId);
    return std::nullopt;
}

void WhisperSpeechService::reportFailure(SpeechFailure::Kind kind, quint64 utterance, const QString& detail)
{
    QPointer<WhisperSpeechService> self(this);
    const SpeechFailure failure{kind, detail};
    QMetaObject::invokeMethod(
        this,
        [self, failure, utterance] {
            if (self)
                Q_EMIT self->recognitionFailed(failure, utterance);
        },
        Qt::QueuedConnection);
}

void WhisperSpeechService::deliverFinal(const QString& text, quint64 utterance)
{
    // Always after the operation that led here has returned.
    QPointer<WhisperSpeechService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text, utterance] {
            if (!self)
                return;
            self->utteranceEnded(utterance);
            Q_EMIT self->finalResult(text, utterance);
        },
        Qt::QueuedConnection);
}
