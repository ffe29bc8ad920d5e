#include "TestEnv.h"

#include "settings/AppSettings.h"
#include "core/AtomicFile.h"
#include "core/UnreadableFileNotice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {
// One reading of a setting in a form a table can compare; optional values read as invalid when none.
QVariant reading(AppSettings& s, const QString& name)
{
    if (name == "hotkeyKeyCode")
        return int(s.hotkeyKeyCode());
    if (name == "hotkeyModifiers")
        return qulonglong(s.hotkeyModifiers());
    if (name == "translateModifier")
        return qulonglong(s.translateModifier());
    if (name == "hotkeyDisplay")
        return s.hotkeyDisplay();
    if (name == "polishThreshold")
        return s.polishThreshold();
    if (name == "defaultComboKey1")
        return s.defaultComboKey1() ? QVariant(int(*s.defaultComboKey1())) : QVariant();
    if (name == "defaultComboKey2")
        return s.defaultComboKey2() ? QVariant(int(*s.defaultComboKey2())) : QVariant();
    if (name == "translateLanguage")
        return rawValue(s.translateLanguage());
    if (name == "hotkeyMode")
        return rawValue(s.hotkeyMode());
    if (name == "asrEngine")
        return rawValue(s.asrEngine());
    if (name == "appLanguage")
        return rawValue(s.appLanguage());
    if (name == "whisperTemperature")
        return s.whisperTemperature();
    if (name == "enableInSentencePatterns")
        return s.enableInSentencePatterns();
    if (name == "enableAIPolish")
        return s.enableAIPolish();
    if (name == "appProfileMapping")
        return int(s.appProfileMapping().size());
    if (name == "customProfiles")
        return int(s.customProfiles().size());
    if (name == "hidMappings")
        return s.hidMappingsData() ? QVariant(*s.hidMappingsData()) : QVariant();
    if (name == "whisperModelId")
        return s.whisperModelId();
    if (name == "remoteAsrUrl")
        return s.remoteAsrUrl();
    if (name == "remoteAsrModel")
        return s.remoteAsrModel();
    qFatal("no reading for %s", qPrintable(name));
    return {};
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QVariant ll(qlonglong v)
{
    return QVariant::fromValue<qlonglong>(v);
}

// Reads one setting through its property whenever the store announces a change, and again
// when it announces a change of its own.
class PropertyReader : public QObject {
    Q_OBJECT
public:
    PropertyReader(AppSettings& s, const QMetaProperty& p) : m_settings(s), m_property(p) {}
    QVariant beforeChange, atNotify;
    int notifications = 0;
public Q_SLOTS:
    void aboutToChange() { beforeChange = m_property.read(&m_settings); }
    void notified()
    {
        ++notifications;
        atNotify = m_property.read(&m_settings);
    }

private:
    AppSettings& m_settings;
    QMetaProperty m_property;
};
}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        const QString sysLang = rawValue(appLanguageSystemDefault());

        QTest::newRow("key code 0 reads as 58") << "hotkeyKeyCode" << ll(0) << QVariant(58);
        QTest::newRow("key code 1 is taken") << "hotkeyKeyCode" << ll(1) << QVariant(1);
        QTest::newRow("key code above 65535 reads as absent") << "hotkeyKeyCode" << ll(70000) << QVariant(58);
        QTest::newRow("negative key code reads as absent") << "hotkeyKeyCode" << ll(-3) << QVariant(58);
        QTest::newRow("key code 65535 is taken") << "hotkeyKeyCode" << ll(65535) << QVariant(65535);
        QTest::newRow("combo key 65536 is none") << "defaultComboKey1" << ll(65536) << QVariant();
        QTest::newRow("combo key -1 is none") << "defaultComboKey2" << ll(-1) << QVariant();
        QTest::newRow("combo key 0 is taken") << "defaultComboKey1" << ll(0) << QVariant(0);
        QTest::newRow("threshold 0 reads as 20") << "polishThreshold" << ll(0) << QVariant(20);
        QTest::newRow("threshold -5 reads as 20") << "polishThreshold" << ll(-5) << QVariant(20);
        QTest::newRow("threshold 1 is taken") << "polishThreshold" << ll(1) << QVariant(1);
        QTest::newRow("modifiers as string read as Option")
            << "hotkeyModifiers" << QVariant("524288") << QVariant(qulonglong(0x80000));
        QTest::newRow("negative modifiers read as Option")
            << "hotkeyModifiers" << ll(-1) << QVariant(qulonglong(0x80000));
        QTest::newRow("fractional modifiers read as default")
            << "translateModifier" << QVariant(1.5) << QVariant(qulonglong(0x20000));
        QTest::newRow("Control modifiers are taken")
            << "hotkeyModifiers" << ll(0x40000) << QVariant(qulonglong(0x40000));
        QTest::newRow("display as number reads as Option") << "hotkeyDisplay" << ll(5) << QVariant("Option");
        QTest::newRow("unknown translate language")
            << "translateLanguage" << QVariant("klingon") << QVariant("chineseEnglish");
        QTest::newRow("translate language auto") << "translateLanguage" << QVariant("auto") << QVariant("auto");
        QTest::newRow("upper-case language is no raw value") << "appLanguage" << QVariant("EN") << QVariant(sysLang);
        QTest::newRow("language name is no raw value") << "appLanguage" << QVariant("English") << QVariant(sysLang);
        QTest::newRow("language zh") << "appLanguage" << QVariant("zh") << QVariant("zh");
        QTest::newRow("unknown hotkey mode") << "hotkeyMode" << QVariant("twoKeys") << QVariant("singleKey");
        QTest::newRow("engine whisper") << "asrEngine" << QVariant("whisper") << QVariant("whisper");
        QTest::newRow("engine remote") << "asrEngine" << QVariant("remote") << QVariant("remote");
        QTest::newRow("engine doubao") << "asrEngine" << QVariant("doubao") << QVariant("doubao");
        QTest::newRow("unknown engine") << "asrEngine" << QVariant("gpu") << QVariant("doubao");
        QTest::newRow("remote URL preset")
            << "remoteAsrUrl" << QVariant("https://asr.example.com/v1") << QVariant("https://asr.example.com/v1");
        QTest::newRow("remote model preset") << "remoteAsrModel" << QVariant("large-v3") << QVariant("large-v3");
        QTest::newRow("remote model as number reads as none") << "remoteAsrModel" << ll(3) << QVariant("");
        QTest::newRow("temperature as string reads as 0") << "whisperTemperature" << QVariant("0.5") << QVariant(0.0);
        QTest::newRow("integer temperature is taken") << "whisperTemperature" << ll(1) << QVariant(1.0);
        QTest::newRow("in-sentence patterns stored false")
            << "enableInSentencePatterns" << QVariant(false) << QVariant(false);
        QTest::newRow("AI polish stored true") << "enableAIPolish" << QVariant(true) << QVariant(true);
        QTest::newRow("mapping with a number value is empty")
            << "appProfileMapping" << QVariant(QVariantMap{{"com.a", "casual"}, {"com.b", ll(3)}}) << QVariant(0);
        QTest::newRow("mapping of strings is taken")
            << "appProfileMapping" << QVariant(QVariantMap{{"com.a", "casual"}, {"com.b", "concise"}}) << QVariant(2);
        QTest::newRow("undecodable custom profiles are empty")
            << "customProfiles" << QVariant(QByteArray("{not json")) << QVariant(0);
        QTest::newRow("custom profiles decode")
            << "customProfiles"
            << QVariant(QByteArray(R"([{"id":"5C1D0A39-1111-4222-8333-444455556666","name":"Mine","prompt":"p"}])"))
            << QVariant(1);
        QTest::newRow("hid mappings as string are none") << "hidMappings" << QVariant("[]") << QVariant();
        QTest::newRow("hid mappings as data")
            << "hidMappings" << QVariant(QByteArray("[]")) << QVariant(QByteArray("[]"));
    }
    void readRules()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        TestEnv env;
        env.defaults().set(key, stored);
        QCOMPARE(reading(env.settings(), key), expected);
    }

    void selectedProfileFallsBackToStoredDefaultProfile_data()
    {
        QTest::addColumn<QVariant>("defaultProfile");
        QTest::addColumn<QString>("selected");
        QTest::newRow("stored casual") << QVariant("casual") << "casual";
        QTest::newRow("neither stored") << QVariant() << "standard";
        QTest::newRow("defaultProfile not a string") << QVariant(true) << "standard";
    }
    void selectedProfileFallsBackToStoredDefaultProfile()
    {
        QFETCH(QVariant, defaultProfile);
        QFETCH(QString, selected);
        TestEnv env;
        if (defaultProfile.isValid())
            env.defaults().set("defaultProfile", defaultProfile);
        QCOMPARE(env.settings().selectedProfileId(), selected);
    }

    void legacyAutoEnterListBecomesDictionary()
    {
        TestEnv env;
        env.defaults().set("autoEnterApps", QVariantList{"com.a", "com.b", "com.a"});
        AppSettings& s = env.settings();
        QCOMPARE(s.autoEnterApps().size(), 2);
        QCOMPARE(s.autoEnterApps().value("com.a"), QString("enter"));
        s.setEnableAutoEnter(true);
        s.flushPendingSave();
        QCOMPARE(env.defaults().object("autoEnterApps").typeId(), int(QMetaType::QVariantMap));
        QCOMPARE(env.defaults().object("autoEnterApps").toMap().value("com.b").toString(), QString("enter"));
    }

    void burstOfChangesIsWrittenOnce()
    {
        // Each change comes half a debounce after the one before. A machine too busy to keep to
        // that (a gap of a whole debounce) proves nothing; the burst is then tried again.
        constexpr int kAttempts = 5;
        std::unique_ptr<TestEnv> env;
        std::unique_ptr<QSignalSpy> writes;
        QElapsedTimer sinceLast;
        for (int attempt = 1;; ++attempt) {
            writes.reset();
            env.reset();
            env = std::make_unique<TestEnv>();
            writes = std::make_unique<QSignalSpy>(&env->defaults(), &UserDefaults::changed);
            qint64 longestGap = 0;
            for (const char* word : {"A", "B", "C"}) {
                if (sinceLast.isValid()) {
                    QTest::qWait(AppSettings::kSaveDebounceMs / 2);
                    longestGap = std::max(longestGap, sinceLast.elapsed());
                }
                env->settings().setTriggerWord(word);
                sinceLast.start();
            }
            if (longestGap < AppSettings::kSaveDebounceMs)
                break;
            QVERIFY2(attempt < kAttempts, "every burst had a gap of a whole debounce");
            QTRY_VERIFY_WITH_TIMEOUT(!env->settings().hasPendingSave(), 1000);
            sinceLast.invalidate();
        }
        AppSettings& s = env->settings();
        QVERIFY(s.hasPendingSave());
        QCOMPARE(writes->count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!s.hasPendingSave(), 1000);
        QVERIFY(sinceLast.elapsed() >= AppSettings::kSaveDebounceMs - 5);
        // One save writes every key once.
        const int triggerWrites = std::count_if(writes->begin(), writes->end(), [](const QList<QVariant>& args) {
            return args.at(0).toString() == "triggerWord";
        });
        QCOMPARE(triggerWrites, 1);
        QCOMPARE(env->defaults().stringForKey("triggerWord"), QString("C"));
    }

    void nothingIsWrittenBeforeTheFirstChange()
    {
        TestEnv env;
        env.settings();
        QVERIFY(!QFile::exists(env.defaults().filePath()));
        QVERIFY(env.defaults().keys().isEmpty());
    }

    void appLanguageIsSavedAtOnce()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        s.setTriggerWord("pending");
        QVERIFY(s.hasPendingSave());
        QSignalSpy languageSpy(&env.localization(), &LocalizationManager::currentLanguageChanged);
        s.setAppLanguage(AppLanguage::english);
        QCOMPARE(env.defaults().stringForKey("appLanguage"), QString("en"));
        QCOMPARE(env.defaults().stringForKey("triggerWord"), QString("pending"));  // every key at once
        QCOMPARE(env.localization().currentLanguage(), AppLanguage::english);
        QCOMPARE(languageSpy.count(), 1);
        QVERIFY(s.hasPendingSave());  // the earlier timer stays armed
        UserDefaults reread(env.defaults().filePath());
        QCOMPARE(reread.stringForKey("appLanguage"), QString("en"));
    }

    void flushWritesPendingChange()
    {
        TestEnv env;
        env.settings().setPunctuationMode("spaces");
        env.settings().flushPendingSave();
        QVERIFY(!env.settings().hasPendingSave());
        env.restart();
        QCOMPARE(env.settings().punctuationMode(), QString("spaces"));
    }

    void optionalValuesRemoveTheirKeys()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        s.setDefaultComboKey1(quint16(12));
        s.setDefaultComboKey2(quint16(13));
        s.setHidMappingsData(QByteArray("[]"));
        s.flushPendingSave();
        QVERIFY(s.defaultComboHotkey());
        QVERIFY(env.defaults().contains("defaultComboKey1"));
        s.setDefaultComboKey1(std::nullopt);
        s.setHidMappingsData(std::nullopt);
        s.flushPendingSave();
        QVERIFY(!env.defaults().contains("defaultComboKey1"));
        QVERIFY(!env.defaults().contains("hidMappings"));
        QVERIFY(env.defaults().contains("defaultComboKey2"));
        QVERIFY(!s.defaultComboHotkey());
    }

    void savedKeysAndTypes()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        s.setEnableAIPolish(true);
        s.flushPendingSave();
        const QHash<QString, int> expected{{"hotkeyModifiers", QMetaType::LongLong},
                                           {"hotkeyKeyCode", QMetaType::LongLong},
                                           {"hotkeyDisplay", QMetaType::QString},
                                           {"translateModifier", QMetaType::LongLong},
                                           {"memoModifier", QMetaType::LongLong},
                                           {"enableAIPolish", QMetaType::Bool},
                                           {"polishThreshold", QMetaType::LongLong},
                                           {"defaultProfile", QMetaType::QString},
                                           {"selectedProfileId", QMetaType::QString},
                                           {"appProfileMapping", QMetaType::QVariantMap},
                                           {"customProfiles", QMetaType::QByteArray},
                                           {"enableInSentencePatterns", QMetaType::Bool},
                                           {"enableTriggerCommands", QMetaType::Bool},
                                           {"triggerWord", QMetaType::QString},
                                           {"translateLanguage", QMetaType::QString},
                                           {"autoStartOnFocus", QMetaType::Bool},
                                           {"launchAtLogin", QMetaType::Bool},
                                           {"playStartSound", QMetaType::Bool},
                                           {"hapticFeedback", QMetaType::Bool},
                                           {"enableContactsHotwords", QMetaType::Bool},
                                           {"punctuationMode", QMetaType::QString},
                                           {"enableAutoEnter", QMetaType::Bool},
                                           {"autoEnterApps", QMetaType::QVariantMap},
                                           {"hotkeyMode", QMetaType::QString},
                                           {"asrEngine", QMetaType::QString},
                                           {"whisperModelId", QMetaType::QString},
                                           {"whisperLanguage", QMetaType::QString},
                                           {"whisperTemperature", QMetaType::Double},
                                           {"whisperMirrorEndpoint", QMetaType::QString},
                                           {"aiEndpointUrl", QMetaType::QString},
                                           {"aiEndpointModel", QMetaType::QString},
                                           {"remoteAsrUrl", QMetaType::QString},
                                           {"remoteAsrModel", QMetaType::QString},
                                           {"appLanguage", QMetaType::QString}};
        UserDefaults reread(env.defaults().filePath());
        QStringList keys = reread.keys();
        QStringList want = expected.keys();
        keys.sort();
        want.sort();
        QCOMPARE(keys, want);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const int type = reread.object(it.key()).typeId();
            // JSON numbers carry no integer/double kind: a whole double reads back as an integer,
            // which the temperature's reading rule takes as its double value.
            if (it.value() == QMetaType::Double)
                QVERIFY2(type == QMetaType::Double || type == QMetaType::LongLong, qPrintable(it.key()));
            else
                QVERIFY2(type == it.value(), qPrintable(it.key()));
        }
        QCOMPARE(reread.object("customProfiles").toByteArray(), QByteArray("[]"));
    }

    void autoEnter_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("bundleId");  // empty: none given
        QTest::addColumn<bool>("should");
        QTest::addColumn<QString>("method");
        QTest::newRow("no id while enabled") << true << "" << false << "enter";
        QTest::newRow("listed id while enabled") << true << "com.cmd" << true << "cmdEnter";
        QTest::newRow("listed id while disabled") << false << "com.cmd" << false << "cmdEnter";
        QTest::newRow("id with unknown method") << true << "com.odd" << true << "enter";
        QTest::newRow("id not listed") << true << "com.none" << false << "enter";
    }
    void autoEnter()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, bundleId);
        QFETCH(bool, should);
        QFETCH(QString, method);
        TestEnv env;
        env.defaults().set("autoEnterApps", QVariantMap{{"com.cmd", "cmdEnter"}, {"com.odd", "altEnter"}});
        AppSettings& s = env.settings();
        s.setEnableAutoEnter(enabled);
        const std::optional<QString> id = bundleId.isEmpty() ? std::nullopt : std::optional<QString>(bundleId);
        QCOMPARE(s.shouldAutoEnter(id), should);
        QCOMPARE(rawValue(s.sendMethod(id)), method);
    }

    void removingAnUnlistedAppStillSchedulesSave()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        s.updateAutoEnterApp("com.x", SendMethod::shiftEnter);
        s.flushPendingSave();
        s.removeAutoEnterApp("com.other");
        QVERIFY(s.hasPendingSave());
        QCOMPARE(s.autoEnterApps().value("com.x"), QString("shiftEnter"));
    }

    // Every setting is a property; a listener of its signal already reads the new value, and a
    // listener of aboutToChange() still reads the old one.
    void listenersReadTheStoredValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("key code") << "hotkeyKeyCode" << QVariant::fromValue(quint16(61));
        QTest::newRow("modifiers") << "memoModifier" << QVariant::fromValue(quint64(ModifierFlag::control));
        QTest::newRow("flag") << "enableAIPolish" << QVariant(true);
        QTest::newRow("text") << "triggerWord" << QVariant("Hey");
        QTest::newRow("number") << "whisperTemperature" << QVariant(0.4);
        QTest::newRow("mode") << "hotkeyMode" << QVariant::fromValue(HotkeyMode::comboKey);
        QTest::newRow("engine") << "asrEngine" << QVariant::fromValue(ASREngine::whisper);
        QTest::newRow("language") << "appLanguage"
                                  << QVariant::fromValue(appLanguageSystemDefault() == AppLanguage::english
                                                             ? AppLanguage::chinese
                                                             : AppLanguage::english);
        QTest::newRow("optional key code") << "defaultComboKey1" << QVariant::fromValue(std::optional<quint16>(7));
        QTest::newRow("dictionary") << "autoEnterApps" << QVariant::fromValue(StringDictionary{{"com.a", "cmdEnter"}});
        QTest::newRow("profiles") << "customProfiles"
                                  << QVariant::fromValue(
                                         QList<CustomProfile>{{"5C1D0A39-1111-4222-8333-444455556666", "Mine", "p"}});
    }
    void listenersReadTheStoredValue()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        TestEnv env;
        AppSettings& s = env.settings();
        const QMetaObject* mo = s.metaObject();
        QCOMPARE(mo->propertyCount() - mo->propertyOffset(), 37);
        const QMetaProperty p = mo->property(mo->indexOfProperty(qPrintable(name)));
        QVERIFY(p.isValid() && p.hasNotifySignal());
        const QVariant old = p.read(&s);
        QVERIFY(old != value);
        PropertyReader reader(s, p);
        connect(&s, &AppSettings::aboutToChange, &reader, &PropertyReader::aboutToChange);
        QVERIFY(QObject::connect(&s, p.notifySignal(), &reader,
                                 reader.metaObject()->method(reader.metaObject()->indexOfSlot("notified()"))));
        QVERIFY(p.write(&s, value));
        QCOMPARE(reader.notifications, 1);
        QCOMPARE(reader.beforeChange, old);
        QCOMPARE(reader.atNotify, value);
        // What was stored comes back after a restart.
        s.flushPendingSave();
        env.restart();
        QCOMPARE(p.read(&env.settings()), value);
    }

    void formatModifier_data()
    {
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("control shift command") << qulonglong(0x40000 | 0x20000 | 0x100000) << QString("⌃⇧⌘");
        QTest::newRow("function option") << qulonglong(0x800000 | 0x80000) << QString("⌥fn");
        QTest::newRow("none") << qulonglong(0) << QString();
        QTest::newRow("caps lock adds nothing") << qulonglong(0x10000) << QString();
    }
    void formatModifier()
    {
        QFETCH(qulonglong, flags);
        QFETCH(QString, text);
        QCOMPARE(AppSettings::formatModifier(flags), text);
    }

    void systemDefaultLanguage_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        QTest::newRow("ja, zh-Hans-CN, en-US") << QStringList{"ja-JP", "zh-Hans-CN", "en-US"} << "zh";
        QTest::newRow("en-US, zh-Hans-CN") << QStringList{"en-US", "zh-Hans-CN"} << "en";
        QTest::newRow("ja, fr") << QStringList{"ja-JP", "fr-FR"} << "en";
        QTest::newRow("zh-Hant") << QStringList{"zh-Hant"} << "zh";
        QTest::newRow("en-GB") << QStringList{"en-GB"} << "en";
        QTest::newRow("empty") << QStringList{} << "en";
    }
    void systemDefaultLanguage()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        QCOMPARE(rawValue(appLanguageSystemDefault(preferred)), language);
    }

    void storedLanguageWinsAndIsNotWrittenBack()
    {
        TestEnv env;
        QCOMPARE(env.localization().currentLanguage(), appLanguageSystemDefault());
        QVERIFY(!env.defaults().contains("appLanguage"));  // a system default is not stored
        env.restart();
        env.defaults().set("appLanguage", "en");
        QCOMPARE(env.localization().currentLanguage(), AppLanguage::english);
        QSignalSpy before(&env.localization(), &LocalizationManager::aboutToChange);
        QSignalSpy after(&env.localization(), &LocalizationManager::currentLanguageChanged);
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(before.count(), 1);
        QCOMPARE(after.count(), 1);
        QCOMPARE(UserDefaults(env.defaults().filePath()).stringForKey("appLanguage"), QString("zh"));
    }

    void unreadableDefaultsFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"hotkeyKeyCode\": 61,");
        QTest::newRow("JSON array") << QByteArray("[1, 2, 3]");
    }
    void unreadableDefaultsFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString path = env.defaults().filePath();
        QVERIFY(AtomicFile::write(path, content));
        env.restart();
        QVERIFY(env.defaults().loadFailed());
        QCOMPARE(env.settings().hotkeyKeyCode(), quint16(58));
        // Reading alone keeps the file as it is.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.close();
        env.settings().setHotkeyKeyCode(61);
        env.settings().flushPendingSave();
        const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({"defaults.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QFile rewritten(path);
        QVERIFY(rewritten.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(rewritten.readAll()).isObject());
        // Reported for the user once, naming where the old file went.
        const QList<UnreadableFileNotice::Entry> told = UnreadableFileNotice::take();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().kind, UnreadableFileNotice::Kind::settings);
        QCOMPARE(told.first().keptAs, kept.fileName());
        UnreadableFileNotice::resetForTesting();
    }

    // A settings file of real size with more custom styles than the AI polish page offers, or with
    // one that does not decode among readable ones: the readable ones within the bound are kept, in
    // order; the file as it was is kept aside before the next write, which stores the kept list, and
    // later writes keep it whole.
    void customStylesAreBoundedAndKeptAside_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("unreadableAt");  // -1: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("warning");
        QTest::newRow("10000 styles") << 10000 << -1 << "over-limit"
                                      << "9950 stored custom styles beyond the first 50 were left out";
        QTest::newRow("one unreadable among three") << 3 << 1 << "unreadable"
                                                    << "1 of 3 stored custom styles are unreadable";
        QTest::newRow("at the bound") << int(CustomProfile::kMaxStored) << -1 << QString() << QString();
    }
    void customStylesAreBoundedAndKeptAside()
    {
        QFETCH(int, stored);
        QFETCH(int, unreadableAt);
        QFETCH(QString, label);
        QFETCH(QString, warning);
        TestEnv env;
        QJsonArray entries;
        QList<CustomProfile> expected;
        for (int i = 0; i < stored; ++i) {
            const CustomProfile p{CustomProfile::canonicalId(QUuid::createUuid()), QStringLiteral("Style %1").arg(i),
                                  QStringLiteral("Rewrite the text as a careful editor would, number %1: short "
                                                 "sentences, plain words, the facts kept, nothing added.")
                                      .arg(i)};
            QJsonObject o = p.toJson();
            if (i == unreadableAt)
                o.remove("prompt");
            else if (expected.size() < CustomProfile::kMaxStored)
                expected.append(p);
            entries.append(o);
        }
        const QByteArray data = QJsonDocument(entries).toJson(QJsonDocument::Compact);
        env.defaults().set("customProfiles", data);
        const QString path = env.defaults().filePath();
        if (stored == 10000)
            QVERIFY2(QFileInfo(path).size() > 2'000'000, qPrintable(QString::number(QFileInfo(path).size())));
        env.restart();
        const auto aside = [&path](const QString& l) {
            return QDir(QFileInfo(path).absolutePath()).entryList({"defaults.json." + l + "-*"}, QDir::Files);
        };
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Settings\\] ⚠️ " + warning));
        QCOMPARE(env.settings().customProfiles(), expected);
        // Reading alone changes nothing on disk.
        QCOMPARE(UserDefaults(path).dataForKey("customProfiles"), data);

        env.settings().setTriggerWord("Kestrel");  // the next write, of another setting
        env.settings().flushPendingSave();
        env.restart();
        QCOMPARE(env.settings().customProfiles(), expected);
        QCOMPARE(env.settings().triggerWord(), QString("Kestrel"));
        if (!label.isEmpty()) {
            const QStringList kept = aside(label);
            QCOMPARE(kept.size(), 1);
            QCOMPARE(UserDefaults(QFileInfo(path).absolutePath() + "/" + kept.first()).dataForKey("customProfiles"),
                     data);
        }
        env.settings().setCustomProfiles(env.settings().customProfiles());
        env.settings().flushPendingSave();
        env.restart();
        QCOMPARE(env.settings().customProfiles(), expected);
        QCOMPARE(aside("*").size(), label.isEmpty() ? 0 : 1);
    }

    // Another writer (a dotfile sync) replaces the file while the application runs: its new key,
    // its two changed values and an integer beyond a double's precision all survive the
    // application's next change, which is written too.
    void outsideEditsSurviveTheNextChange()
    {
        TestEnv env;
        AppSettings& s = env.settings();
        s.setTriggerWord("Kestrel");
        s.setHotkeyKeyCode(61);
        s.flushPendingSave();
        const QString path = env.defaults().filePath();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject outside = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        outside.insert("triggerWord", "Osprey");
        outside.insert("hotkeyKeyCode", 62);
        QByteArray text = QJsonDocument(outside).toJson(QJsonDocument::Indented);
        text.insert(text.indexOf('{') + 1, "\n    \"syncGeneration\": 12345678901234567891,");
        QVERIFY(AtomicFile::write(path, text));

        s.setPunctuationMode("spaces");
        s.flushPendingSave();
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray written = after.readAll();
        QVERIFY2(written.contains("\"syncGeneration\": 12345678901234567891,"), written.constData());
        UserDefaults reread(path);
        QCOMPARE(reread.stringForKey("triggerWord"), QString("Osprey"));
        QCOMPARE(reread.integerForKey("hotkeyKeyCode"), 62);
        QCOMPARE(reread.stringForKey("punctuationMode"), QString("spaces"));
        // The process's own copy follows the file for the keys it did not change.
        QCOMPARE(env.defaults().stringForKey("triggerWord"), QString("Osprey"));

        // A key both wrote: the later write holds.
        s.setTriggerWord("Heron");
        s.flushPendingSave();
        reread.reload();
        QCOMPARE(reread.stringForKey("triggerWord"), QString("Heron"));
        QCOMPARE(reread.integerForKey("hotkeyKeyCode"), 62);
    }

    // The file holds the user's sign-in state and habits: only the user may read it, and an
    // older, readable one is made private by the next write.
    void settingsFileIsPrivate_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("first write") << false;
        QTest::newRow("older file readable by all") << true;
    }
    void settingsFileIsPrivate()
    {
        QFETCH(bool, existing);
        TestEnv env;
        const QString path = env.defaults().filePath();
        const QString folder = QFileInfo(path).absolutePath();
        if (existing) {
            QVERIFY(AtomicFile::write(path, "{\"triggerWord\": \"A\"}", nullptr, 0644));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
            env.restart();
        }
        env.settings().setTriggerWord("B");
        env.settings().flushPendingSave();
        QCOMPARE(modeOf(path), 0600);
        // A folder it made is private too; one that was there keeps its owner's choice.
        QCOMPARE(modeOf(folder), existing ? 0705 : 0700);
    }

    void handSeededFileIsReadAsOwn()
    {
        TestEnv env;
        const QByteArray seeded = R"({"hotkeyKeyCode": 61, "hotkeyDisplay": "Right Option", "enableAIPolish": true,
            "hidMappings": {"$data": "W10="}, "whisperTemperature": 0.25})";
        QVERIFY(AtomicFile::write(env.defaults().filePath(), seeded));
        env.restart();
        AppSettings& s = env.settings();
        QCOMPARE(s.hotkeyKeyCode(), quint16(61));
        QCOMPARE(s.hotkeyDisplay(), QString("Right Option"));
        QVERIFY(s.enableAIPolish());
        QCOMPARE(s.hidMappingsData().value_or(QByteArray()), QByteArray("[]"));
        QCOMPARE(s.whisperTemperature(), 0.25);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
