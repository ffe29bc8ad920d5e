// Dictation after dictation through the real binary, its private dirty memory read every 100;
// prints whether it levels off (bench/README.md). A dictation that does not reach the window is
// followed to its end in the application's log, and what the user was shown is printed for it;
// the log of a run with such a dictation is kept.
//   bench_soak [dictations=2000] [binary=this build's orlune]
#include "FakeDoubaoServer.h"
#include "FakeHttpServer.h"
#include "ProcessProbe.h"
#include "records/PersistenceController.h"
#include "records/UsageRecord.h"
#include "speech/Gzip.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace BenchProbe;

namespace {
constexpr int kDefaultDictations = 2000;
constexpr int kDefaultSeedRecords = 5000;
constexpr int kReadEvery = 100;
constexpr int kStartTimeoutMs = 30000;
constexpr int kStepTimeoutMs = 10000;
constexpr int kAudioWaitMs = 1000;
// A dictation that missed the window has ended by then: the paste's own bound (9 s from its
// start), the window's fetch (3 s) and a loaded machine's margin.
constexpr int kLostEndMs = 20000;
// The clipboard check (0.5 s after the paste), the panel ordered out (0.2 s after the commit)
// and the usage report are over by then.
constexpr int kSettleMs = 1200;
// A rise over the last half below this is the heap's own movement (glibc trims its top only
// beyond 128 KiB free, and a reading may catch a dictation's buffers in use).
constexpr double kNoiseFloorKiB = 256;
constexpr int kSampleRate = 48000;
constexpr double kAudioSeconds = 0.1;
const QString kWindowTitle = QStringLiteral("Orlune soak target");

// Waits with the event loop running: the application asks this process for the clipboard and
// reads its window over the accessibility bus.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

QByteArray resultFrame(const QString& text)
{
    const QByteArray json =
        QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", text}}}}).toJson(QJsonDocument::Compact);
    const QByteArray payload = Gzip::compress(json).value();
    QByteArray f;
    // Full server response, with a sequence, gzip JSON, the last one.
    f.append(char(0x11)).append(char(0x93)).append(char(0x11)).append('\0');
    f.append(char(0)).append(char(0)).append(char(0)).append(char(1));
    const quint32 n = quint32(payload.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}

bool isAudioPacket(const QByteArray& frame)
{
    return frame.size() >= 4 && (quint8(frame[1]) >> 4) == 0x2;
}

bool isLastAudioPacket(const QByteArray& frame)
{
    return isAudioPacket(frame) && (quint8(frame[1]) & 0x2);
}

// A tenth of a second of a quiet tone into the session's microphone pipe.
void feedAudio(const QByteArray& fifo)
{
    static const QByteArray pcm = [] {
        const int n = int(kSampleRate * kAudioSeconds);
        QByteArray b(n * 2, '\0');
        for (int i = 0; i < n; ++i) {
            const qint16 v = qint16(2000 * std::sin(2 * M_PI * 440.0 * i / kSampleRate));
            b[2 * i] = char(v & 0xff);
            b[2 * i + 1] = char((v >> 8) & 0xff);
        }
        return b;
    }();
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, pcm.constData(), size_t(pcm.size()));
    (void)written;
    ::close(fd);
}

// The process whose memory counts: the binary itself, also when a wrapper (BENCH_WRAP) started
// it; `name` is its command name as /proc shows it.
qint64 binaryPid(qint64 pid, const QByteArray& name)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
        return pid;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            if (const qint64 found = binaryPid(child.trimmed().toLongLong(), name))
                return found;
        }
    }
    return 0;
}

// BENCH_SMAPS=DIR: the whole /proc/PID/smaps at each reading, to see which mapping grows.
void keepSmaps(qint64 pid, int done)
{
    const QString dir = qEnvironmentVariable("BENCH_SMAPS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QFile in(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile out(QStringLiteral("%1/smaps-%2").arg(dir).arg(done, 5, 10, QLatin1Char('0')));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
        out.write(in.readAll());
}

double privateDirtyKiB(qint64 pid)
{
    const double mib = rollupMiB(pid, "Private_Dirty");
    return mib < 0 ? -1 : mib * 1024.0;
}

struct Fit {
    double slope = 0;  // KiB a dictation
    double sigma = 0;  // of the readings about the line, KiB
};

Fit fit(const std::vector<std::pair<int, double>>& points)
{
    Fit f;
    const double n = double(points.size());
    if (points.size() < 2)
        return f;
    double sx = 0, sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    f.slope = sxx > 0 ? sxy / sxx : 0;
    double ss = 0;
    for (const auto& [x, y] : points) {
        const double r = y - (my + f.slope * (x - mx));
        ss += r * r;
    }
    f.sigma = points.size() > 2 ? std::sqrt(ss / (n - 2)) : 0;
    return f;
}

// Records as dictations leave them, written through the store's own code before the start: the
// store's page cache (SQLite's default, 2 MiB at most) then works at its bound from the first
// dictation, as on any store in use for a while, instead of filling with the store's first pages.
bool seedStore(const QString& dataFolder, int count)
{
    const QString folder = dataFolder + QStringLiteral("/Quorvin");
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    PersistenceController store(folder + QStringLiteral("/DashboardModel.sqlite"), nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        UsageRecord r;
        r.id = QUuid::createUuid();
        r.content = QStringLiteral("earlier dictation number %1 went into the text window").arg(i);
        r.originalContent = r.content;
        r.category = QStringLiteral("polish");
        r.skillId = QStringLiteral("builtin-kestrin-command");
        r.skillName = QStringLiteral("Polish");
        r.sourceApp = QStringLiteral("bench_soak");
        r.sourceAppBundleId = QStringLiteral("bench_soak");
        r.timestamp = now.addSecs(-qint64(count - i) * 60);
        r.deviceId = QStringLiteral("SOAK-SEED");
        store.insert(r);
    }
    return store.save();
}

// The application's output, read as it grows.
class LogFile {
public:
    explicit LogFile(const QString& path) : m_file(path) {}
    bool contains(const QByteArray& line)
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return false;
        m_tail += m_file.readAll();
        const bool found = m_tail.contains(line);
        if (m_tail.size() > 1 << 16)
            m_tail = m_tail.right(1 << 12);
        return found;
    }

private:
    QFile m_file;
    QByteArray m_tail;
};

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// The application's lines from `offset` on.
QList<QByteArray> linesFrom(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.readAll().split('\n');
}

// A card, or the last step of this dictation's paste (the one before may still be ending when
// this one's lines begin).
bool ended(const QList<QByteArray>& lines)
{
    bool inserting = false;
    for (const QByteArray& line : lines) {
        if (line.contains("[Card] Shown") || line.contains("Final text while idle"))
            return true;
        inserting = inserting || line.contains("[Insert] ========== INSERTING");
        if (inserting && (line.contains("[Insert] The window fetched the text") || line.contains("Clipboard restore") ||
                          line.contains("skip restore")))
            return true;
    }
    return false;
}

// What the user met of a dictation that did not reach the window, from the application's log:
// the cards shown, what History was left with, and the last steps of the paste.
QString whatWasShown(const QList<QByteArray>& lines, bool typedLate)
{
    QStringList cards;
    QStringList steps;
    bool recordSaved = false;
    bool recordRemoved = false;
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (const qsizetype at = line.indexOf(QLatin1String("[Card] Shown: ")); at >= 0)
            cards << line.mid(at + 14);
        if (line.contains(QLatin1String("[VIC] ✅ Usage record saved")))
            recordSaved = true;
        if (line.contains(QLatin1String("Usage record removed")))
            recordRemoved = true;
        if (line.contains(QLatin1String("[Insert]")) || line.contains(QLatin1String("[VIC]")) ||
            line.contains(QLatin1String("⚠️")) || line.contains(QLatin1String("❌")))
            steps << line.trimmed();
    }
    QString history = recordRemoved ? QStringLiteral("the record removed")
                      : recordSaved ? QStringLiteral("a record saying typed")
                                    : QStringLiteral("no record");
    QString shown;
    if (typedLate)
        shown = QStringLiteral("typed late");
    else if (cards.isEmpty())
        shown = QStringLiteral("NO CARD");
    else
        shown = QStringLiteral("card \"%1\"").arg(cards.join(QStringLiteral("\", then \"")));
    QString out = QStringLiteral("%1; History: %2").arg(shown, history);
    if (!typedLate && (cards.isEmpty() || (recordSaved && !recordRemoved)))
        out += QStringLiteral(" (a dictation lost without a word)\n      last steps:\n        ") +
               steps.mid(qMax(0, int(steps.size()) - 8)).join(QStringLiteral("\n        "));
    return out;
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int dictations = argc > 1 ? qMax(2 * kReadEvery, QByteArray(argv[1]).toInt()) : kDefaultDictations;
    const QByteArray fifo = qgetenv("ORLUNE_MIC_FIFO");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || fifo.isEmpty()) {
        std::fprintf(stderr, "bench_soak: run inside scripts/with-desktop\n");
        return 2;
    }
    XScreenReader screen;
    QTemporaryDir root;
    SignedIn signedIn;
    if (!screen.ok() || !root.isValid() || !signedIn.ok()) {
        std::fprintf(stderr, "bench_soak: no X display, folder or keyring\n");
        return 2;
    }

    FakeHttpServer product;
    if (!product.start())
        return 2;
    product.on("GET", "/api/v1/asr/credentials",
               FakeResponse::json(QJsonObject{{"app_id", "soak-app"}, {"access_token", "soak-asr-token"}}));
    product.on("POST", "/api/v1/usage/report", FakeResponse::json(QJsonObject{{"used", 120}, {"limit", 100000000}}));
    product.on("GET", "/api/v1/user/profile",
               FakeResponse::json(QJsonObject{
                   {"subscription", QJsonObject{{"plan", "free"}, {"is_lifetime_vip", false}}},
                   {"usage", QJsonObject{{"used", 100}, {"limit", 100000000}, {"reset_at", "2030-01-01T00:00:00Z"}}}}));

    // Each utterance is answered with its final text as soon as its last audio packet is in;
    // what the server kept of earlier ones is let go.
    FakeDoubaoServer recogniser;
    QString recognised;
    int answered = -1;
    QTimer answer;
    answer.setInterval(2);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        const int last = recogniser.count() - 1;
        if (last <= answered)
            return;
        const auto& frames = recogniser.at(last).frames;
        if (!frames.isEmpty() && isLastAudioPacket(frames.last())) {
            answered = last;
            recogniser.send(last, resultFrame(recognised));
            if (last > 0)
                recogniser.at(last - 1).frames.clear();
        }
    });
    answer.start();

    QTextEdit window;
    window.setWindowTitle(kWindowTitle);
    window.resize(500, 200);
    window.show();
    QApplication::clipboard()->setText(QStringLiteral("what the user had copied"));

    // Polish stays off (the default): the recognised text is typed as it came.
    QProcessEnvironment env = freshProfile(root, 0);
    env.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), product.origin());
    env.insert(QStringLiteral("ORLUNE_ASR_URL"), recogniser.url().toString());
    env.remove(QStringLiteral("QT_LOGGING_RULES"));  // the log as a user's run writes it
    if (qEnvironmentVariableIsSet("BENCH_NO_PERSONA")) {
        // A file where the persona's folder would be: nothing can be added to the corpus or the
        // profile (folder permissions would not stop a run as root).
        const QString persona = dataHome(root) + QStringLiteral("/ORLUNE/kestrin_twin");
        QDir().mkpath(QFileInfo(persona).path());
        QFile blocker(persona);
        if (!blocker.open(QIODevice::WriteOnly))
            return 2;
    }
    bool seedOk = false;
    const int seedRecords = qEnvironmentVariableIntValue("BENCH_SEED", &seedOk);
    const int seeded = seedOk ? qMax(0, seedRecords) : kDefaultSeedRecords;
    if (seeded > 0 && !seedStore(dataHome(root), seeded)) {
        std::fprintf(stderr, "bench_soak: could not seed the store\n");
        return 2;
    }
    const QString logPath = qEnvironmentVariable("BENCH_LOG", root.filePath(QStringLiteral("orlune.log")));
    LogFile log(logPath);
    // A failed run's log outlives the run's folder.
    const auto keepLog = [&logPath] {
        if (!qEnvironmentVariableIsEmpty("BENCH_LOG")) {
            std::printf("the application's log: %s\n", qPrintable(logPath));
            return;
        }
        const QString kept =
            QDir::temp().filePath(QStringLiteral("bench_soak-%1-%2.log")
                                      .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                      .arg(QCoreApplication::applicationPid()));
        if (QFile::copy(logPath, kept))
            std::printf("the application's log is kept: %s\n", qPrintable(kept));
        else
            std::printf("the application's log could not be kept at %s\n", qPrintable(kept));
    };

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(logPath);
    QStringList command = qEnvironmentVariable("BENCH_WRAP").split(u' ', Qt::SkipEmptyParts);
    const QString binary = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ORLUNE_BINARY);
    // The kernel keeps the first 15 bytes of a command's name.
    const QByteArray commandName = QFileInfo(binary).fileName().toLocal8Bit().left(15);
    command << binary;
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_soak: the application did not start\n");
        return 1;
    }
    if (!waitUntil(
            [&] { return log.contains("[Hotkey] Event tap started") && log.contains("Voice input enabled: true"); },
            kStartTimeoutMs)) {
        std::fprintf(stderr, "bench_soak: the application never became ready\n");
        stopProcess(process);
        keepLog();
        return 1;
    }
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), kWindowTitle,
                                                  QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    window.activateWindow();
    if (!waitUntil([&] { return window.hasFocus() || window.isActiveWindow(); }, kStepTimeoutMs)) {
        std::fprintf(stderr, "bench_soak: the text window never got the focus\n");
        stopProcess(process);
        keepLog();
        return 1;
    }
    // A just-linked binary's pages count as private dirty until written back.
    QProcess::execute(QStringLiteral("sync"), {});

    std::printf(
        "bench_soak: %d dictations on a store of %d records, private dirty memory read every %d (%.1f s of "
        "audio each, polish off%s)\n",
        dictations, seeded, kReadEvery, kAudioSeconds,
        qEnvironmentVariableIsSet("BENCH_NO_PERSONA") ? ", persona credit off" : "");
    std::printf("%10s %14s %16s %10s\n", "dictation", "Private_Dirty", "since last", "s each");
    std::fflush(stdout);

    std::vector<std::pair<int, double>> readings;
    QElapsedTimer clock;
    clock.start();
    qint64 lastReadAt = 0;
    auto read = [&](int done) {
        const qint64 pid = binaryPid(process.processId(), commandName);
        const double kib = privateDirtyKiB(pid);
        const double since = readings.empty() ? 0 : (kib - readings.back().second) / (done - readings.back().first);
        const double seconds = done > 0 ? double(clock.elapsed() - lastReadAt) / 1000.0 / kReadEvery : 0;
        lastReadAt = clock.elapsed();
        readings.emplace_back(done, kib);
        keepSmaps(pid, done);
        std::printf("%10d %11.0f kB %11.2f kB/d %10.2f\n", done, kib, since, seconds);
        std::fflush(stdout);
    };

    int failures = 0;
    int unsaid = 0;
    QStringList lost;
    int done = 0;
    read(0);
    for (int i = 1; i <= dictations; ++i) {
        recognised = QStringLiteral("soak dictation number %1 goes into the text window").arg(i);
        const qint64 logAt = sizeOf(logPath);
        const int before = recogniser.count();
        screen.key(XK_Alt_L, true);
        bool ok = waitUntil([&] { return recogniser.count() > before; }, kStepTimeoutMs);
        if (ok) {
            feedAudio(fifo);
            waitUntil(
                [&] {
                    const auto& frames = recogniser.at(recogniser.count() - 1).frames;
                    return std::any_of(frames.cbegin(), frames.cend(), isAudioPacket);
                },
                kAudioWaitMs);
        }
        screen.key(XK_Alt_L, false);
        ok = ok && waitUntil([&] { return window.toPlainText().contains(recognised); }, kStepTimeoutMs);
        if (!ok) {
            // Followed to its end before the next one begins, so its lines are its own.
            bool late = false;
            waitUntil(
                [&] {
                    late = window.toPlainText().contains(recognised);
                    return late || ended(linesFrom(logPath, logAt));
                },
                kLostEndMs);
            pause(kSettleMs);  // the card and the record follow the paste's last step
            late = late || window.toPlainText().contains(recognised);
            const QString shown = whatWasShown(linesFrom(logPath, logAt), late);
            if (shown.contains(QLatin1String("lost without a word")))
                ++unsaid;
            lost << QStringLiteral("  dictation %1: %2").arg(i).arg(shown);
            std::printf("dictation %d did not reach the window: %s\n", i, qPrintable(shown));
            std::fflush(stdout);
        }
        window.clear();
        if (!ok && ++failures > 10) {
            std::fprintf(stderr, "bench_soak: dictation %d never reached the window; stopped\n", i);
            break;
        }
        if (process.state() != QProcess::Running) {
            std::fprintf(stderr, "bench_soak: the application ended at dictation %d\n", i);
            break;
        }
        done = i;
        if (i % kReadEvery == 0) {
            pause(kSettleMs);
            read(i);
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_KILL")) {
        // A heap profiler's live allocations are then what the run holds.
        if (const qint64 pid = binaryPid(process.processId(), commandName))
            ::kill(pid_t(pid), SIGKILL);
        process.waitForFinished(kStartTimeoutMs);
    }
    stopProcess(process);
    if (failures)
        std::printf("%d dictations did not reach the window, %d of them without a word:\n%s\n", failures, unsaid,
                    qPrintable(lost.join(u'\n')));
    if (failures || done < dictations)
        keepLog();

    // Warm-up is the first half; the trend is the least-squares line through the readings of
    // the second half.
    std::vector<std::pair<int, double>> firstHalf, lastHalf;
    for (const auto& r : readings) {
        if (r.first <= done / 2)
            firstHalf.push_back(r);
        if (r.first >= done / 2)
            lastHalf.push_back(r);
    }
    if (lastHalf.size() < 2) {
        std::printf("too few readings for a trend\n");
        return 1;
    }
    const Fit warm = fit(firstHalf), late = fit(lastHalf);
    const int span = lastHalf.back().first - lastHalf.front().first;
    const double rise = late.slope * span;
    const double allowed = std::max(kNoiseFloorKiB, 2 * late.sigma);
    std::printf("first half: %.2f kB a dictation\n", warm.slope);
    std::printf(
        "last half (%d to %d): %.2f kB a dictation, %.0f kB over %d dictations; readings scatter %.0f kB "
        "about the line\n",
        lastHalf.front().first, lastHalf.back().first, late.slope, rise, span, late.sigma);
    const bool levels = rise <= allowed;
    std::printf("levels off (fitted rise over the last half <= max(%.0f kB, 2 x scatter) = %.0f kB): %s\n",
                kNoiseFloorKiB, allowed, levels ? "MET" : "NOT MET");
    return failures || done < dictations ? 1 : 0;
}
