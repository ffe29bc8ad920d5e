#include "memosync/adapters/AppleNotesAdapter.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/TitleTemplateEngine.h"

#include "platform/ScriptRunner.h"
#include "core/FileLogger.h"
#include "core/OutsideText.h"

#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace {

void log(const QString& line)
{
    FileLogger::shared().log(line);
}

std::variant<QString, SyncError> executeAppleScript(const QString& script)
{
    const ScriptRunner::Result r = ScriptRunner::shared().run(script, AppleNotesAdapter::kScriptTimeoutMs);
    switch (r.status) {
    case ScriptRunner::Result::Status::ok: return r.value;
    case ScriptRunner::Result::Status::notCreated: {
        // Nothing ran, so nothing reached Notes: never a success.
        const QString message = QStringLiteral("The script could not be created");
        log(QStringLiteral("[MemoSync] ❌ Apple Notes: AppleScript error - ") + message);
        return SyncError::appleScriptError(message);
    }
    case ScriptRunner::Result::Status::failed: break;
    }
    const QString message = r.errorMessage.value_or(QStringLiteral("Unknown AppleScript error"));
    log(QStringLiteral("[MemoSync] ❌ Apple Notes: AppleScript error - ") + OutsideText::escaped(message));
    return SyncError::appleScriptError(message);
}

std::optional<SyncError> runStep(const QString& script)
{
    const auto r = executeAppleScript(script);
    if (const auto* e = std::get_if<SyncError>(&r))
        return *e;
    return std::nullopt;
}

}  // namespace

QString AppleNotesAdapter::escape(const QString& value)
{
    QString s = value;
    s.replace(u'\\', QStringLiteral("\\\\"));
    s.replace(u'"', QStringLiteral("\\\""));
    return s;
}

QString AppleNotesAdapter::probeScript()
{
    return QStringLiteral("tell application \"Notes\"\n    name\nend tell");
}

QString AppleNotesAdapter::ensureFolderScript(const QString& folder)
{
    const QString f = escape(folder);
    return QStringLiteral("tell application \"Notes\"\n    if not (exists folder \"") + f +
           QStringLiteral("\") then\n        make new folder with properties {name:\"") + f +
           QStringLiteral("\"}\n    end if\nend tell");
}

QString AppleNotesAdapter::findNoteScript(const QString& title, const QString& folder)
{
    return QStringLiteral("tell application \"Notes\"\n    set matchingNotes to notes of folder \"") + escape(folder) +
           QStringLiteral("\" whose name is \"") + escape(title) +
           QStringLiteral("\"\n    return (count of matchingNotes) > 0\nend tell");
}

QString AppleNotesAdapter::appendToNoteScript(const QString& title, const QString& entry, const QString& folder)
{
    return QStringLiteral("tell application \"Notes\"\n    set targetNote to first note of folder \"") +
           escape(folder) + QStringLiteral("\" whose name is \"") + escape(title) +
           QStringLiteral(
               "\"\n    set currentBody to body of targetNote\n    set body of targetNote to currentBody & \"<br>\" & \"") +
           escape(entry) + QStringLiteral("\"\nend tell");
}

QString AppleNotesAdapter::createNoteScript(const QString& title, const QString& entry, const QString& folder)
{
    return QStringLiteral("tell application \"Notes\"\n    make new note at folder \"") + escape(folder) +
           QStringLiteral("\" with properties {name:\"") + escape(title) + QStringLiteral("\", body:\"") +
           escape(entry) + QStringLiteral("\"}\nend tell");
}

SyncResult AppleNotesAdapter::validateNow()
{
    if (const auto e = runStep(probeScript()))
        return *e;
    return SyncResult::success();
}

SyncResult AppleNotesAdapter::syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config)
{
    const QString folder = config.appleNotesFolderName.value_or(QStringLiteral("ORLUNE"));
    const QString title = TitleTemplateEngine::renderTitle(config.titleTemplate, memo.timestamp);
    const QString entry =
        MemoContentFormatter::formatAppleNotes(memo.content, MemoContentFormatter::formatTime(memo.timestamp));

    if (const auto e = runStep(ensureFolderScript(folder)))
        return *e;

    bool append = false;
    if (config.groupingMode != GroupingMode::perNote) {
        const auto found = executeAppleScript(findNoteScript(title, folder));
        if (const auto* e = std::get_if<SyncError>(&found))
            return *e;
        append = std::get<QString>(found).toLower().contains(QLatin1String("true"));
    }
    const QString script = append ? appendToNoteScript(title, entry, folder) : createNoteScript(title, entry, folder);
    if (const auto e = runStep(script))
        return *e;
    log((append ? QStringLiteral("[MemoSync] ✅ Apple Notes: appended to \"")
                : QStringLiteral("[MemoSync] ✅ Apple Notes: created \"")) +
        title + u'"');
    return SyncResult::success();
}

void AppleNotesAdapter::sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done)
{
    (void)QtConcurrent::run(
        [memo, config, done = std::move(done)]() mutable { deliver(std::move(done), syncNow(memo, config)); });
}

void AppleNotesAdapter::validateConnection(const SyncAdapterConfig&, Done done)
{
    (void)QtConcurrent::run([done = std::move(done)]() mutable { deliver(std::move(done), validateNow()); });
}
