#pragma once

#include <QString>

// STUB until the bounded model-file check lands from its own branch, which replaces this file
// and its source: same API, so the engine codes against it now. It only checks that the file can
// be opened and starts with the ggml magic.
namespace GgmlModelFile {
struct Check {
    bool ok = false;
    QString message;
};
Check check(const QString& path);
}  // namespace GgmlModelFile
