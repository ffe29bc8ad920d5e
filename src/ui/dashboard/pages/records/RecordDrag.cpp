#include "RecordDrag.h"

#include "RecordFormat.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

namespace RecordDrag {

QString exportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ORLUNE/drag-out");
}

std::optional<QString> writeExportFile(const QString& content, const QString& fileName, QString* error)
{
    const QString folder = exportFolder();
    // Also narrows a folder that exists with wider rights.
    if (!AtomicFile::ensureDir(folder, 0700)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return std::nullopt;
    }
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == QLatin1String("..")) {
        if (error)
            *error = QStringLiteral("not a file name: %1").arg(fileName);
        return std::nullopt;
    }
    const QString path = folder + u'/' + fileName;
    if (!AtomicFile::write(path, content.toUtf8(), error, 0600))
        return std::nullopt;
    return path;
}

QMimeData* mimeData(const UsageRecord& record)
{
    auto* data = new QMimeData;
    data->setText(record.content);
    QString error;
    if (const auto path = writeExportFile(record.content, RecordFormat::exportFileName(record.timestamp), &error))
        data->setUrls({QUrl::fromLocalFile(*path)});
    else
        qCWarning(lcUi).noquote() << "[Library] ⚠️ Drag file not written:" << error;
    return data;
}

}  // namespace RecordDrag
