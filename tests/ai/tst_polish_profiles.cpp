#include "TestEnv.h"

#include "ai/AIPolishViewModel.h"
#include "ai/InputMode.h"
#include "ai/PolishProfile.h"
#include "ai/TranslateLanguageInfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(ProfileResolution)

using AppMapping = QHash<QString, QString>;

namespace {
const QString kStyleA = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QString kStyleB = "11111111-2222-3333-4444-555555555555";
}  // namespace

class TestPolishProfiles : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->settings().setCustomProfiles({{kStyleA, "Pirate", "talk like a pirate"}, {kStyleB, "Empty", ""}});
    }
    void cleanup()
    {
        AIPolishViewModel::setAppInfoProvider(nullptr);
        env.reset();
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<AppMapping>("mapping");
        QTest::addColumn<QString>("bundleId");  // "-" = none
        QTest::addColumn<ProfileResolution>("expected");
        using P = PolishProfile;
        const QHash<QString, QString> none;
        QTest::newRow("global built-in") << "concise" << none << "org.x.Editor" << ProfileResolution{P::concise, {}};
        QTest::newRow("global built-in, no application")
            << "concise" << none << "-" << ProfileResolution{P::concise, {}};
        QTest::newRow("application entry wins") << "casual" << QHash<QString, QString>{{"org.x.Mail", "professional"}}
                                                << "org.x.Mail" << ProfileResolution{P::professional, {}};
        QTest::newRow("other applications use the global style")
            << "casual" << QHash<QString, QString>{{"org.x.Mail", "professional"}} << "org.x.Chat"
            << ProfileResolution{P::casual, {}};
        QTest::newRow("no application ignores entries")
            << "casual" << QHash<QString, QString>{{"org.x.Mail", "professional"}} << "-"
            << ProfileResolution{P::casual, {}};
        QTest::newRow("global custom style")
            << kStyleA << none << "org.x.Editor" << ProfileResolution{P::standard, QString("talk like a pirate")};
        QTest::newRow("custom style with empty prompt")
            << kStyleB << none << "-" << ProfileResolution{P::standard, QString("")};
        QTest::newRow("lower-case id is not the style")
            << "creative" << QHash<QString, QString>{{"org.x.Mail", kStyleA.toLower()}} << "org.x.Mail"
            << ProfileResolution{P::standard, {}};
        QTest::newRow("unknown id in entry is standard, not the global style")
            << "creative" << QHash<QString, QString>{{"org.x.Mail", "gone"}} << "org.x.Mail"
            << ProfileResolution{P::standard, {}};
    }

    void resolution()
    {
        QFETCH(QString, selected);
        QFETCH(AppMapping, mapping);
        QFETCH(QString, bundleId);
        QFETCH(ProfileResolution, expected);
        env->settings().setSelectedProfileId(selected);
        env->settings().setAppProfileMapping(mapping);
        AIPolishViewModel vm(env->settings());
        const auto r = vm.resolveProfile(bundleId == "-" ? std::nullopt : std::optional<QString>(bundleId));
        QCOMPARE(r, expected);
    }

    void assignmentsWriteThroughAndNotifyOnlyOnChange()
    {
        AIPolishViewModel vm(env->settings());
        QSignalSpy word(&vm, &AIPolishViewModel::triggerWordChanged);
        QSignalSpy stored(&env->settings(), &AppSettings::triggerWordChanged);
        const QString current = vm.triggerWord();
        vm.setTriggerWord(current);
        QCOMPARE(word.count(), 0);
        QCOMPARE(stored.count(), 1);  // still written
        QVERIFY(env->settings().hasPendingSave());
        vm.setTriggerWord("hey");
        QCOMPARE(word.count(), 1);
        QCOMPARE(env->settings().triggerWord(), QString("hey"));

        vm.selectProfile("professional");
        QCOMPARE(env->settings().selectedProfileId(), QString("professional"));
        QCOMPARE(env->settings().defaultProfile(), QString("professional"));
        AIPolishViewModel later(env->settings());  // a later snapshot sees the writes
        QCOMPARE(later.selectedProfileId(), QString("professional"));
    }

    void deletingSelectedStyleFallsBackToStandardEverywhere()
    {
        env->settings().setSelectedProfileId(kStyleA);
        env->settings().setAppProfileMapping({{"a", kStyleA}, {"b", "casual"}, {"c", kStyleA}});
        AIPolishViewModel vm(env->settings());
        vm.deleteCustomProfile(QUuid(kStyleA));
        QCOMPARE(env->settings().selectedProfileId(), QString("standard"));
        QCOMPARE(env->settings().defaultProfile(), QString("standard"));
        const QHash<QString, QString> expected{{"a", "standard"}, {"b", "casual"}, {"c", "standard"}};
        QCOMPARE(env->settings().appProfileMapping(), expected);
        QCOMPARE(env->settings().customProfiles().size(), 1);
        QCOMPARE(env->settings().customProfiles().first().id, kStyleB);
    }

    // Each write-through hands the store its own copy; a later step must not change it.
    void deletingLeavesEarlierWrittenCopiesAlone()
    {
        env->settings().setAppProfileMapping({{"a", kStyleA}, {"c", kStyleA}});
        AIPolishViewModel vm(env->settings());
        QList<AppMapping> seen;
        connect(&env->settings(), &AppSettings::appProfileMappingChanged, this,
                [&seen](const AppMapping& m) { seen.append(m); });
        vm.deleteCustomProfile(QUuid(kStyleA));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).keys(kStyleA).size(), 1);  // as it was written: one entry still to go
        QCOMPARE(seen.at(1), (AppMapping{{"a", "standard"}, {"c", "standard"}}));
    }

    void customProfileIdsAreUuids_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("decoded");  // empty: does not decode
        QTest::newRow("canonical") << kStyleA << kStyleA;
        QTest::newRow("lower case reads as the same id") << kStyleA.toLower() << kStyleA;
        QTest::newRow("braced") << "{" + kStyleA + "}"
                                << "";
        QTest::newRow("without hyphens") << QString(kStyleA).remove('-') << "";
        QTest::newRow("hyphen out of place") << "6F9619FF8-B86-D011-B42D-00C04FC964FF"
                                             << "";
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000"
                             << "";
        QTest::newRow("not hexadecimal") << "6F9619FF-8B86-D011-B42D-00C04FC964FG"
                                         << "";
    }
    void customProfileIdsAreUuids()
    {
        QFETCH(QString, stored);
        QFETCH(QString, decoded);
        const auto p = CustomProfile::fromJson(QJsonObject{{"id", stored}, {"name", "n"}, {"prompt", "p"}});
        QCOMPARE(p.has_value(), !decoded.isEmpty());
        if (p) {
            QCOMPARE(p->id, decoded);
            QCOMPARE(p->toJson().value("id").toString(), decoded);
        }
    }

    // A list that holds an id in lower case (set in memory) still resolves by the canonical id.
    void lowerCaseIdInListResolvesAndDeletes()
    {
        env->settings().setCustomProfiles({{kStyleA.toLower(), "Pirate", "talk like a pirate"}});
        env->settings().setSelectedProfileId(kStyleA);
        AIPolishViewModel vm(env->settings());
        QCOMPARE(vm.resolveProfile(std::nullopt),
                 (ProfileResolution{PolishProfile::standard, QString("talk like a pirate")}));
        vm.deleteCustomProfile(QUuid(kStyleA));
        QVERIFY(env->settings().customProfiles().isEmpty());
        QCOMPARE(env->settings().selectedProfileId(), QString("standard"));
    }

    void deletingUnusedStyleOnlyRemovesIt()
    {
        env->settings().setSelectedProfileId("casual");
        AIPolishViewModel vm(env->settings());
        vm.deleteCustomProfile(QUuid(kStyleB));
        QCOMPARE(env->settings().selectedProfileId(), QString("casual"));
        QCOMPARE(env->settings().customProfiles().size(), 1);
    }

    // A full list of custom styles takes no new one: nothing is stored; editing and deleting still
    // work, and a deletion makes room again.
    void fullStyleListRefusesANewStyle()
    {
        QList<CustomProfile> full;
        for (qsizetype i = 0; i < CustomProfile::kMaxStored; ++i)
            full.append({CustomProfile::canonicalId(QUuid::createUuid()), QStringLiteral("S%1").arg(i), "p"});
        env->settings().setCustomProfiles(full);
        AIPolishViewModel vm(env->settings());
        QVERIFY(!vm.canAddCustomProfile());
        QSignalSpy stored(&env->settings(), &AppSettings::customProfilesChanged);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[AIPolish\\] ⚠️ Custom style \"One more\" refused"));
        QVERIFY(!vm.saveCustomProfile(std::nullopt, "One more", "prompt"));
        QCOMPARE(vm.customProfiles(), full);
        QCOMPARE(stored.count(), 0);
        QVERIFY(vm.saveCustomProfile(QUuid(full.first().id), "Renamed", "p2"));
        QCOMPARE(env->settings().customProfiles().first().name, QString("Renamed"));
        vm.deleteCustomProfile(QUuid(full.last().id));
        QVERIFY(vm.canAddCustomProfile());
        QVERIFY(vm.addCustomProfile("One more", "prompt"));
        QCOMPARE(env->settings().customProfiles().size(), CustomProfile::kMaxStored);
    }

    void addAndUpdateStyles()
    {
        AIPolishViewModel vm(env->settings());
        vm.addCustomProfile("New", "");
        QCOMPARE(vm.customProfiles().size(), 3);
        const CustomProfile added = vm.customProfiles().last();
        QCOMPARE(added.id.size(), 36);
        QCOMPARE(added.id, added.id.toUpper());
        QCOMPARE(env->settings().selectedProfileId(), QString("standard"));  // not selected

        vm.updateCustomProfile(QUuid(kStyleA), "Captain", "arr");
        QCOMPARE(env->settings().customProfiles().first(), (CustomProfile{kStyleA, "Captain", "arr"}));

        QSignalSpy stored(&env->settings(), &AppSettings::customProfilesChanged);
        vm.updateCustomProfile(QUuid::createUuid(), "x", "y");
        QCOMPARE(stored.count(), 0);  // unknown id: nothing written
    }

    void customProfileJson()
    {
        QVERIFY(!CustomProfile::fromJson(QJsonObject{{"id", kStyleA}, {"name", "n"}}));
        const auto withExtra =
            CustomProfile::fromJson(QJsonObject{{"id", kStyleA}, {"name", "n"}, {"prompt", "p"}, {"x", 1}});
        QVERIFY(withExtra);
        QCOMPARE(withExtra->toJson().keys().size(), 3);
    }

    void configuredAppsNamedAndSorted()
    {
        // A desktop entry in the user's applications folder names one application.
        const QString apps = env->dataHome() + "/applications";
        QVERIFY(QDir().mkpath(apps));
        QFile f(apps + "/org.example.Zed.desktop");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Aardvark Editor\nExec=zed\n");
        f.close();
        env->settings().setAppProfileMapping({{"org.example.Zed", "casual"}, {"unknown.App", "concise"}});
        AIPolishViewModel vm(env->settings());
        const auto rows = vm.getConfiguredApps();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name, QString("Aardvark Editor"));
        QCOMPARE(rows[0].profileId, QString("casual"));
        QCOMPARE(rows[1].name, QString("unknown.App"));
        QVERIFY(rows[1].icon.isNull());
        QVERIFY(rows[0].id != rows[1].id);
    }

    void mappingAddAndRemove()
    {
        AIPolishViewModel vm(env->settings());
        vm.addAppMapping("org.x.A", "standard");
        vm.addAppMapping("org.x.A", kStyleA);
        QCOMPARE(env->settings().appProfileMapping().value("org.x.A"), kStyleA);
        vm.removeAppMapping("org.x.A");
        QVERIFY(env->settings().appProfileMapping().isEmpty());
    }

    void styleEditorSave_data()
    {
        QTest::addColumn<QString>("editing");  // "" = a new style
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedPrompt");

        QTest::newRow("blank name") << ""
                                    << " \n\t"
                                    << "p" << false << ""
                                    << "";
        QTest::newRow("blank prompt") << ""
                                      << "n"
                                      << "  \n " << false << ""
                                      << "";
        QTest::newRow("new, trimmed") << ""
                                      << "  Poet  "
                                      << "\n rhyme it \n"
                                      << true << "Poet"
                                      << "rhyme it";
        QTest::newRow("name on one line, prompt keeps its lines") << ""
                                                                  << "Two\nlines"
                                                                  << "a\n\nb" << true << "Two lines"
                                                                  << "a\n\nb";
        QTest::newRow("edit replaces name and prompt") << kStyleA << " Captain "
                                                       << " arr " << true << "Captain"
                                                       << "arr";
    }

    void styleEditorSave()
    {
        QFETCH(QString, editing);
        QFETCH(QString, name);
        QFETCH(QString, prompt);
        QFETCH(bool, allowed);
        QFETCH(QString, storedName);
        QFETCH(QString, storedPrompt);
        QCOMPARE(AIPolishViewModel::canSaveCustomProfile(name, prompt), allowed);
        if (!allowed)
            return;
        AIPolishViewModel vm(env->settings());
        vm.saveCustomProfile(editing.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(editing)), name, prompt);
        const QList<CustomProfile> stored = env->settings().customProfiles();
        const CustomProfile p = editing.isEmpty() ? stored.last() : stored.first();
        QCOMPARE(stored.size(), editing.isEmpty() ? 3 : 2);
        QCOMPARE(p.name, storedName);
        QCOMPARE(p.prompt, storedPrompt);
        QCOMPARE(env->settings().selectedProfileId(), QString("standard"));  // a new style is not selected
    }

    void triggerWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");  // in the examples while typing
        QTest::addColumn<QString>("stored");  // after OK; the field shows it too

        QTest::newRow("empty field shows the stored word") << ""
                                                           << "Kestrin"
                                                           << "Kestrin";
        QTest::newRow("blank word stores nothing") << "   "
                                                   << "   "
                                                   << "Kestrin";
        QTest::newRow("surrounding spaces shown, trimmed when stored") << "  Nova "
                                                                       << "  Nova "
                                                                       << "Nova";
        QTest::newRow("percent signs verbatim") << "50%@x"
                                                << "50%@x"
                                                << "50%@x";
    }

    void triggerWord()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        env->settings().setTriggerWord("Kestrin");
        AIPolishViewModel vm(env->settings());
        QCOMPARE(vm.shownTriggerWord(typed), shown);
        QCOMPARE(vm.commitTriggerWord(typed), stored);
        QCOMPARE(env->settings().triggerWord(), stored);
    }

    void styleMenusAndTheirRows()
    {
        env->localization().setCurrentLanguage(AppLanguage::english);
        AIPolishViewModel vm(env->settings());
        QStringList ids;
        for (const StyleOption& o : vm.styleOptions())
            ids << o.id;
        QCOMPARE(ids, (QStringList{"standard", "professional", "casual", "concise", "creative", kStyleA, kStyleB}));
        QCOMPARE(vm.styleOptions().at(5).name, QString("Pirate"));
        QCOMPARE(AIPolishViewModel::punctuationOptions().size(), 3);
        QCOMPARE(AIPolishViewModel::punctuationOptions().at(1).id, QString("no_end"));

        // The per-application table: an application picked again returns to the standard style,
        // and deleting a custom style re-points only the rows that used it.
        vm.addAppMapping("org.x.A", kStyleA);
        vm.addAppMapping("org.x.B", kStyleB);
        vm.addAppMapping("org.x.C", kStyleA);
        vm.addAppMapping("org.x.C", "standard");
        QCOMPARE(env->settings().appProfileMapping().value("org.x.C"), QString("standard"));
        vm.deleteCustomProfile(QUuid(kStyleA));
        QCOMPARE(env->settings().appProfileMapping(),
                 (AppMapping{{"org.x.A", "standard"}, {"org.x.B", kStyleB}, {"org.x.C", "standard"}}));
        ids.clear();
        for (const StyleOption& o : vm.styleOptions())
            ids << o.id;
        QCOMPARE(ids.size(), 6);
        QCOMPARE(ids.last(), kStyleB);
    }

    void rawValues()
    {
        QCOMPARE(allPolishProfiles().size(), 5);
        for (PolishProfile p : allPolishProfiles())
            QCOMPARE(polishProfileFromRaw(rawValue(p)), std::optional(p));
        QVERIFY(!polishProfileFromRaw("Standard"));
        QVERIFY(!polishProfileFromRaw("custom"));
        QVERIFY(!polishProfileFromRaw(""));

        QCOMPARE(allInputModes(), (QList<InputMode>{InputMode::polish, InputMode::translate, InputMode::memo}));
        for (InputMode m : allInputModes())
            QCOMPARE(inputModeFromRaw(rawValue(m)), std::optional(m));
        QVERIFY(!inputModeFromRaw("Polish"));
        QCOMPARE(color(InputMode::polish), QColor("#34C759"));
        QCOMPARE(color(InputMode::translate), QColor("#AF52DE"));
        QCOMPARE(color(InputMode::memo), QColor("#FF9500"));

        QCOMPARE(allTranslateLanguages().size(), 10);
        QCOMPARE(rawValue(allTranslateLanguages().last()), QString("auto"));
        for (TranslateLanguage l : allTranslateLanguages())
            QVERIFY(!translateLanguagePairName(l).isEmpty());
    }

    void localisedProfileTexts()
    {
        env->localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(displayName(PolishProfile::standard), QString("Standard"));
        QCOMPARE(description(PolishProfile::concise), QString("Compress and distill to the core"));
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(displayName(PolishProfile::creative), QString("创意"));
        QCOMPARE(symbolName(PolishProfile::casual), QString("face.smiling"));
    }
};

QTEST_MAIN(TestPolishProfiles)
#include "tst_polish_profiles.moc"
