// Feeds arbitrary bytes to the reader of the recogniser's server frames (which also runs the
// gzip reader on gzip payloads).
#include "speech/DoubaoProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char*>(data), qsizetype(size));
    const DoubaoProtocol::ParsedFrame parsed = DoubaoProtocol::parseResponse(frame);
    if (parsed.kind == DoubaoProtocol::ParsedFrame::Kind::Error)
        (void)parsed.errorMessage.size();
    return 0;
}
