#pragma once

#include "memosync/MemoSyncService.h"

#include <QString>
#include <QUrl>

#include <optional>

// Memos into Bear through x-callback URLs. Bear answers nothing: success means the URL was handed
// to the opener.
class BearAdapter : public MemoSyncService {
public:
    static constexpr const char* kScheme = "bear";

    QString serviceName() const override { return QStringLiteral("Bear"); }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override;
    // Only checks that Bear is installed.
    void validateConnection(const SyncAdapterConfig& config, Done done) override;

    static bool isBearInstalled();
    static std::optional<QUrl> buildURL(const MemoSyncPayload& memo, const SyncAdapterConfig& config);
};
