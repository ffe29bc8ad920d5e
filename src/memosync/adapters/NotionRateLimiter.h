#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Repeats a Notion request while it is rate limited, waiting as asked after each such run, the
// last included. Calls are not queued: each counts its own attempts. Main thread only.
class NotionRateLimiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRetries = 3;  // runs: kMaxRetries + 1
    static constexpr double kDefaultWaitSeconds = 1.0;  // for unusable waits
    static constexpr double kMaxWaitSeconds = 60.0;

    // Errors pass through at once, never repeated.
    template <typename T>
    struct Attempt {
        enum class Kind { value, rateLimited, error } kind = Kind::error;
        T value{};
        double retryAfter = 0;
        QString errorDescription;

        static Attempt ofValue(T v) { return {Kind::value, std::move(v), 0, {}}; }
        static Attempt ofRateLimit(double retryAfter) { return {Kind::rateLimited, T{}, retryAfter, {}}; }
        static Attempt ofError(QString description) { return {Kind::error, T{}, 0, std::move(description)}; }
    };
    template <typename T>
    using Operation = std::function<void(std::function<void(const Attempt<T>&)> finished)>;

    static NotionRateLimiter& shared();

    explicit NotionRateLimiter(double maxWaitSeconds = kMaxWaitSeconds, QObject* parent = nullptr);

    double maxWaitSeconds() const { return m_maxWaitSeconds; }
    double waitFor(double retryAfter) const;

    // After the last retry `done` gets the rate-limited attempt. `done` runs once, on the main thread.
    template <typename T>
    void execute(Operation<T> operation, std::function<void(const Attempt<T>&)> done)
    {
        runAttempt(std::make_shared<Call<T>>(Call<T>{std::move(operation), std::move(done), 0}));
    }

private:
    template <typename T>
    struct Call {
        Operation<T> operation;
        std::function<void(const Attempt<T>&)> done;
        int attempt = 0;
    };

    template <typename T>
    void runAttempt(std::shared_ptr<Call<T>> call)
    {
        call->operation([this, call](const Attempt<T>& a) {
            if (a.kind != Attempt<T>::Kind::rateLimited) {
                call->done(a);
                return;
            }
            const double wait = waitFor(a.retryAfter);
            logRetry(wait, call->attempt);
            const bool last = call->attempt >= kMaxRetries;
            ++call->attempt;
            // Coarse timers may fire 5 % early; the service asked for at least this long.
            QTimer::singleShot(waitMs(wait), Qt::PreciseTimer, this, [this, call, a, last] {
                if (last)
                    call->done(a);
                else
                    runAttempt(call);
            });
        });
    }

    void logRetry(double waitSeconds, int attempt) const;
    static int waitMs(double waitSeconds);

    double m_maxWaitSeconds;
};
