#pragma once

#include "FakeAuth.h"

#include "api/OrluneAPIClient.h"

#include <QtTest>

#include <optional>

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
