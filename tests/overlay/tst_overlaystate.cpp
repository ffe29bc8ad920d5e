#include "TestEnv.h"

#include "overlay/OverlayColors.h"
#include "overlay/OverlayStateManager.h"

#include <QSignalSpy>
#include <QTest>

using Phase = std::optional<OverlayPhase>;
using Commit = OverlayPhase::CommitType;

class TestOverlayState : public QObject {
    Q_OBJECT

    static SkillModel skill(const QString& colorHex, const QString& icon)
    {
        SkillModel s;
        s.id = QStringLiteral("s");
        s.colorHex = colorHex;
        s.icon = icon;
        return s;
    }

private Q_SLOTS:
    void settersApplyLaterInOrder()
    {
        OverlayStateManager state;
        QSignalSpy spy(&state, &OverlayStateManager::phaseChanged);
        state.setRecording(std::nullopt);
        QCOMPARE(state.phase(), Phase());  // not yet: applied from the event loop
        state.hide();
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].value<Phase>()->kind, OverlayPhase::Kind::recording);
        QCOMPARE(spy[1][0].value<Phase>(), Phase());
        QCOMPARE(state.phase(), Phase());
    }

    void plainPolishIsGreenWithoutEmoji()
    {
        const OverlaySkillInfo info = OverlayStateManager::skillInfo(std::nullopt);
        QCOMPARE(info.color, QColor(0x34, 0xC7, 0x59));
        QVERIFY(!info.emoji);
    }

    void skillInfo_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("color");
        QTest::newRow("purple") << "#AF52DE"
                                << "🌐" << QColor(0xAF, 0x52, 0xDE);
        QTest::newRow("empty colour is opaque black") << ""
                                                      << "x" << QColor(0, 0, 0, 255);
        QTest::newRow("empty icon stays an empty emoji") << "#FF9500"
                                                         << "" << QColor(0xFF, 0x95, 0x00);
    }
    void skillInfo()
    {
        QFETCH(QString, hex);
        QFETCH(QString, icon);
        QFETCH(QColor, color);
        const OverlaySkillInfo info = OverlayStateManager::skillInfo(skill(hex, icon));
        QCOMPARE(info.color, color);
        QCOMPARE(info.emoji, std::optional<QString>(icon));
    }

    void colorFromHex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("color");
        QTest::newRow("3 digits") << "#F80" << QColor(0xFF, 0x88, 0x00);
        QTest::newRow("6 digits") << "#34C759" << QColor(0x34, 0xC7, 0x59);
        QTest::newRow("8 digits carry alpha first") << "80FF0000" << QColor(0xFF, 0, 0, 0x80);
        QTest::newRow("surrounding marks trimmed") << "  #007AFF; " << QColor(0x00, 0x7A, 0xFF);
        QTest::newRow("5 digits are black") << "#12345" << QColor(0, 0, 0);
        QTest::newRow("no hex digits read as 0") << "zzzzzz" << QColor(0, 0, 0);
    }
    void colorFromHex()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, color);
        QCOMPARE(::colorFromHex(hex), color);
    }

    void memoSyncedOnlyAfterMemoSaved_data()
    {
        QTest::addColumn<Phase>("before");
        QTest::addColumn<Phase>("after");
        const Phase saved = OverlayPhase::committing(Commit::memoSaved);
        const Phase text = OverlayPhase::committing(Commit::textInput);
        const Phase rec = OverlayPhase::recording(OverlayStateManager::skillInfo(std::nullopt));
        QTest::newRow("memo saved turns synced")
            << saved << Phase(OverlayPhase::committing(Commit::memoSavedAndSynced));
        QTest::newRow("text input unchanged") << text << text;
        QTest::newRow("recording unchanged") << rec << rec;
        QTest::newRow("no phase unchanged") << Phase() << Phase();
    }
    void memoSyncedOnlyAfterMemoSaved()
    {
        QFETCH(Phase, before);
        QFETCH(Phase, after);
        OverlayStateManager state;
        QSignalSpy spy(&state, &OverlayStateManager::phaseChanged);
        if (before) {
            if (before->kind == OverlayPhase::Kind::committing)
                state.setCommitting(before->commitType);
            else
                state.setRecording(std::nullopt);
            QTRY_COMPARE(spy.size(), 1);
        }
        state.setMemoSavedAndSynced();
        state.setLoginRequired();  // a marker that the queued block before it has run
        QTRY_COMPARE(state.phase(), Phase(OverlayPhase::loginRequired()));
        const Phase seen = spy.size() >= 2 ? spy[spy.size() - 2][0].value<Phase>() : before;
        QCOMPARE(seen, after);
    }

    void equalAssignmentsStillNotify()
    {
        OverlayStateManager state;
        QSignalSpy spy(&state, &OverlayStateManager::phaseChanged);
        state.setLoginRequired();
        state.setLoginRequired();
        QTRY_COMPARE(spy.size(), 2);
    }
};

QTEST_MAIN(TestOverlayState)
#include "tst_overlaystate.moc"
