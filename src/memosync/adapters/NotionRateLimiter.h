#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Runs a Notion request for its caller and repeats it while the service answers "rate limited":
// at most four runs, waiting the time the service asked for (not a number, 0 or less: 1 s; more
// than maxWaitSeconds: that bound) after each rate-limited run, the fourth included. Calls are
// not queued behind one another: each has its own attempt count, so the requests of different
// callers run and wait side by side. Main thread only.
class NotionRateLimiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRetries = 3;  // runs: kMaxRetries + 1
    static constexpr double kDefaultWaitSeconds = 1.0;  // when the service gave no usable wait
    static constexpr double kMaxWaitSeconds = 60.0;  // a "Retry-After" longer than this is cut

    // One run's outcome: a value, a rate-limited answer (with the service's wait), or any other
    // error (passed through at once, never repeated).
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
    // The wait that follows a rate-limited run with this "retryAfter".
    double waitFor(double retryAfter) const;

    // Runs `operation` until it gives a value or an error, or has been rate-limited four times
    // (then `done` gets the last rate-limited attempt). `done` runs once, on the main thread.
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
            // A coarse timer may fire up to 5 % early; the service asked for at least this long.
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
