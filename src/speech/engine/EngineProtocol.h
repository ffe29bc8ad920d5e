#pragma once

#include "core/OnDeviceEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

// The binary protocol between the application and its engine host (orlune-engine), over the
// host's stdin and stdout. One request at a time, each answered by one reply. A frame is a
// little-endian u32 payload length, then the payload: a u8 message type and its fields. Every
// length and count is bounded here and checked by the side that reads it, so neither side
// allocates what the other did not mean to send.
namespace EngineProtocol {

enum class Message : std::uint8_t {
    load = 1,  // path
    transcribe = 2,  // DecodeParams, thread count, samples
    reply = 3,  // error kind, message, texts
    // No fields, no reply of its own: the running transcription ends early with Kind::cancelled.
    // One that comes after the transcription ended is ignored.
    cancel = 4,
};

// Ten minutes of 16 kHz audio: far past any hold of the key.
constexpr std::uint32_t kMaxSamples = 16000u * 600u;
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::uint32_t kMaxLanguageBytes = 16;
// Half the decoder's text context, all whisper takes as a prompt.
constexpr std::uint32_t kMaxPromptTokens = 224;
constexpr std::uint32_t kMaxThreads = 64;
constexpr std::uint32_t kMaxMessageBytes = 64 * 1024;
constexpr std::uint32_t kMaxTextBytes = 1024 * 1024;
constexpr std::uint32_t kMaxTexts = 4096;
// Whisper's own schedule steps by 0.2; a hundred steps at most.
constexpr float kMinTemperatureIncrement = 0.01f;
constexpr std::uint32_t kMaxFrameBytes = 64 + kMaxSamples * 4 + kMaxPromptTokens * 4 + kMaxLanguageBytes;

// The decoding options the engine honours, as whisper_full takes them (see decodeParams()).
struct DecodeParams {
    bool translate = false;
    QByteArray language;  // empty: detected
    float temperature = 0.0f;
    float temperatureIncrement = 0.0f;  // 0: no fallback
    float entropyThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float noSpeechThreshold = 0.6f;
    bool suppressBlank = false;
    bool noTimestamps = false;
    bool tokenTimestamps = false;
    float maxInitialTimestamp = 1.0f;
    QVector<std::int32_t> promptTokens;

    bool operator==(const DecodeParams&) const = default;
};

// Maps the recogniser's options onto what the engine runs. Options without a counterpart in
// whisper.cpp are dropped here (see the source for each).
DecodeParams decodeParams(const OnDeviceDecodingOptions& options);

struct LoadRequest {
    QString path;
};

struct TranscribeRequest {
    DecodeParams params;
    std::uint32_t threads = 1;
    QVector<float> samples;
};

struct Reply {
    OnDeviceEngineError::Kind error = OnDeviceEngineError::Kind::none;
    QString message;
    QStringList texts;
};

// A frame's payload, length prefix included.
QByteArray encode(const LoadRequest& request);
QByteArray encode(const TranscribeRequest& request);
QByteArray encode(const Reply& reply);
QByteArray encodeCancel();

// The type of a payload (without its length prefix), or nothing for an unknown one.
std::optional<Message> messageOf(const QByteArray& payload);
// Each fails (nothing) on a payload of another type, a field out of its bounds or bytes left over.
std::optional<LoadRequest> decodeLoad(const QByteArray& payload);
std::optional<TranscribeRequest> decodeTranscribe(const QByteArray& payload);
std::optional<Reply> decodeReply(const QByteArray& payload);

}  // namespace EngineProtocol
