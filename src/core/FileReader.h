#pragma once

#include <QByteArray>
#include <QString>

// The one way we read a file we did not write ourselves a moment ago: only a regular file (a
// FIFO would block the caller, a device such as /dev/zero never ends), and only up to a bound
// that fits the kind of file. Links are followed; what they lead to must be a regular file too.
namespace FileReader {

// Bounds per kind of file, far above any real file of that kind.
constexpr qint64 kSettingsLimit = 16 * 1024 * 1024;  // defaults.json, metadata, overlay files
constexpr qint64 kSkillFileLimit = 1024 * 1024;  // one SKILL.md
constexpr qint64 kPersonaLimit = 256 * 1024 * 1024;  // the corpus grows with every dictation
constexpr qint64 kMemoNoteLimit = 64 * 1024 * 1024;  // a note we append memos to

enum class Status {
    ok,
    missing,  // nothing there (a dangling link included)
    notRegular,  // a folder, FIFO, socket or device
    tooLarge,
    failed,  // could not be opened or read
};

struct Result {
    Status status = Status::failed;
    QByteArray data;
    QString error;  // says what was wrong, with the path; empty when ok
    bool ok() const { return status == Status::ok; }
};

// Never blocks on a special file. Qt resource paths (":/...") are read as well.
Result read(const QString& path, qint64 limit);

}  // namespace FileReader
