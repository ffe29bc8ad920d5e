#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>

// Memos into an Obsidian vault: a folder chosen by the user, known through FolderBookmarks data
// in the configuration. Each memo becomes one entry of the Markdown file "<title>.md" (the
// rendered title; a "/" in it reaches into an existing sub-folder); an existing file gets the
// entry appended after one extra line feed, otherwise the file is created. The grouping mode is
// not read: the title alone picks the file.
//
// Files are replaced atomically, and the read and write of one file are serialised across all
// calls, so concurrent memos under one title never lose an entry. A title that would lead out of
// the vault (through "..") is refused with noWritePermission. File work runs on a worker thread.
class ObsidianAdapter : public MemoSyncService {
public:
    QString serviceName() const override { return QStringLiteral("Obsidian"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Success when the bookmark resolves to an existing, writable folder; writes nothing.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    // The same two steps run synchronously on the calling thread (the worker's body; tests).
    static SyncResult syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
    static SyncResult validateNow(const SyncAdapterConfig& config);
};
