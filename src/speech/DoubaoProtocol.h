#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The binary frames of the Doubao streaming recogniser: a 4-byte header, big-endian sizes, and a
// gzip payload of JSON (start request, responses) or of 16-bit PCM (audio). Pure functions.
namespace DoubaoProtocol {

inline constexpr quint8 kHeaderVersionAndSize = 0x11;  // version 1, header of 4 bytes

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

// At most this many contact names are sent as hotwords.
inline constexpr int kMaxHotwords = 100;
// An empty last audio frame carries this many zero bytes instead.
inline constexpr int kEmptyLastPacketBytes = 200;

// The JSON start request, compact UTF-8: "user"/"uid", "audio" (pcm, 16000, 16, 1) and "request"
// with its fixed options; "request"/"corpus"/"context" holds the hotword document
// {"hotwords":[{"word":...}]} (first kMaxHotwords names) as JSON text, only when `hotwords`
// is non-empty.
QByteArray buildStartRequestJson(const QString& uid, const QStringList& hotwords);
// The hotword document alone as compact JSON text; nullopt when it is not valid UTF-8.
std::optional<QString> hotwordDocument(const QStringList& hotwords);

// 11 10 11 00, size, gzip(json). Empty when the payload cannot be compressed.
QByteArray buildFullClientRequest(const QByteArray& json);
// 11 20 01 00 (or 11 22 01 00 when last), size, gzip(pcm). Empty `pcm` with isLast false gives
// nothing; with isLast true it becomes kEmptyLastPacketBytes zero bytes.
QByteArray buildAudioPacket(const QByteArray& pcm, bool isLast);

// What one received data message means.
struct ParsedFrame {
    enum class Kind {
        Dropped,  // short, malformed, or of another type: no effect at all
        Response,  // server response
        Error,  // error response
    };
    Kind kind = Kind::Dropped;
    // Response: the text at "result"/"text" when it is a string (may be empty).
    std::optional<QString> text;
    bool isLast = false;
    std::optional<qint32> sequence;
    // Error: code and message ("Unknown" when the bytes are not UTF-8).
    quint32 errorCode = 0;
    QString errorMessage;
};

// Reads one server frame. Every size is checked in 64-bit arithmetic against the bytes there.
ParsedFrame parseResponse(const QByteArray& frame);
// The fixed-layout error body (code at 4, message size at 8, message at 12).
ParsedFrame parseErrorResponse(const QByteArray& frame);

// Extracts "result"/"text" from a JSON payload; nullopt when absent or not a string.
std::optional<QString> textFromJson(const QByteArray& json);

}  // namespace DoubaoProtocol
