#include "speech/GgmlModelFile.h"

#include <QFile>

// STUB: replaced by the real check at the merge.
GgmlModelFile::Check GgmlModelFile::check(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("the model file cannot be read: %1").arg(f.errorString())};
    const QByteArray magic = f.read(4);
    if (magic != QByteArray("lmgg", 4))
        return {false, QStringLiteral("the file is not a whisper ggml model")};
    return {true, {}};
}
