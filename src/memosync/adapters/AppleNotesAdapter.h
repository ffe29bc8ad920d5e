#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>

// Memos into a folder of the Notes application (absent folder name: "ORLUNE") through five
// AppleScript texts run by the platform's ScriptRunner: ensure the folder, then create a note
// (perNote), or find the note of the rendered title and append the entry to it, creating it when
// there is none (perDay, perWeek). The scripts run one after the other on a worker thread, each
// with a time-out; the first failing one is the result. A script that cannot even be created is
// a failure too. Where the platform has no Notes application every run fails with its message.
class AppleNotesAdapter : public MemoSyncService {
public:
    static constexpr int kScriptTimeoutMs = 30000;

    QString serviceName() const override { return QStringLiteral("Apple Notes"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Runs the probe script (asks Notes for its name); the folder is neither tested nor created.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    // The script texts, exactly as run (values escaped: backslashes doubled, then quotes).
    static QString escape(const QString& value);
    static QString probeScript();
    static QString ensureFolderScript(const QString& folder);
    static QString findNoteScript(const QString& title, const QString& folder);
    static QString appendToNoteScript(const QString& title, const QString& entry, const QString& folder);
    static QString createNoteScript(const QString& title, const QString& entry, const QString& folder);

    // The steps synchronously on the calling thread (the worker's body; tests).
    static SyncResult syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
    static SyncResult validateNow();
};
