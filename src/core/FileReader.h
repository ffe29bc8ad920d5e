#pragma once

#include <QByteArray>
#include <QString>

// Reads only regular files, up to a bound: a FIFO would block and /dev/zero never ends.
namespace FileReader {

constexpr qint64 kSettingsLimit = 16 * 1024 * 1024;
constexpr qint64 kSkillFileLimit = 1024 * 1024;
// The persona's small files; the corpus is streamed and bounds itself (ASRCorpusStore).
constexpr qint64 kPersonaLimit = 16 * 1024 * 1024;
constexpr qint64 kMemoNoteLimit = 64 * 1024 * 1024;

enum class Status {
    ok,
    missing,  // a dangling link included
    notRegular,
    tooLarge,
    failed,
};

struct Result {
    Status status = Status::failed;
    QByteArray data;
    QString error;  // names the path
    bool ok() const { return status == Status::ok; }
};

// Qt resource paths (":/...") work too.
Result read(const QString& path, qint64 limit);

}  // namespace FileReader
