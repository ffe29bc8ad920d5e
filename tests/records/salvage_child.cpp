// Saves one record into the store given and dies by SIGKILL when the repair reaches the step
// given, as a crash would.
#include "records/PersistenceController.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
const char* g_killAt = "";

void onStep(const char* step)
{
    if (std::strcmp(step, g_killAt) == 0) {
        std::printf("killed at %s\n", step);
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
}
}  // namespace

// Arguments: store path, step, id, content of the record to save.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    g_killAt = argv[2];
    RecordSalvage::setStepHook(&onStep);
    PersistenceController store(QString::fromLocal8Bit(argv[1]), nullptr);
    UsageRecord r;
    r.id = QUuid::fromString(QLatin1String(argv[3]));
    r.content = QString::fromUtf8(argv[4]);
    r.category = QStringLiteral("polish");
    r.sourceApp = QStringLiteral("Unknown");
    r.sourceAppBundleId = QLatin1String("");
    r.timestamp = QDateTime::currentDateTimeUtc();
    r.deviceId = QStringLiteral("A");
    store.insert(r);
    store.save();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!store.isRepairingDamage() && !store.isCheckingForDamage())
            app.exit(store.hasChanges() ? 1 : 0);
    });
    poll.start(10);
    return app.exec();
}
