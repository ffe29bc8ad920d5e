#include "GgmlTestModel.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <limits>

namespace {

constexpr quint32 kGgmlMagic = 0x67676d6c;  // "ggml" read as a little-endian word
constexpr quint32 kGgufMagic = 0x46554747;  // "GGUF", llama.cpp's later container
constexpr qint32 kTypeF32 = 0;
constexpr qint32 kTypeF16 = 1;
constexpr qint32 kFftBins = 1 + 400 / 2;  // whisper's 400-sample frame, bin 0 to Nyquist
constexpr qint32 kBlankTokenId = 220;  // " " in whisper's byte-level vocabulary
constexpr qint32 kTextWords = 50257;  // the multilingual tokenizer's ordinary tokens
constexpr qint64 kChunk = 1 << 20;

// SplitMix64: fast, and the same bytes from the same seed on every machine.
class Random {
public:
    explicit Random(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-scale, scale).
    float uniform(float scale) { return (float(next() >> 40) / float(1 << 24) * 2.0f - 1.0f) * scale; }
    // An f16 bit pattern of magnitude 2^-10 to 2^-5 with a random sign: weights small enough that
    // random layers neither overflow nor vanish.
    quint16 half()
    {
        const quint64 r = next();
        const quint16 sign = quint16((r & 1) << 15);
        const quint16 exponent = quint16(5 + (r >> 1) % 6);
        return quint16(sign | (exponent << 10) | ((r >> 8) & 0x3ff));
    }

private:
    quint64 m_state;
};

// Counts every byte and writes those below the limit; without a device it only counts.
class Sink {
public:
    Sink(QSaveFile* file, qint64 limit) : m_file(file), m_limit(limit)
    {
        if (m_file)
            m_buffer.reserve(kChunk);
    }

    void bytes(const void* data, qint64 size)
    {
        const qint64 keep = qBound<qint64>(0, m_limit - m_count, size);
        m_count += size;
        if (!m_file || keep == 0)
            return;
        m_buffer.append(static_cast<const char*>(data), keep);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void i32(qint32 v)
    {
        const qint32 le = qToLittleEndian(v);
        bytes(&le, sizeof le);
    }
    void u32(quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        bytes(&le, sizeof le);
    }
    void f32(float v) { u32(std::bit_cast<quint32>(v)); }

    bool flush()
    {
        if (m_file && !m_buffer.isEmpty()) {
            if (m_file->write(m_buffer) != m_buffer.size())
                m_failed = true;
            m_buffer.clear();
        }
        return !m_failed;
    }
    qint64 count() const { return m_count; }
    bool counting() const { return !m_file; }

private:
    QSaveFile* m_file;
    qint64 m_limit;
    qint64 m_count = 0;
    QByteArray m_buffer;
    bool m_failed = false;
};

struct Tensor {
    QByteArray name;
    QList<qint32> ne;  // ggml order: ne[0] varies fastest
    qint32 type;
    bool norm = false;  // a layer-norm gain, which starts near one
};

QByteArray word(qint32 id, bool withBlank)
{
    if (id == kBlankTokenId && withBlank)
        return " ";
    // Distinct words: half with a leading space, as byte-level vocabularies have them.
    QByteArray w = (id % 2) ? " " : "";
    for (qint32 n = id / 2 + 1; n > 0; n = (n - 1) / 26)
        w.append(char('a' + (n - 1) % 26));
    return w;
}

// The loader's tensor set, in its order, with the types the converter writes: positional
// embeddings, biases and norms f32, conv kernels f16 (or f32 with f32 weights), the rest wtype.
QList<Tensor> tensorsOf(const GgmlTestModel& m)
{
    const qint32 wtype = m.ftype() == 0 ? kTypeF32 : kTypeF16;
    QList<Tensor> t;
    auto add = [&t](QByteArray name, QList<qint32> ne, qint32 type, bool norm = false) {
        t.append({std::move(name), std::move(ne), type, norm});
    };
    auto block = [&](const QByteArray& p, qint32 n, bool cross) {
        add(p + "mlp_ln.weight", {n}, kTypeF32, true);
        add(p + "mlp_ln.bias", {n}, kTypeF32);
        add(p + "mlp.0.weight", {n, 4 * n}, wtype);
        add(p + "mlp.0.bias", {4 * n}, kTypeF32);
        add(p + "mlp.2.weight", {4 * n, n}, wtype);
        add(p + "mlp.2.bias", {n}, kTypeF32);
        const QList<QByteArray> attentions =
            cross ? QList<QByteArray>{"attn", "cross_attn"} : QList<QByteArray>{"attn"};
        for (const QByteArray& a : attentions) {
            add(p + a + "_ln.weight", {n}, kTypeF32, true);
            add(p + a + "_ln.bias", {n}, kTypeF32);
            add(p + a + ".query.weight", {n, n}, wtype);
            add(p + a + ".query.bias", {n}, kTypeF32);
            add(p + a + ".key.weight", {n, n}, wtype);
            add(p + a + ".value.weight", {n, n}, wtype);
            add(p + a + ".value.bias", {n}, kTypeF32);
            add(p + a + ".out.weight", {n, n}, wtype);
            add(p + a + ".out.bias", {n}, kTypeF32);
        }
    };

    const qint32 as = m.nAudioState;
    add("encoder.positional_embedding", {as, m.nAudioCtx}, kTypeF32);
    add("encoder.conv1.weight", {3, m.nMels, as}, wtype);
    add("encoder.conv1.bias", {1, as}, kTypeF32);
    add("encoder.conv2.weight", {3, as, as}, wtype);
    add("encoder.conv2.bias", {1, as}, kTypeF32);
    add("encoder.ln_post.weight", {as}, kTypeF32, true);
    add("encoder.ln_post.bias", {as}, kTypeF32);
    for (qint32 i = 0; i < m.nAudioLayer; ++i)
        block("encoder.blocks." + QByteArray::number(i) + '.', as, false);

    const qint32 ts = m.nTextState;
    add("decoder.positional_embedding", {ts, m.nTextCtx}, kTypeF32);
    add("decoder.token_embedding.weight", {ts, m.nVocab}, wtype);
    add("decoder.ln.weight", {ts}, kTypeF32, true);
    add("decoder.ln.bias", {ts}, kTypeF32);
    for (qint32 i = 0; i < m.nTextLayer; ++i)
        block("decoder.blocks." + QByteArray::number(i) + '.', ts, true);

    switch (m.fault) {
    case GgmlTestModel::Fault::NoTensors: t.clear(); break;
    case GgmlTestModel::Fault::MissingTensor:
        t.removeIf([](const Tensor& x) { return x.name == "encoder.conv2.bias"; });
        break;
    case GgmlTestModel::Fault::WrongShape:
        for (Tensor& x : t)
            if (x.name == "decoder.token_embedding.weight")
                x.ne[1] -= 1;
        break;
    case GgmlTestModel::Fault::DuplicateTensor:
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t[i].name == "encoder.ln_post.weight") {
                t.insert(i + 1, t[i]);
                break;
            }
        break;
    default: break;
    }
    return t;
}

void writeTensorData(Sink& out, const Tensor& t, Random& random)
{
    qint64 n = 1;
    for (qint32 d : t.ne)
        n *= d;
    const qint64 bytesPer = t.type == kTypeF16 ? 2 : 4;
    if (out.counting()) {
        out.bytes(nullptr, n * bytesPer);
        return;
    }
    QByteArray chunk;
    while (n > 0) {
        const qint64 step = qMin<qint64>(n, kChunk / bytesPer);
        chunk.resize(step * bytesPer);
        char* p = chunk.data();
        for (qint64 i = 0; i < step; ++i) {
            if (t.type == kTypeF16) {
                const quint16 h = qToLittleEndian(random.half());
                std::memcpy(p + 2 * i, &h, 2);
            } else {
                const float v = t.norm ? 1.0f + random.uniform(0.1f) : random.uniform(0.05f);
                const quint32 le = qToLittleEndian(std::bit_cast<quint32>(v));
                std::memcpy(p + 4 * i, &le, 4);
            }
        }
        out.bytes(chunk.constData(), chunk.size());
        n -= step;
    }
}

void writeGarbage(Sink& out, const GgmlTestModel& m, Random& random)
{
    for (qint64 left = m.garbageSize; left > 0;) {
        quint64 r = random.next();
        const qint64 n = qMin<qint64>(left, 8);
        if (left == m.garbageSize)
            r &= ~quint64(0xff);  // never the ggml magic by chance
        out.bytes(&r, n);
        left -= n;
    }
}

void writeModel(Sink& out, const GgmlTestModel& m, Random& random)
{
    out.u32(m.fault == GgmlTestModel::Fault::WrongMagic ? kGgufMagic : kGgmlMagic);
    for (qint32 v : {m.nVocab, m.nAudioCtx, m.nAudioState, m.nAudioHead, m.nAudioLayer, m.nTextCtx, m.nTextState,
                     m.nTextHead, m.nTextLayer, m.nMels, m.ftype()})
        out.i32(v);

    out.i32(m.nMels);
    out.i32(kFftBins);
    for (qint64 i = 0; i < qint64(m.nMels) * kFftBins; ++i)
        out.f32(out.counting() ? 0.0f : qAbs(random.uniform(0.02f)));

    const bool withBlank = m.fault != GgmlTestModel::Fault::NoBlankToken;
    out.i32(m.storedWords());
    for (qint32 i = 0; i < m.storedWords(); ++i) {
        const QByteArray w = word(i, withBlank);
        out.u32(quint32(w.size()));
        out.bytes(w.constData(), w.size());
    }

    for (const Tensor& t : tensorsOf(m)) {
        out.i32(qint32(t.ne.size()));
        out.i32(qint32(t.name.size()));
        out.i32(t.type);
        for (qint32 d : t.ne)
            out.i32(d);
        out.bytes(t.name.constData(), t.name.size());
        writeTensorData(out, t, random);
    }
}

void writeFile(Sink& out, const GgmlTestModel& m)
{
    Random random(m.seed);
    if (m.fault == GgmlTestModel::Fault::Garbage)
        writeGarbage(out, m, random);
    else
        writeModel(out, m, random);
}

}  // namespace

GgmlTestModel GgmlTestModel::tiny()
{
    return GgmlTestModel{};
}

GgmlTestModel GgmlTestModel::small()
{
    GgmlTestModel m;
    m.nAudioState = m.nTextState = 768;
    m.nAudioHead = m.nTextHead = 12;
    m.nAudioLayer = m.nTextLayer = 12;
    return m;
}

GgmlTestModel GgmlTestModel::minimal()
{
    GgmlTestModel m;
    m.nAudioState = m.nTextState = 64;
    m.nAudioHead = m.nTextHead = 2;
    m.nAudioLayer = m.nTextLayer = 1;
    return m;
}

GgmlTestModel GgmlTestModel::smallest()
{
    GgmlTestModel m;
    m.nVocab = 51864;
    m.nAudioCtx = 1;
    m.nAudioState = m.nTextState = 2;
    m.nAudioHead = m.nTextHead = 1;
    m.nAudioLayer = m.nTextLayer = 1;
    m.nTextCtx = 16;
    m.nMels = 1;
    m.words = kBlankTokenId + 1;
    m.garbageSize = 256;
    return m;
}

GgmlTestModel GgmlTestModel::with(Fault f) const
{
    GgmlTestModel m = *this;
    m.fault = f;
    return m;
}

GgmlTestModel GgmlTestModel::truncated(qint64 bytesKept) const
{
    GgmlTestModel m = with(Fault::Truncated);
    m.truncateAt = bytesKept;
    return m;
}

qint32 GgmlTestModel::ftype() const
{
    return fault == Fault::F32Weights ? 0 : 1;
}

qint32 GgmlTestModel::storedWords() const
{
    if (words > 0)
        return words;
    // English-only vocabularies (51864) stop one token earlier: their end-of-text is 50256.
    return nVocab >= 51865 ? kTextWords : kTextWords - 1;
}

int GgmlTestModel::tensorCount() const
{
    return int(tensorsOf(*this).size());
}

qint64 GgmlTestModel::fileSize() const
{
    Sink counter(nullptr, 0);
    writeFile(counter, *this);
    return fault == Fault::Truncated ? qMin(truncateAt, counter.count()) : counter.count();
}

bool GgmlTestModel::write(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    Sink out(&file, fault == Fault::Truncated ? truncateAt : std::numeric_limits<qint64>::max());
    writeFile(out, *this);
    if (!out.flush() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
