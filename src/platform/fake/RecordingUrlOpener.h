#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records instead of opening (tests).
class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
    bool openUrl(const QUrl& url, QObject* context, std::function<void()> failed) override;

    QList<QUrl> opened;
    bool answer = true;  // what openUrl() returns
    bool handlerFails = false;  // `failed` runs later
};
