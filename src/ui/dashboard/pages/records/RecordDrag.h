#pragma once

#include "records/UsageRecord.h"

#include <QString>

#include <optional>

class QMimeData;

// The dragged file goes to a folder of this user's alone (mode 0700, the file 0600), never to the
// shared temporary folder, where another user could read the text or plant a link under its name.
namespace RecordDrag {

QString exportFolder();
// Replaces a file of that name whole; nullopt with `error` set.
std::optional<QString> writeExportFile(const QString& content, const QString& fileName, QString* error = nullptr);
// The file's URL only when it could be written.
QMimeData* mimeData(const UsageRecord& record);

}  // namespace RecordDrag
