#pragma once

#include <QByteArray>

#include <optional>

// gzip members (RFC 1952) around zlib's raw DEFLATE, for the cloud recogniser's frames.
namespace Gzip {

// Guards against decompression bombs: a larger inflated payload reads as nothing.
inline constexpr qsizetype kMaxDecompressedSize = 16 * 1024 * 1024;
// Speech PCM barely compresses, so speed wins.
inline constexpr int kDefaultLevel = 1;

// Nothing for empty input or on failure. `pcm` skips match search (Huffman only): it finds
// almost nothing in audio.
std::optional<QByteArray> compress(const QByteArray& input, int level = kDefaultLevel, bool pcm = false);

// Does not check the trailer. Nothing on error, on empty output, or beyond `maxOutput`.
std::optional<QByteArray> decompress(const QByteArray& member, qsizetype maxOutput = kMaxDecompressedSize);

quint32 crc32(const QByteArray& data);

}  // namespace Gzip
