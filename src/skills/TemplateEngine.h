#pragma once

#include <QMap>
#include <QString>

// Config placeholders are filled first, then context ones over the result, so a config value may
// hold a context placeholder. Unknown names stay as written. Thread-safe.
namespace TemplateEngine {
QString render(const QString& templateText, const QMap<QString, QString>& config,
               const QMap<QString, QString>& context);
}
