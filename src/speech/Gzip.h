#pragma once

#include <QByteArray>

#include <optional>

// The gzip layer of the cloud recogniser's frames (RFC 1952 members around raw DEFLATE, zlib).
namespace Gzip {

// An inflated payload larger than this reads as nothing, whatever its compression ratio.
inline constexpr qsizetype kMaxDecompressedSize = 16 * 1024 * 1024;
// The level used for frames: speech PCM barely compresses, so speed wins.
inline constexpr int kDefaultLevel = 1;

// One gzip member: the fixed 10-byte header 1F 8B 08 00 00000000 00 03, raw DEFLATE, CRC-32 and
// input length (both little-endian). Empty input, or a compression failure, gives nothing.
// `pcm`: the input is audio samples, where matches of earlier bytes are rare; entropy coding alone
// gives the same size for a fraction of the time.
std::optional<QByteArray> compress(const QByteArray& input, int level = kDefaultLevel, bool pcm = false);

// Reads one member: fewer than 11 bytes give nothing; the optional header fields (FEXTRA, FNAME,
// FCOMMENT, FHCRC) are skipped; the 8-byte trailer is not compared. Nothing when no DEFLATE data
// remains before the trailer, when inflating fails or yields nothing, or when the output would
// exceed `maxOutput`.
std::optional<QByteArray> decompress(const QByteArray& member, qsizetype maxOutput = kMaxDecompressedSize);

// The standard CRC-32 of gzip (reflected 0xEDB88320, initial 0xFFFFFFFF, final inversion).
quint32 crc32(const QByteArray& data);

}  // namespace Gzip
