#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>

// Scripts run in sequence on a worker thread; the first failure is the result.
class AppleNotesAdapter : public MemoSyncService {
public:
    static constexpr int kScriptTimeoutMs = 30000;

    QString serviceName() const override { return QStringLiteral("Apple Notes"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // The folder is neither checked nor created.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    // Backslashes doubled, then quotes.
    static QString escape(const QString& value);
    static QString probeScript();
    static QString ensureFolderScript(const QString& folder);
    static QString findNoteScript(const QString& title, const QString& folder);
    static QString appendToNoteScript(const QString& title, const QString& entry, const QString& folder);
    static QString createNoteScript(const QString& title, const QString& entry, const QString& folder);

    // Synchronous bodies (worker, tests).
    static SyncResult syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
    static SyncResult validateNow();
};
