#include "TestEnv.h"

#include "platform/linux/KeychainSecretStore.h"
#include "platform/linux/SecretServiceLookup.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

const QString kService = QStringLiteral("org.orlune.test.lookup");

// Stores an item the way another program does, with the attributes QtKeychain gives its own.
bool secretToolStore(const QString& key, const QString& type, const QByteArray& secret)
{
    QProcess p;
    p.start("secret-tool", {"store", "--label=orlune test", "server", kService, "user", key, "type", type});
    if (!p.waitForStarted(5000))
        return false;
    p.write(secret);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

void secretToolClear(const QString& key)
{
    QProcess p;
    p.start("secret-tool", {"clear", "server", kService, "user", key});
    p.waitForFinished(10000);
}

bool libraryMapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

SecretServiceLookup::Answer lookUp(const QString& key, bool later)
{
    if (!later)
        return SecretServiceLookup::find(kService, key, KeychainSecretStore::kJobTimeoutMs);
    QObject context;
    bool answered = false;
    SecretServiceLookup::Answer answer;
    SecretServiceLookup::findLater(kService, key, KeychainSecretStore::kJobTimeoutMs, &context,
                                   [&](const SecretServiceLookup::Answer& a) {
                                       answered = true;
                                       answer = a;
                                   });
    if (!QTest::qWaitFor([&] { return answered; }, 10000))
        return SecretStore::Result{SecretStore::Status::failed, {}, QStringLiteral("no answer")};
    return answer;
}

}  // namespace

// The sign-in token is read from the desktop session's Secret Service (gnome-keyring) over the
// session bus, without QtKeychain's libsecret; what that read cannot answer goes to QtKeychain.
class TestSecretService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ORLUNE_REQUIRE_DESKTOP(); }

    void cleanupTestCase()
    {
        if (!TestEnv::hasDesktop())
            return;
        for (const char* key : {"text", "binary", "kde", "written"})
            secretToolClear(QString::fromLatin1(key));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");  // empty: nothing stored
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("value");
        for (const bool later : {false, true}) {
            const QByteArray how = later ? " (read later)" : " (read now)";
            QTest::newRow("text item of another program" + how) << "text"
                                                                << "plaintext"
                                                                << "" << true << "tök-en 1";
            QTest::newRow("no such item: left to QtKeychain" + how) << "absent"
                                                                    << ""
                                                                    << "" << false << "";
            QTest::newRow("binary item: left to QtKeychain" + how) << "binary"
                                                                   << "base64"
                                                                   << "" << false << "";
            QTest::newRow("KDE keeps its items in KWallet" + how) << "kde"
                                                                  << "plaintext"
                                                                  << "KDE" << false << "";
        }
    }
    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(QString, desktop);
        QFETCH(bool, answered);
        QFETCH(QString, value);
        const bool later = QByteArray(QTest::currentDataTag()).contains("later");
        if (!type.isEmpty())
            QVERIFY(secretToolStore(key, type, value.isEmpty() ? QByteArray("c2VjcmV0") : value.toUtf8()));
        const QByteArray before = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
        const SecretServiceLookup::Answer answer = lookUp(key, later);
        qputenv("XDG_CURRENT_DESKTOP", before);
        QCOMPARE(answer.has_value(), answered);
        if (answered) {
            QVERIFY2(answer->ok(), qPrintable(answer->errorMessage));
            QCOMPARE(answer->value, value);
        }
        // None of these asked QtKeychain, so its libraries were never loaded.
        QVERIFY(!libraryMapped("libsecret-1"));
    }

    // What QtKeychain writes is what the bus read finds, and the store answers every read the
    // same way whichever of the two answers it.
    void readsWhatQtKeychainWrote()
    {
        KeychainSecretStore store;
        QVERIFY(store.write(kService, "written", "signed-in token").ok());
        const SecretServiceLookup::Answer answer = lookUp("written", false);
        QVERIFY(answer && answer->ok());
        QCOMPARE(answer->value, QString("signed-in token"));
        QCOMPARE(store.read(kService, "written").value, QString("signed-in token"));

        QObject context;
        std::optional<SecretStore::Result> later;
        store.readLater(kService, "written", &context, [&](const SecretStore::Result& r) { later = r; });
        QTRY_VERIFY_WITH_TIMEOUT(later.has_value(), 10000);
        QCOMPARE(later->value, QString("signed-in token"));

        QVERIFY(store.remove(kService, "written").ok());
        QCOMPARE(store.read(kService, "written").status, SecretStore::Status::notFound);
        later.reset();
        store.readLater(kService, "written", &context, [&](const SecretStore::Result& r) { later = r; });
        QTRY_VERIFY_WITH_TIMEOUT(later.has_value(), 10000);
        QCOMPARE(later->status, SecretStore::Status::notFound);
    }
};

QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secret_service.moc"
