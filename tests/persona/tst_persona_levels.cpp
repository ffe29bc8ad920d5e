#include "persona/KestrinTwinProfile.h"

#include <QtTest>

class TestPersonaLevels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void levelRule_data()
    {
        QTest::addColumn<qint64>("totalXP");
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("currentLevelXP");
        QTest::addColumn<qint64>("span");
        QTest::newRow("new user") << qint64(0) << 0 << qint64(0) << qint64(2000);
        QTest::newRow("just below level 1") << qint64(1999) << 0 << qint64(1999) << qint64(2000);
        QTest::newRow("level 1 begins") << qint64(2000) << 1 << qint64(0) << qint64(10000);
        QTest::newRow("end of level 1") << qint64(11999) << 1 << qint64(9999) << qint64(10000);
        QTest::newRow("level 2 begins") << qint64(12000) << 2 << qint64(0) << qint64(10000);
        QTest::newRow("middle of level 5") << qint64(47500) << 5 << qint64(5500) << qint64(10000);
        QTest::newRow("end of level 9") << qint64(91999) << 9 << qint64(9999) << qint64(10000);
        QTest::newRow("level 10 begins") << qint64(92000) << 10 << qint64(0) << qint64(10000);
        QTest::newRow("level 10 keeps counting") << qint64(100000) << 10 << qint64(8000) << qint64(10000);
        QTest::newRow("no level 11") << qint64(150000) << 10 << qint64(58000) << qint64(10000);
    }
    void levelRule()
    {
        QFETCH(qint64, totalXP);
        QFETCH(int, level);
        QFETCH(qint64, currentLevelXP);
        QFETCH(qint64, span);
        QCOMPARE(KestrinTwinXP::calculateLevel(totalXP), level);
        QCOMPARE(KestrinTwinXP::currentLevelXP(totalXP), currentLevelXP);
        QCOMPARE(KestrinTwinXP::xpRequiredForLevel(level), span);
    }

    void checkLevelUp_data()
    {
        QTest::addColumn<qint64>("oldXP");
        QTest::addColumn<qint64>("newXP");
        QTest::addColumn<bool>("leveledUp");
        QTest::addColumn<int>("oldLevel");
        QTest::addColumn<int>("newLevel");
        QTest::newRow("jump over two levels") << qint64(1500) << qint64(13000) << true << 0 << 2;
        QTest::newRow("at the top") << qint64(95000) << qint64(120000) << false << 10 << 10;
        QTest::newRow("one point crosses") << qint64(1999) << qint64(2000) << true << 0 << 1;
        QTest::newRow("within a level") << qint64(2000) << qint64(11999) << false << 1 << 1;
        QTest::newRow("9 to 10") << qint64(91900) << qint64(92200) << true << 9 << 10;
        QTest::newRow("decrease is no level-up") << qint64(13000) << qint64(1500) << false << 2 << 0;
    }
    void checkLevelUp()
    {
        QFETCH(qint64, oldXP);
        QFETCH(qint64, newXP);
        QFETCH(bool, leveledUp);
        QFETCH(int, oldLevel);
        QFETCH(int, newLevel);
        QCOMPARE(KestrinTwinXP::checkLevelUp(oldXP, newXP), (LevelUpResult{leveledUp, oldLevel, newLevel}));
    }

    void initialProfileIsStableWithinOneRun()
    {
        const KestrinTwinProfile& a = KestrinTwinProfile::initial();
        QCOMPARE(a.level, 0);
        QCOMPARE(a.totalXP, qint64(0));
        QCOMPARE(a.version, 0);
        QVERIFY(a.summary.isEmpty() && a.profileText.isEmpty());
        QVERIFY(a.createdAt.isValid());
        QCOMPARE(a.createdAt, a.updatedAt);
        QCOMPARE(&KestrinTwinProfile::initial(), &a);
    }
};

QTEST_GUILESS_MAIN(TestPersonaLevels)
#include "tst_persona_levels.moc"
