#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records the addresses it is asked to open instead of opening them (tests).
class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;

    QList<QUrl> opened;
    bool answer = true;  // what openUrl() returns
};
