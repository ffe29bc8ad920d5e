// Feeds arbitrary bytes to the model file check as a file would hold them, and checks that its
// verdict is whole: a refusal always has a kind and a sentence, an acceptance neither.
#include "speech/GgmlModelFile.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const GgmlModelFile::Check c = GgmlModelFile::check(buffer);
    if (c.ok != (c.error == GgmlModelFile::Error::None) || c.ok != c.message.isEmpty())
        std::abort();
    if (c.ok && (c.fileSize != qint64(size) || c.tensorCount == 0))
        std::abort();
    return 0;
}
