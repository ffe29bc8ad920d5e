// Feeds arbitrary bytes to the gzip reader, and checks that whatever it reads survives a round
// trip through the writer.
#include "speech/Gzip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto out = Gzip::decompress(input, 1 << 20)) {
        const auto again = Gzip::compress(*out);
        if (!again || Gzip::decompress(*again, 1 << 20) != *out)
            std::abort();
    }
    return 0;
}
