#include "TestEnv.h"

#include <QSignalSpy>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyDefaultsGiveTableValues()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        QCOMPARE(s.hotkeyModifiers(), quint64(0x80000));
        QCOMPARE(s.hotkeyKeyCode(), quint16(58));
        QCOMPARE(s.hotkeyDisplay(), QString("Option"));
        QCOMPARE(s.polishThreshold(), 20);
        QCOMPARE(s.selectedProfileId(), QString("standard"));
        QVERIFY(s.enableInSentencePatterns());
        QVERIFY(!s.enableAIPolish());
        QCOMPARE(s.whisperModelId(), QString("openai_whisper-small"));
        QVERIFY(!s.defaultComboHotkey());
        QVERIFY(env.defaults().keys().isEmpty());
    }

    void typedValuesSurviveRestart()
    {
        TestEnv env;
        env.settings().setHotkeyKeyCode(61);
        env.settings().setWhisperTemperature(0.4);
        env.settings().setHidMappingsData(QByteArray("[]"));
        env.settings().flushPendingSave();
        env.restart();
        QCOMPARE(env.settings().hotkeyKeyCode(), quint16(61));
        QCOMPARE(env.settings().whisperTemperature(), 0.4);
        QCOMPARE(env.defaults().object("hidMappings").typeId(), int(QMetaType::QByteArray));
        QCOMPARE(env.defaults().object("hotkeyKeyCode").typeId(), int(QMetaType::LongLong));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
