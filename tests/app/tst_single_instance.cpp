#include "TestEnv.h"

#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {
QString uniqueKey() { return "orlune-si-" + QUuid::createUuid().toString(QUuid::Id128).left(12); }

// Sends raw bytes the way any local peer could.
void sendRaw(const QString& path, const QByteArray& bytes)
{
    QLocalSocket s;
    s.connectToServer(path);
    QVERIFY(s.waitForConnected(1000));
    s.write(bytes);
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
}
}

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A private runtime folder, as the session gives one.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void acceptableMessages_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("sign-in URL") << QByteArray("orlune://auth?token=abc") << true;
        QTest::newRow("scheme in capitals") << QByteArray("ORLUNE://auth") << true;
        QTest::newRow("other scheme") << QByteArray("https://example.com") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("control character") << QByteArray("orlune://auth\x01") << false;
        QTest::newRow("over-long") << QByteArray("orlune://auth?t=") + QByteArray(SingleInstance::kMaxMessageBytes, 'a') << false;
        QTest::newRow("at the bound") << QByteArray("orlune:") + QByteArray(SingleInstance::kMaxMessageBytes - 7, 'a') << true;
        QTest::newRow("invalid UTF-8") << QByteArray("orlune://auth?\xff\xfe") << false;
    }
    void acceptableMessages()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QCOMPARE(SingleInstance::isAcceptableMessage(line), accepted);
    }

    void secondClaimHandsOverAndFirstReceives()
    {
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QCOMPARE(QFileInfo(first->socketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions());
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        QSignalSpy activations(first.get(), &SingleInstance::activationRequested);
        std::unique_ptr<SingleInstance> second(SingleInstance::create(key));
        QCOMPARE(second->claim("orlune://auth?token=abc"), SingleInstance::Role::secondary);
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=abc"));
        std::unique_ptr<SingleInstance> third(SingleInstance::create(key));
        QCOMPARE(third->claim({}), SingleInstance::Role::secondary);
        QTRY_COMPARE(activations.count(), 1);
    }

    void badMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("other scheme") << QByteArray("file:///etc/passwd\n");
        QTest::newRow("endless line") << QByteArray(SingleInstance::kMaxMessageBytes * 2, 'o');
        QTest::newRow("control characters") << QByteArray("orlune://auth\x1b[2J\n");
    }
    void badMessagesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        const QString key = uniqueKey();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
        QSignalSpy urls(first.get(), &SingleInstance::urlReceived);
        sendRaw(first->socketPath(), bytes);
        // A good message afterwards still arrives, and is the only one.
        sendRaw(first->socketPath(), "orlune://auth?token=ok\n");
        QTRY_COMPARE(urls.count(), 1);
        QCOMPARE(urls.first().first().toString(), QString("orlune://auth?token=ok"));
    }

    void staleSocketFileIsReplaced()
    {
        const QString key = uniqueKey();
        QString path;
        {
            std::unique_ptr<SingleInstance> probe(SingleInstance::create(key));
            path = probe->socketPath();
        }
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));  // left by an instance that ended abruptly
        stale.close();
        std::unique_ptr<SingleInstance> first(SingleInstance::create(key));
        QCOMPARE(first->claim({}), SingleInstance::Role::primary);
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
