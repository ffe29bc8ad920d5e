#include "TestEnv.h"

#include "account/KeychainHelper.h"

#include <QDirIterator>
#include <QtTest>

// Without any reachable Secret Service a save must fail and leave no secret anywhere on disk.
class TestKeychainUnavailable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveFailsAndWritesNothingInTheClear()
    {
        TestEnv env;
        QVERIFY(!KeychainHelper::save("clerk_jwt", "plaintext-canary"));
        QVERIFY(!KeychainHelper::get("clerk_jwt"));

        const QStringList roots{env.root(), QDir::homePath() + "/.config/com.brevane.orlune"};
        for (const QString& root : roots) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(!f.readAll().contains("plaintext-canary"), qPrintable(f.fileName()));
            }
        }
    }
};

int main(int argc, char** argv)
{
    // No session bus: neither the Secret Service nor KWallet can be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlune-no-bus");
    QCoreApplication app(argc, argv);
    TestKeychainUnavailable t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_keychain_unavailable.moc"
