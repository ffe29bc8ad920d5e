#include "speech/DoubaoProtocol.h"

#include "core/OutsideText.h"
#include "speech/Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

namespace DoubaoProtocol {

namespace {
constexpr qsizetype kHeaderSize = 4;
constexpr qsizetype kErrorBodyOffset = 12;

quint32 readBE32(const QByteArray& data, qsizetype offset)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + offset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void appendBE32(QByteArray& out, quint32 v)
{
    out.append(char((v >> 24) & 0xFF));
    out.append(char((v >> 16) & 0xFF));
    out.append(char((v >> 8) & 0xFF));
    out.append(char(v & 0xFF));
}

QByteArray frame(quint8 byte1, quint8 byte2, const QByteArray& payload)
{
    QByteArray out;
    out.reserve(kHeaderSize + 4 + payload.size());
    out.append(char(kHeaderVersionAndSize));
    out.append(char(byte1));
    out.append(char(byte2));
    out.append(char(0));
    appendBE32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
}  // namespace

std::optional<QString> hotwordDocument(const QStringList& hotwords)
{
    QJsonArray list;
    for (qsizetype i = 0; i < hotwords.size() && i < kMaxHotwords; ++i)
        list.append(QJsonObject{{QStringLiteral("word"), hotwords.at(i)}});
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("hotwords"), list}}).toJson(QJsonDocument::Compact);
    return strictUtf8(json);
}

QByteArray buildStartRequestJson(const QString& uid, const QStringList& hotwords)
{
    QJsonObject request{
        {QStringLiteral("model_name"), QStringLiteral("bigmodel")},
        {QStringLiteral("enable_itn"), true},
        {QStringLiteral("enable_punc"), true},
        {QStringLiteral("enable_ddc"), true},
        {QStringLiteral("show_utterances"), true},
        {QStringLiteral("enable_nonstream"), true},
        {QStringLiteral("enable_accelerate_text"), true},
        {QStringLiteral("accelerate_score"), 8},
        {QStringLiteral("end_window_size"), 500},
    };
    if (!hotwords.isEmpty()) {
        if (const auto context = hotwordDocument(hotwords))
            request.insert(QStringLiteral("corpus"), QJsonObject{{QStringLiteral("context"), *context}});
    }
    const QJsonObject root{
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), uid}}},
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("format"), QStringLiteral("pcm")},
                                              {QStringLiteral("rate"), 16000},
                                              {QStringLiteral("bits"), 16},
                                              {QStringLiteral("channel"), 1}}},
        {QStringLiteral("request"), request},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray buildFullClientRequest(const QByteArray& json)
{
    const auto gz = Gzip::compress(json);
    if (!gz)
        return {};
    return frame(quint8(FullClientRequest << 4), quint8((Json << 4) | GzipCompression), *gz);
}

QByteArray buildAudioPacket(const QByteArray& pcm, bool isLast)
{
    QByteArray data = pcm;
    if (data.isEmpty()) {
        if (!isLast)
            return {};
        data = QByteArray(kEmptyLastPacketBytes, '\0');
    }
    const auto gz = Gzip::compress(data, Gzip::kDefaultLevel, true);
    if (!gz)
        return {};
    const quint8 flags = isLast ? AudioLast : AudioMore;
    return frame(quint8((AudioOnlyRequest << 4) | flags), quint8((Raw << 4) | GzipCompression), *gz);
}

std::optional<QString> textFromJson(const QByteArray& json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue text = result.toObject().value(QStringLiteral("text"));
    if (!text.isString())
        return std::nullopt;
    return OutsideText::wellFormed(text.toString());
}

ParsedFrame parseErrorResponse(const QByteArray& frame)
{
    ParsedFrame out;
    const qint64 size = frame.size();
    if (size < kErrorBodyOffset)
        return out;
    const quint32 code = readBE32(frame, 4);
    const qint64 messageSize = readBE32(frame, 8);
    if (size < kErrorBodyOffset + messageSize)
        return out;
    out.kind = ParsedFrame::Kind::Error;
    out.errorCode = code;
    out.errorMessage = strictUtf8(frame.mid(kErrorBodyOffset, messageSize)).value_or(QStringLiteral("Unknown"));
    return out;
}

ParsedFrame parseResponse(const QByteArray& frame)
{
    ParsedFrame out;
    const qint64 size = frame.size();
    if (size < kHeaderSize)
        return out;
    const quint8 type = quint8(frame.at(1)) >> 4;
    const quint8 flags = quint8(frame.at(1)) & 0x0F;
    const quint8 compression = quint8(frame.at(2)) & 0x0F;

    if (type == ErrorResponse)
        return parseErrorResponse(frame);
    if (type != ServerResponse)
        return out;

    std::optional<qint32> sequence;
    qint64 sizeOffset = kHeaderSize;
    if (flags & HasSequence) {
        if (size >= 8)
            sequence = qint32(readBE32(frame, 4));
        sizeOffset = 8;
    }
    // At least one byte must follow the size field.
    if (size <= sizeOffset + 4)
        return out;
    const qint64 payloadSize = readBE32(frame, sizeOffset);
    const qint64 payloadStart = sizeOffset + 4;
    if (size < payloadStart + payloadSize)
        return out;
    QByteArray payload = frame.mid(payloadStart, payloadSize);
    if (compression == GzipCompression) {
        if (auto inflated = Gzip::decompress(payload))
            payload = std::move(*inflated);
    }
    out.kind = ParsedFrame::Kind::Response;
    out.sequence = sequence;
    out.text = textFromJson(payload);
    out.isLast = (flags & LastFrame) != 0;
    return out;
}

}  // namespace DoubaoProtocol
