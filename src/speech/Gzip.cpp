#include "speech/Gzip.h"

#include <zlib.h>

#include <limits>
#include <memory>

namespace Gzip {

namespace {
constexpr unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
constexpr qsizetype kMinMemberSize = 11;
constexpr qsizetype kTrailerSize = 8;
constexpr qsizetype kFixedHeaderSize = 10;
constexpr quint8 kFlagHcrc = 0x02;
constexpr quint8 kFlagExtra = 0x04;
constexpr quint8 kFlagName = 0x08;
constexpr quint8 kFlagComment = 0x10;
constexpr int kRawDeflateWindowBits = -15;
constexpr qsizetype kInflateChunk = 64 * 1024;

void appendLE32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Just past the terminating zero byte, or -1.
qsizetype skipZeroTerminated(const QByteArray& data, qsizetype pos)
{
    if (pos >= data.size())
        return -1;
    const qsizetype zero = data.indexOf('\0', pos);
    return zero < 0 ? -1 : zero + 1;
}
}  // namespace

quint32 crc32(const QByteArray& data)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.constData());
    qsizetype left = data.size();
    while (left > 0) {
        const uInt n = uInt(qMin<qsizetype>(left, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return quint32(crc);
}

namespace {
// Reused per thread and setting: setting a stream up clears some 300 kB, far more work than
// compressing one 0.2 s audio frame.
class DeflateStream {
public:
    DeflateStream(int level, int strategy) : m_level(level), m_strategy(strategy)
    {
        m_ok = deflateInit2(&m_zs, level, Z_DEFLATED, kRawDeflateWindowBits, 8, strategy) == Z_OK;
    }
    ~DeflateStream()
    {
        if (m_ok)
            deflateEnd(&m_zs);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    bool matches(int level, int strategy) const { return m_level == level && m_strategy == strategy; }
    z_stream* reset()
    {
        if (!m_ok || deflateReset(&m_zs) != Z_OK)
            return nullptr;
        return &m_zs;
    }

private:
    z_stream m_zs{};
    int m_level;
    int m_strategy;
    bool m_ok = false;
};

z_stream* streamFor(int level, int strategy)
{
    thread_local std::unique_ptr<DeflateStream> streams[2];
    std::unique_ptr<DeflateStream>& slot = streams[strategy == Z_HUFFMAN_ONLY ? 1 : 0];
    if (!slot || !slot->matches(level, strategy))
        slot = std::make_unique<DeflateStream>(level, strategy);
    return slot->reset();
}
}  // namespace

std::optional<QByteArray> compress(const QByteArray& input, int level, bool pcm)
{
    if (input.isEmpty())
        return std::nullopt;
    z_stream* zs = streamFor(level, pcm ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
    if (!zs)
        return std::nullopt;
    const uLong bound = deflateBound(zs, uLong(input.size()));
    QByteArray out;
    out.resize(qsizetype(kFixedHeaderSize + bound + kTrailerSize));
    memcpy(out.data(), kHeader, kFixedHeaderSize);
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs->avail_in = uInt(input.size());
    zs->next_out = reinterpret_cast<Bytef*>(out.data() + kFixedHeaderSize);
    zs->avail_out = uInt(bound);
    const int rc = deflate(zs, Z_FINISH);
    const qsizetype produced = qsizetype(zs->total_out);
    if (rc != Z_STREAM_END || produced == 0)
        return std::nullopt;
    out.resize(kFixedHeaderSize + produced);
    appendLE32(out, crc32(input));
    appendLE32(out, quint32(quint64(input.size()) & 0xFFFFFFFFu));
    return out;
}

std::optional<QByteArray> decompress(const QByteArray& member, qsizetype maxOutput)
{
    const qsizetype total = member.size();
    if (total < kMinMemberSize)
        return std::nullopt;
    const quint8 flags = quint8(member.at(3));
    qsizetype start = kFixedHeaderSize;
    if (flags & kFlagExtra) {
        if (start + 2 > total)
            return std::nullopt;
        const qsizetype xlen = qsizetype(quint8(member.at(start))) | (qsizetype(quint8(member.at(start + 1))) << 8);
        start += 2 + xlen;
    }
    if (flags & kFlagName) {
        start = skipZeroTerminated(member, start);
        if (start < 0)
            return std::nullopt;
    }
    if (flags & kFlagComment) {
        start = skipZeroTerminated(member, start);
        if (start < 0)
            return std::nullopt;
    }
    if (flags & kFlagHcrc)
        start += 2;
    if (start + kTrailerSize >= total)
        return std::nullopt;

    z_stream zs{};
    if (inflateInit2(&zs, kRawDeflateWindowBits) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.constData() + start));
    zs.avail_in = uInt(total - kTrailerSize - start);
    QByteArray out;
    int rc = Z_OK;
    bool overflow = false;
    while (rc == Z_OK) {
        const qsizetype room = qMin<qsizetype>(kInflateChunk, maxOutput + 1 - out.size());
        if (room <= 0) {
            overflow = true;
            break;
        }
        const qsizetype before = out.size();
        out.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(before + (room - qsizetype(zs.avail_out)));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;  // the stream ended early: keep what it gave
    }
    inflateEnd(&zs);
    if (overflow || out.size() > maxOutput)
        return std::nullopt;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return std::nullopt;
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

}  // namespace Gzip
