#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>
#include <QUrl>

#include <optional>

// Memos into Bear through its x-callback URLs, opened with the platform's UrlOpener:
// perNote "bear://x-callback-url/create" (title, text, tags), perDay and perWeek
// "bear://x-callback-url/add-text" (title, text = line feed + entry, mode = append, tags); tags
// only when a default tag is set and not empty. Every query value is percent-encoded, so
// spaces, line breaks and delimiters stay inside it. Nothing comes back from Bear: success means
// the URL was handed over. Bear counts as installed when the desktop has an application for the
// "bear" scheme.
class BearAdapter : public MemoSyncService {
public:
    static constexpr const char* kScheme = "bear";

    QString serviceName() const override { return QStringLiteral("Bear"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Success when Bear is installed; the configuration is not looked at.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    static bool isBearInstalled();
    static std::optional<QUrl> buildURL(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
};
