#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records the addresses it is asked to open instead of opening them (tests).
class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
    bool openUrl(const QUrl& url, QObject* context, std::function<void()> failed) override;

    QList<QUrl> opened;
    bool answer = true;  // what openUrl() returns
    bool handlerFails = false;  // the handler reports later that it could not open the address
};
