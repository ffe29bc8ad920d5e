#pragma once

#include "account/AuthProviding.h"
#include "api/OrluneAPIClient.h"

#include <QtTest>

#include <optional>

// Signed-in state for the client without the keychain: a token or none, and a count of 401s.
class FakeAuth : public AuthProviding {
public:
    std::optional<QString> token = QStringLiteral("tok-123");
    int unauthorizedCalls = 0;
    bool isLoggedIn() const override { return token.has_value(); }
    std::optional<QString> getToken() const override { return token; }
    void handleUnauthorized() override
    {
        ++unauthorizedCalls;
        token.reset();
    }
};

// Runs one asynchronous call and waits (bounded) for its single result.
template <typename T, typename Call>
std::optional<ApiResult<T>> awaitResult(Call call, int timeoutMs = 5000)
{
    std::optional<ApiResult<T>> out;
    int calls = 0;
    call([&](const ApiResult<T>& r) {
        ++calls;
        out = r;
    });
    if (!QTest::qWaitFor([&] { return out.has_value(); }, timeoutMs))
        return std::nullopt;
    // A second delivery would be a fault; give it a turn of the loop to show.
    QCoreApplication::processEvents();
    if (calls > 1)
        qWarning("result delivered %d times", calls);
    return calls == 1 ? out : std::nullopt;
}
