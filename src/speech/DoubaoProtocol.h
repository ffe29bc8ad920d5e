#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Frames of the Doubao streaming recogniser: 4-byte header, big-endian sizes, gzip payload.
namespace DoubaoProtocol {

inline constexpr quint8 kHeaderVersionAndSize = 0x11;  // version 1, 4-byte header

enum MessageType : quint8 {
    FullClientRequest = 0x1,
    AudioOnlyRequest = 0x2,
    ServerResponse = 0x9,
    ErrorResponse = 0xF,
};

enum AudioFlags : quint8 {
    AudioMore = 0x0,
    AudioLast = 0x2,
};

enum ResponseFlags : quint8 {
    HasSequence = 0x1,
    LastFrame = 0x2,
};

enum Serialization : quint8 { Raw = 0x0, Json = 0x1 };
enum Compression : quint8 { NoCompression = 0x0, GzipCompression = 0x1 };

inline constexpr int kMaxHotwords = 100;
// The payload of an empty last audio frame: silence.
inline constexpr int kEmptyLastPacketBytes = 200;

// Hotwords go into "request"/"corpus"/"context" as JSON text, not as an object.
QByteArray buildStartRequestJson(const QString& uid, const QStringList& hotwords);
// nullopt when the names are not valid UTF-8.
std::optional<QString> hotwordDocument(const QStringList& hotwords);

// Empty on compression failure.
QByteArray buildFullClientRequest(const QByteArray& json);
// Empty `pcm` gives nothing unless `isLast`.
QByteArray buildAudioPacket(const QByteArray& pcm, bool isLast);

struct ParsedFrame {
    enum class Kind {
        Dropped,  // malformed or of another type: ignored
        Response,
        Error,
    };
    Kind kind = Kind::Dropped;
    std::optional<QString> text;
    bool isLast = false;
    std::optional<qint32> sequence;
    // "Unknown" when the message is not UTF-8.
    quint32 errorCode = 0;
    QString errorMessage;
};

// Sizes are untrusted: each is checked in 64-bit arithmetic against the bytes present.
ParsedFrame parseResponse(const QByteArray& frame);
ParsedFrame parseErrorResponse(const QByteArray& frame);

// "result"/"text"; nullopt when absent or not a string.
std::optional<QString> textFromJson(const QByteArray& json);

}  // namespace DoubaoProtocol
