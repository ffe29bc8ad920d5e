#include "speech/engine/EngineProtocol.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace EngineProtocol {
namespace {

class Writer {
public:
    Writer() { m_out.resize(4); }
    void u8(std::uint8_t v) { m_out.append(char(v)); }
    void u32(std::uint32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_out.append(b, 4);
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void f32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void bytes(const QByteArray& b)
    {
        u32(std::uint32_t(b.size()));
        m_out.append(b);
    }
    QByteArray finish()
    {
        qToLittleEndian(std::uint32_t(m_out.size() - 4), m_out.data());
        return m_out;
    }
    QByteArray& raw() { return m_out; }

private:
    QByteArray m_out;
};

// Reads within the payload; any read past its end, or a bound exceeded, fails the whole decode.
class Reader {
public:
    explicit Reader(const QByteArray& in) : m_in(in) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_in.size(); }

    std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return std::uint8_t(m_in.at(m_pos++));
    }
    std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        const std::uint32_t v = qFromLittleEndian<std::uint32_t>(m_in.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    float f32()
    {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v))
            m_ok = false;
        return v;
    }
    bool boolean()
    {
        const std::uint8_t v = u8();
        if (v > 1)
            m_ok = false;
        return v == 1;
    }
    QByteArray bytes(std::uint32_t maxBytes)
    {
        const std::uint32_t n = u32();
        if (n > maxBytes || !need(n)) {
            m_ok = false;
            return {};
        }
        QByteArray b = m_in.mid(m_pos, n);
        m_pos += n;
        return b;
    }
    // A count whose items take `itemBytes` each, checked against what is left before any allocation.
    std::uint32_t count(std::uint32_t max, std::uint32_t itemBytes)
    {
        const std::uint32_t n = u32();
        if (n > max || qsizetype(n) * itemBytes > m_in.size() - m_pos) {
            m_ok = false;
            return 0;
        }
        return n;
    }

private:
    bool need(qsizetype n)
    {
        if (!m_ok || n > m_in.size() - m_pos) {
            m_ok = false;
            return false;
        }
        return true;
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

bool validUtf8(const QByteArray& b)
{
    return QString::fromUtf8(b).toUtf8() == b;
}

}  // namespace

DecodeParams decodeParams(const OnDeviceDecodingOptions& o)
{
    DecodeParams p;
    p.translate = o.task == OnDeviceDecodingOptions::Task::Translate;
    // An absent language is detected; detectLanguage is not passed on, as whisper.cpp's flag of
    // that name detects the language and then stops without transcribing.
    if (o.language && *o.language != QLatin1String("auto"))
        p.language = o.language->toUtf8().left(kMaxLanguageBytes);
    // The library's fallback loop runs from the temperature up to 1.0.
    p.temperature = std::clamp(o.temperature, 0.0f, 1.0f);
    // whisper.cpp raises the temperature by its increment until 1.0, with no count of its own:
    // no fallbacks means no increment, any other count lets the library go up to 1.0.
    p.temperatureIncrement = o.temperatureFallbackCount > 0
                                 ? std::clamp(o.temperatureIncrementOnFallback, kMinTemperatureIncrement, 1.0f)
                                 : 0.0f;
    // whisper.cpp judges a repetitive window by the entropy of its tokens where Whisper judges it
    // by the text's compression ratio; the library's entropy threshold has the same default, 2.4.
    p.entropyThreshold = o.compressionRatioThreshold;
    p.logProbThreshold = o.logProbThreshold;
    p.noSpeechThreshold = o.noSpeechThreshold;
    p.suppressBlank = o.suppressBlank;
    p.noTimestamps = o.withoutTimestamps;
    p.tokenTimestamps = o.wordTimestamps;
    if (o.maxInitialTimestamp)
        p.maxInitialTimestamp = *o.maxInitialTimestamp;
    for (int t : o.promptTokens.mid(0, kMaxPromptTokens))
        p.promptTokens.append(t);
    // Dropped, having no counterpart: sampleLength (the library decodes at most half its text
    // context, 224 tokens, per window), topK (greedy decoding takes the best token),
    // usePrefillPrompt and usePrefillCache (the library always starts a window with its task
    // prompt), firstTokenLogProbThreshold, maxWindowSeek, clipTimestamps, windowClipTime,
    // prefixTokens, suppressTokens (the library suppresses by pattern, not by id),
    // concurrentWorkerCount (it is the request's thread count) and chunkingStrategy (the library
    // walks the audio in 30 s windows itself), verbose (the host keeps the library
    // quiet) and skipSpecialTokens (special tokens never reach the text that is typed).
    return p;
}

QByteArray encode(const LoadRequest& request)
{
    Writer w;
    w.u8(std::uint8_t(Message::load));
    w.bytes(request.path.toUtf8());
    return w.finish();
}

QByteArray encode(const TranscribeRequest& r)
{
    Writer w;
    const DecodeParams& p = r.params;
    w.u8(std::uint8_t(Message::transcribe));
    w.u8(p.translate);
    w.bytes(p.language);
    w.f32(p.temperature);
    w.f32(p.temperatureIncrement);
    w.f32(p.entropyThreshold);
    w.f32(p.logProbThreshold);
    w.f32(p.noSpeechThreshold);
    w.u8(p.suppressBlank);
    w.u8(p.noTimestamps);
    w.u8(p.tokenTimestamps);
    w.f32(p.maxInitialTimestamp);
    w.u32(std::uint32_t(p.promptTokens.size()));
    for (std::int32_t t : p.promptTokens)
        w.i32(t);
    w.u32(r.threads);
    w.u32(std::uint32_t(r.samples.size()));
    QByteArray& out = w.raw();
    const qsizetype at = out.size();
    out.resize(at + r.samples.size() * 4);
    for (qsizetype i = 0; i < r.samples.size(); ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &r.samples[i], 4);
        qToLittleEndian(bits, out.data() + at + i * 4);
    }
    return w.finish();
}

QByteArray encode(const Reply& reply)
{
    Writer w;
    w.u8(std::uint8_t(Message::reply));
    w.u8(std::uint8_t(reply.error));
    w.bytes(reply.message.toUtf8().left(kMaxMessageBytes));
    w.u32(std::uint32_t(reply.texts.size()));
    for (const QString& t : reply.texts)
        w.bytes(t.toUtf8().left(kMaxTextBytes));
    return w.finish();
}

QByteArray encodeCancel()
{
    Writer w;
    w.u8(std::uint8_t(Message::cancel));
    return w.finish();
}

std::optional<Message> messageOf(const QByteArray& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const auto m = Message(std::uint8_t(payload.at(0)));
    if (m != Message::load && m != Message::transcribe && m != Message::reply && m != Message::cancel)
        return std::nullopt;
    return m;
}

std::optional<LoadRequest> decodeLoad(const QByteArray& payload)
{
    Reader r(payload);
    if (Message(r.u8()) != Message::load)
        return std::nullopt;
    const QByteArray path = r.bytes(kMaxPathBytes);
    if (!r.ok() || !r.atEnd() || path.isEmpty() || path.contains('\0') || !validUtf8(path))
        return std::nullopt;
    return LoadRequest{QString::fromUtf8(path)};
}

std::optional<TranscribeRequest> decodeTranscribe(const QByteArray& payload)
{
    Reader r(payload);
    if (Message(r.u8()) != Message::transcribe)
        return std::nullopt;
    TranscribeRequest t;
    DecodeParams& p = t.params;
    p.translate = r.boolean();
    p.language = r.bytes(kMaxLanguageBytes);
    p.temperature = r.f32();
    p.temperatureIncrement = r.f32();
    p.entropyThreshold = r.f32();
    p.logProbThreshold = r.f32();
    p.noSpeechThreshold = r.f32();
    p.suppressBlank = r.boolean();
    p.noTimestamps = r.boolean();
    p.tokenTimestamps = r.boolean();
    p.maxInitialTimestamp = r.f32();
    const std::uint32_t tokens = r.count(kMaxPromptTokens, 4);
    p.promptTokens.reserve(tokens);
    for (std::uint32_t i = 0; i < tokens; ++i)
        p.promptTokens.append(r.i32());
    t.threads = r.u32();
    const std::uint32_t n = r.count(kMaxSamples, 4);
    t.samples.resize(n);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i)
        t.samples[i] = r.f32();
    const bool languageOk = std::all_of(p.language.cbegin(), p.language.cend(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || c == '-'; });
    // Outside these the library's fallback loop decodes nothing or takes millions of steps.
    const bool temperatureOk = p.temperature >= 0.0f && p.temperature <= 1.0f &&
                               (p.temperatureIncrement == 0.0f ||
                                (p.temperatureIncrement >= kMinTemperatureIncrement && p.temperatureIncrement <= 1.0f));
    if (!r.ok() || !r.atEnd() || !languageOk || !temperatureOk || t.threads < 1 || t.threads > kMaxThreads)
        return std::nullopt;
    return t;
}

std::optional<Reply> decodeReply(const QByteArray& payload)
{
    Reader r(payload);
    if (Message(r.u8()) != Message::reply)
        return std::nullopt;
    Reply reply;
    const std::uint8_t kind = r.u8();
    if (kind > std::uint8_t(OnDeviceEngineError::Kind::cancelled))
        return std::nullopt;
    reply.error = OnDeviceEngineError::Kind(kind);
    reply.message = QString::fromUtf8(r.bytes(kMaxMessageBytes));
    const std::uint32_t n = r.count(kMaxTexts, 4);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i)
        reply.texts.append(QString::fromUtf8(r.bytes(kMaxTextBytes)));
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return reply;
}

}  // namespace EngineProtocol
