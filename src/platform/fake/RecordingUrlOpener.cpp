#include "RecordingUrlOpener.h"

#include <QPointer>
#include <QTimer>

bool RecordingUrlOpener::openUrl(const QUrl& url)
{
    opened.append(url);
    return answer;
}

bool RecordingUrlOpener::openUrl(const QUrl& url, QObject* context, std::function<void()> failed)
{
    const bool handedOver = openUrl(url);
    if (handedOver && handlerFails && failed) {
        QPointer<QObject> guard(context);
        QTimer::singleShot(0, [guard, failed]() {
            if (guard)
                failed();
        });
    }
    return handedOver;
}
