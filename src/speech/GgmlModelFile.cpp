#include "speech/GgmlModelFile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QtEndian>

#include <array>
#include <cctype>

namespace GgmlModelFile {
namespace {

constexpr quint32 kMagic = 0x67676d6c;  // "ggml" read as a little-endian word
constexpr quint32 kGgufMagic = 0x46554747;  // "GGUF", llama.cpp's later container
constexpr qint32 kQuantVersionFactor = 1000;  // GGML_QNT_VERSION_FACTOR: ftype = version * 1000 + type
constexpr qint32 kFtypeAllF32 = 0;
constexpr qint32 kFtypeMostlyF16 = 1;
constexpr qint32 kTypeF32 = 0;  // GGML_TYPE_F32
constexpr qint32 kTypeF16 = 1;  // GGML_TYPE_F16
constexpr qint32 kFftBins = 1 + 400 / 2;  // whisper's 400-sample frame, bin 0 to Nyquist
// The decoder indexes its logits by fixed ids up to the timestamp tokens (English 51864,
// multilingual 51865, large-v3's extra language 51866), and the loader names one language token
// per id beyond them: outside this range either indexes past the end of a table.
constexpr qint32 kMinVocab = 51864;
constexpr qint32 kMaxVocab = 51866;
constexpr qint32 kMaxAudioCtx = 1500;  // 30 s of audio at 50 encoder positions a second
constexpr qint32 kMaxTextCtx = 448;  // whisper's decoder positions
constexpr qint32 kMinTextCtx = 16;  // room for the prompt's special tokens and some text
constexpr qint32 kMaxState = 4096;  // large is 1280
constexpr qint32 kMaxHeads = 128;  // large has 20
// Large's 32, the most of any published model: whisper.cpp sizes its compute graphs for those,
// and aborts in the load on a file far deeper (64 layers).
constexpr qint32 kMaxLayers = 32;
constexpr qint32 kMaxMels = 256;  // 80, or 128 from large-v3 on
constexpr qint32 kMaxDims = 4;  // GGML_MAX_DIMS; the loader reads the shape into an array of four
constexpr qint32 kMaxWordLength = 1024;  // whisper's byte-level tokens are far shorter
const QByteArray kBlankToken(" ");  // looked up by name for the blank suppression

struct Expected {
    std::array<qint64, kMaxDims> ne;
    qint32 type;
    bool seen = false;
};

// The loader's tensor set, in its order, with the types it creates them in for an f16 file.
struct Layout {
    QList<QByteArray> order;
    QHash<QByteArray, Expected> tensors;
    qsizetype longestName = 0;

    void add(const QByteArray& name, std::array<qint64, kMaxDims> ne, qint32 type)
    {
        order.append(name);
        tensors.insert(name, Expected{ne, type});
        longestName = qMax(longestName, name.size());
    }
};

void addBlock(Layout& l, const QByteArray& prefix, qint64 n, bool cross)
{
    l.add(prefix + "mlp_ln.weight", {n, 1, 1, 1}, kTypeF32);
    l.add(prefix + "mlp_ln.bias", {n, 1, 1, 1}, kTypeF32);
    l.add(prefix + "mlp.0.weight", {n, 4 * n, 1, 1}, kTypeF16);
    l.add(prefix + "mlp.0.bias", {4 * n, 1, 1, 1}, kTypeF32);
    l.add(prefix + "mlp.2.weight", {4 * n, n, 1, 1}, kTypeF16);
    l.add(prefix + "mlp.2.bias", {n, 1, 1, 1}, kTypeF32);
    const QList<QByteArray> attentions = cross ? QList<QByteArray>{"attn", "cross_attn"} : QList<QByteArray>{"attn"};
    for (const QByteArray& attention : attentions) {
        const QByteArray a = prefix + attention;
        l.add(a + "_ln.weight", {n, 1, 1, 1}, kTypeF32);
        l.add(a + "_ln.bias", {n, 1, 1, 1}, kTypeF32);
        l.add(a + ".query.weight", {n, n, 1, 1}, kTypeF16);
        l.add(a + ".query.bias", {n, 1, 1, 1}, kTypeF32);
        l.add(a + ".key.weight", {n, n, 1, 1}, kTypeF16);
        l.add(a + ".value.weight", {n, n, 1, 1}, kTypeF16);
        l.add(a + ".value.bias", {n, 1, 1, 1}, kTypeF32);
        l.add(a + ".out.weight", {n, n, 1, 1}, kTypeF16);
        l.add(a + ".out.bias", {n, 1, 1, 1}, kTypeF32);
    }
}

Layout layoutOf(const Dimensions& d)
{
    Layout l;
    const qint64 as = d.nAudioState;
    l.add("encoder.positional_embedding", {as, d.nAudioCtx, 1, 1}, kTypeF32);
    // The conv kernels go through im2col, which runs only on f16 kernels.
    l.add("encoder.conv1.weight", {3, d.nMels, as, 1}, kTypeF16);
    l.add("encoder.conv1.bias", {1, as, 1, 1}, kTypeF32);
    l.add("encoder.conv2.weight", {3, as, as, 1}, kTypeF16);
    l.add("encoder.conv2.bias", {1, as, 1, 1}, kTypeF32);
    l.add("encoder.ln_post.weight", {as, 1, 1, 1}, kTypeF32);
    l.add("encoder.ln_post.bias", {as, 1, 1, 1}, kTypeF32);
    for (qint32 i = 0; i < d.nAudioLayer; ++i)
        addBlock(l, "encoder.blocks." + QByteArray::number(i) + '.', as, false);

    const qint64 ts = d.nTextState;
    l.add("decoder.positional_embedding", {ts, d.nTextCtx, 1, 1}, kTypeF32);
    l.add("decoder.token_embedding.weight", {ts, d.nVocab, 1, 1}, kTypeF16);
    l.add("decoder.ln.weight", {ts, 1, 1, 1}, kTypeF32);
    l.add("decoder.ln.bias", {ts, 1, 1, 1}, kTypeF32);
    for (qint32 i = 0; i < d.nTextLayer; ++i)
        addBlock(l, "decoder.blocks." + QByteArray::number(i) + '.', ts, true);
    return l;
}

QString typeName(qint32 type)
{
    switch (type) {
    case kTypeF32: return QStringLiteral("f32");
    case kTypeF16: return QStringLiteral("f16");
    default: return QStringLiteral("ggml type %1").arg(type);
    }
}

// ggml's names for the file types whisper.cpp's quantiser writes.
QString ftypeName(qint32 ftype)
{
    switch (ftype) {
    case 2: return QStringLiteral("q4_0");
    case 3: return QStringLiteral("q4_1");
    case 7: return QStringLiteral("q8_0");
    case 8: return QStringLiteral("q5_0");
    case 9: return QStringLiteral("q5_1");
    case 10: return QStringLiteral("q2_k");
    case 11: return QStringLiteral("q3_k");
    case 12: return QStringLiteral("q4_k");
    case 13: return QStringLiteral("q5_k");
    case 14: return QStringLiteral("q6_k");
    default: return QStringLiteral("ftype %1").arg(ftype);
    }
}

// A name from the file as the page may show it: its letters, digits, dots and underscores, the
// rest as "?".
QString printable(const QByteArray& name)
{
    QString out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') ? QChar::fromLatin1(c) : u'?';
    return out;
}

QString shapeText(const std::array<qint64, kMaxDims>& ne)
{
    int n = kMaxDims;
    while (n > 1 && ne[n - 1] == 1)
        --n;
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << QString::number(ne[i]);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// The log's words for each kind; the user's are GgmlModelFileText's, in the interface language.
QString logText(Error e, const QString& detail)
{
    switch (e) {
    case Error::None: return {};
    case Error::Unreadable: return QStringLiteral("the model file cannot be read");
    case Error::Truncated: return QStringLiteral("the model file is incomplete, its download cut short");
    case Error::WrongKind: return QStringLiteral("not a Whisper model in the ggml format");
    case Error::NoTensors: return QStringLiteral("the model file holds no weights");
    case Error::F32Weights: return QStringLiteral("the weights are 32-bit floats, which the engine cannot run");
    case Error::MissingToken: return QStringLiteral("the vocabulary lacks the token %1").arg(detail);
    case Error::UnsupportedType:
        return QStringLiteral("the weights are stored as %1, which the engine cannot run").arg(detail);
    case Error::Damaged: return QStringLiteral("the model file is damaged");
    }
    return {};
}

// Reads little-endian values within the file's length; a read past the end is refused before
// it is tried, so a short read is an I/O error.
class Reader {
public:
    Reader(QIODevice& device, qint64 size) : m_device(device), m_size(size) {}

    qint64 pos() const { return m_pos; }
    qint64 left() const { return m_size - m_pos; }
    bool ioFailed() const { return m_ioFailed; }

    // False at the end of the file (or on an I/O error).
    bool i32(qint32& v)
    {
        char raw[4];
        if (!read(raw, 4))
            return false;
        v = qFromLittleEndian<qint32>(raw);
        return true;
    }
    bool bytes(qint64 n, QByteArray& out)
    {
        out.resize(n);
        return read(out.data(), n);
    }
    bool skip(qint64 n)
    {
        if (n > left())
            return false;
        if (!m_device.seek(m_pos + n)) {
            m_ioFailed = true;
            return false;
        }
        m_pos += n;
        return true;
    }

private:
    bool read(char* data, qint64 n)
    {
        if (n > left())
            return false;
        if (m_device.read(data, n) != n) {
            m_ioFailed = true;
            return false;
        }
        m_pos += n;
        return true;
    }

    QIODevice& m_device;
    qint64 m_size;
    qint64 m_pos = 0;
    bool m_ioFailed = false;
};

class Checker {
public:
    Checker(QIODevice& device, qint64 size) : m_in(device, size) { m_result.fileSize = size; }

    Check run()
    {
        if (readHeader() && checkDimensions() && readFilters() && readVocabulary() && readTensors())
            m_result.ok = true;
        return std::move(m_result);
    }

private:
    bool fail(Error e, const QString& detail = {})
    {
        m_result.error = e;
        m_result.detail = detail;
        return false;
    }
    // The file ended (or could not be read) while `what` was being read.
    bool endedIn(const QString& what)
    {
        if (m_in.ioFailed())
            return fail(Error::Unreadable, QStringLiteral("read error at byte %1").arg(m_in.pos()));
        return fail(Error::Truncated, QStringLiteral("it ends at byte %1, in %2").arg(m_result.fileSize).arg(what));
    }

    bool readHeader()
    {
        qint32 magic = 0;
        if (!m_in.i32(magic))
            return endedIn(QStringLiteral("the header"));
        if (quint32(magic) != kMagic)
            return fail(Error::WrongKind, quint32(magic) == kGgufMagic ? QStringLiteral("a GGUF file") : QString());
        Dimensions& d = m_result.dims;
        for (qint32* field : {&d.nVocab, &d.nAudioCtx, &d.nAudioState, &d.nAudioHead, &d.nAudioLayer, &d.nTextCtx,
                              &d.nTextState, &d.nTextHead, &d.nTextLayer, &d.nMels, &d.ftype})
            if (!m_in.i32(*field))
                return endedIn(QStringLiteral("the header"));
        return true;
    }

    bool checkDimensions()
    {
        const Dimensions& d = m_result.dims;
        struct Range {
            const char* name;
            qint32 value, min, max;
        };
        for (const Range& r :
             {Range{"n_vocab", d.nVocab, kMinVocab, kMaxVocab}, Range{"n_audio_ctx", d.nAudioCtx, 1, kMaxAudioCtx},
              Range{"n_audio_state", d.nAudioState, 1, kMaxState}, Range{"n_audio_head", d.nAudioHead, 1, kMaxHeads},
              Range{"n_audio_layer", d.nAudioLayer, 1, kMaxLayers},
              Range{"n_text_ctx", d.nTextCtx, kMinTextCtx, kMaxTextCtx},
              Range{"n_text_state", d.nTextState, 1, kMaxState}, Range{"n_text_head", d.nTextHead, 1, kMaxHeads},
              Range{"n_text_layer", d.nTextLayer, 1, kMaxLayers}, Range{"n_mels", d.nMels, 1, kMaxMels}}) {
            if (r.value < r.min || r.value > r.max)
                return fail(Error::Damaged, QStringLiteral("%1 is %2, outside %3 to %4")
                                                .arg(QLatin1String(r.name))
                                                .arg(r.value)
                                                .arg(r.min)
                                                .arg(r.max));
        }
        // The decoder's cross attention projects the encoder's output with text-sized weights.
        if (d.nAudioState != d.nTextState)
            return fail(
                Error::Damaged,
                QStringLiteral("n_audio_state %1 differs from n_text_state %2").arg(d.nAudioState).arg(d.nTextState));
        if (d.nAudioState % d.nAudioHead != 0)
            return fail(Error::Damaged, QStringLiteral("n_audio_state %1 is not a multiple of n_audio_head %2")
                                            .arg(d.nAudioState)
                                            .arg(d.nAudioHead));
        if (d.nTextState % d.nTextHead != 0)
            return fail(Error::Damaged, QStringLiteral("n_text_state %1 is not a multiple of n_text_head %2")
                                            .arg(d.nTextState)
                                            .arg(d.nTextHead));

        const qint32 ftype = d.ftype % kQuantVersionFactor;
        if (d.ftype < 0)
            return fail(Error::Damaged, QStringLiteral("file type %1").arg(d.ftype));
        if (ftype == kFtypeAllF32)
            return fail(Error::F32Weights);
        if (ftype != kFtypeMostlyF16)
            return fail(Error::UnsupportedType, ftypeName(ftype));
        return true;
    }

    bool readFilters()
    {
        qint32 nMel = 0, nFft = 0;
        if (!m_in.i32(nMel) || !m_in.i32(nFft))
            return endedIn(QStringLiteral("the mel filters"));
        // The spectrogram fills n_mels rows from filters it indexes by 201 bins.
        if (nMel != m_result.dims.nMels || nFft != kFftBins)
            return fail(Error::Damaged, QStringLiteral("mel filters of %1 x %2, expected %3 x %4")
                                            .arg(nMel)
                                            .arg(nFft)
                                            .arg(m_result.dims.nMels)
                                            .arg(kFftBins));
        if (!m_in.skip(qint64(nMel) * nFft * 4))
            return endedIn(QStringLiteral("the mel filters"));
        return true;
    }

    bool readVocabulary()
    {
        qint32 count = 0;
        if (!m_in.i32(count))
            return endedIn(QStringLiteral("the vocabulary"));
        if (count < 0 || count > m_result.dims.nVocab)
            return fail(Error::Damaged,
                        QStringLiteral("%1 vocabulary entries for n_vocab %2").arg(count).arg(m_result.dims.nVocab));
        bool blank = false;
        QByteArray word;
        for (qint32 i = 0; i < count; ++i) {
            qint32 length = 0;
            if (!m_in.i32(length))
                return endedIn(QStringLiteral("the vocabulary"));
            if (quint32(length) > quint32(kMaxWordLength))
                return fail(Error::Damaged,
                            QStringLiteral("vocabulary entry %1 of %2 bytes").arg(i).arg(quint32(length)));
            if (!m_in.bytes(length, word))
                return endedIn(QStringLiteral("the vocabulary"));
            blank = blank || word == kBlankToken;
        }
        if (!blank)
            return fail(Error::MissingToken, QStringLiteral("\" \""));
        return true;
    }

    bool readTensors()
    {
        Layout layout = layoutOf(m_result.dims);
        int seen = 0;
        while (m_in.left() > 0) {
            if (seen == layout.order.size())
                return fail(Error::Damaged, QStringLiteral("%1 bytes after the last tensor").arg(m_in.left()));
            if (!readTensor(layout))
                return false;
            m_result.tensorCount = ++seen;
        }
        if (seen == 0)
            return fail(Error::NoTensors);
        for (const QByteArray& name : std::as_const(layout.order))
            if (!layout.tensors.value(name).seen)
                return fail(Error::Damaged, QStringLiteral("tensor '%1' is missing (%2 of %3 present)")
                                                .arg(QString::fromLatin1(name))
                                                .arg(seen)
                                                .arg(layout.order.size()));
        return true;
    }

    bool readTensor(Layout& layout)
    {
        const QString where = QStringLiteral("the header of tensor %1").arg(m_result.tensorCount + 1);
        qint32 nDims = 0, nameLength = 0, type = 0;
        if (!m_in.i32(nDims) || !m_in.i32(nameLength) || !m_in.i32(type))
            return endedIn(where);
        if (nDims < 1 || nDims > kMaxDims)
            return fail(Error::Damaged,
                        QStringLiteral("tensor %1 has %2 dimensions").arg(m_result.tensorCount + 1).arg(nDims));
        std::array<qint64, kMaxDims> ne{1, 1, 1, 1};
        for (qint32 i = 0; i < nDims; ++i) {
            qint32 v = 0;
            if (!m_in.i32(v))
                return endedIn(where);
            ne[i] = v;
        }
        if (nameLength < 1 || nameLength > layout.longestName)
            return fail(
                Error::Damaged,
                QStringLiteral("tensor %1 has a name of %2 bytes").arg(m_result.tensorCount + 1).arg(nameLength));
        QByteArray name;
        if (!m_in.bytes(nameLength, name))
            return endedIn(where);

        const QString shown = printable(name);
        auto it = layout.tensors.find(name);
        if (it == layout.tensors.end())
            return fail(Error::Damaged, QStringLiteral("unknown tensor '%1'").arg(shown));
        if (it->seen)
            return fail(Error::Damaged, QStringLiteral("tensor '%1' appears twice").arg(shown));
        if (ne != it->ne)
            return fail(
                Error::Damaged,
                QStringLiteral("tensor '%1' has shape %2, expected %3").arg(shown, shapeText(ne), shapeText(it->ne)));
        if (type != it->type) {
            const QString detail =
                QStringLiteral("tensor '%1' is %2, expected %3").arg(shown, typeName(type), typeName(it->type));
            return fail(type == kTypeF32 ? Error::F32Weights : Error::Damaged, detail);
        }
        it->seen = true;

        qint64 elements = 1;
        for (qint64 n : ne)
            elements *= n;
        if (!m_in.skip(elements * (type == kTypeF16 ? 2 : 4)))
            return endedIn(QStringLiteral("tensor '%1'").arg(shown));
        return true;
    }

    Reader m_in;
    Check m_result;
};

void describe(Check& c)
{
    if (c.ok)
        return;
    // Where the detail is not already part of the sentence, it follows: where the file went wrong.
    const bool inSentence = c.error == Error::MissingToken || c.error == Error::UnsupportedType;
    const QString text = logText(c.error, c.detail);
    c.message = inSentence || c.detail.isEmpty() ? text : text + QStringLiteral(" [") + c.detail + u']';
}

}  // namespace

Check check(QIODevice& device)
{
    Check c;
    if (!device.isOpen() || device.isSequential() || !device.seek(0)) {
        c.error = Error::Unreadable;
        c.detail = QStringLiteral("not a random-access file");
    } else {
        c = Checker(device, device.size()).run();
    }
    describe(c);
    return c;
}

Check check(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Check c;
        c.error = Error::Unreadable;
        c.detail = file.errorString();
        describe(c);
        return c;
    }
    return check(file);
}

}  // namespace GgmlModelFile
