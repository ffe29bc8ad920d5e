#pragma once

#include "records/UsageRecord.h"

#include <QString>

#include <optional>

class QMimeData;

// Dragging a library record out: its text as plain text and as a plain-text file. The file
// goes to a folder of this user's alone ("ORLUNE/drag-out" in the cache folder, mode 0700;
// the file 0600), never to the shared temporary folder, where another user could read the text
// or plant a link under the expected name.
namespace RecordDrag {

QString exportFolder();
// Writes the text under fileName in the export folder, replacing a file of that name whole.
// The file's path, or nullopt with `error` set.
std::optional<QString> writeExportFile(const QString& content, const QString& fileName, QString* error = nullptr);
// The drag payload: the text, plus the file's URL when it could be written.
QMimeData* mimeData(const UsageRecord& record);

}  // namespace RecordDrag
