#pragma once

#include <QMap>
#include <QString>

// Fills {{config.name}} and {{context.name}} placeholders: the config pass first, then the
// context pass over its output. Unknown names stay as written; values are inserted literally.
// Stateless and thread-safe.
namespace TemplateEngine {
QString render(const QString& templateText, const QMap<QString, QString>& config,
               const QMap<QString, QString>& context);
}
