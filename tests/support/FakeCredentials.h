#pragma once

#include "speech/AsrCredentials.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <utility>

// Recogniser credentials without the product server: each fetch is answered with `next` on the
// next turn of the event loop, or, while `hold` is set, only when release() is called.
class FakeCredentials : public AsrCredentialsProvider {
public:
    int calls = 0;
    bool hold = false;
    AsrCredentialsResult next{true, {"app-1", "token-secret-1"}, false, {}};
    QList<std::pair<QPointer<QObject>, Completion>> waiting;

    void fetch(QObject* context, Completion done) override
    {
        ++calls;
        waiting.append({context, done});
        if (!hold)
            release();
    }
    void release()
    {
        const auto w = std::exchange(waiting, {});
        for (const auto& [ctx, done] : w) {
            const AsrCredentialsResult r = next;
            QMetaObject::invokeMethod(
                ctx.data(), [done = done, r] { done(r); }, Qt::QueuedConnection);
        }
    }
};
