#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Config placeholders are filled first, then context ones over the result, so a config value may
// hold a context placeholder. Unknown names stay as written. Thread-safe.
namespace TemplateEngine {

// The longest text one render may produce, in UTF-16 units (8 MiB): four times the largest skill
// file, so a file at its size limit with its values filled in still fits, while a few lines that
// name one long value many times cannot make a request of hundreds of megabytes.
inline constexpr qsizetype kMaxOutputLength = 4 * 1024 * 1024;

enum class RenderError {
    outputTooLarge,  // over kMaxOutputLength: nothing is produced
};

struct RenderResult {
    QString text;  // empty on error
    std::optional<RenderError> error;
};

// Each pass measures its output before building it, so an expansion over the bound costs one
// scan of the template and no memory.
RenderResult render(const QString& templateText, const QMap<QString, QString>& config,
                    const QMap<QString, QString>& context);

// Whether the config pass alone stays within the bound; context values come only at run time.
bool configPassFits(const QString& templateText, const QMap<QString, QString>& config);

}  // namespace TemplateEngine
