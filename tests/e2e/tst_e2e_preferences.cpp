// The tray and the preferences page through the real binary, the way a person meets them: keys
// named as a PC keyboard prints them, the hotkey that the window manager holds after Reset to
// Defaults, the answer to Check for Updates where it was asked, where contact names come from,
// the on-device card's one message, and a server's error words in the log.
#include "AppProcess.h"
#include "E2eTestCase.h"
#include "FakeModelHub.h"
#include "LongSettingsLists.h"

#include "core/UserDefaults.h"
#include "hid/HIDMappingStore.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QtTest>

class TestE2EPreferences : public E2eTestCase {
    Q_OBJECT
public:
    TestE2EPreferences() : E2eTestCase(AppLanguage::english) {}

private:
    int m_shots = 0;

    // Right-clicks the tray icon; the menu stays open for the accessibility driver.
    void openTrayMenu()
    {
        session->openTrayMenu();
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            E2eSession::run("import", {"-window", "root", dir + QStringLiteral("/tray-%1.png").arg(++m_shots)});
    }

    void closeTrayMenu() { QVERIFY(E2eSession::run("xdotool", {"key", "Escape"})); }

    void openPreferences()
    {
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::preferences), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Prefs::title(), "label"}), qPrintable(E2eSession::namesShown()));
    }

    static QStringList shown() { return E2eSession::namesShown().split(u'\n'); }

    // The page scrolled with the mouse wheel until an element named `name` is on screen.
    void scrollTo(const QString& name)
    {
        // Over the page: the right part of the largest window of the application (the dashboard).
        QRect page;
        for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
            if (w.geometry.width() * w.geometry.height() > page.width() * page.height())
                page = w.geometry;
        QVERIFY2(page.width() > 100, "no dashboard window");
        QVERIFY(E2eSession::run("xdotool", {"mousemove", QString::number(page.x() + page.width() * 3 / 4),
                                            QString::number(page.y() + page.height() / 2)}));
        qputenv("ORLUNE_ATSPI_TIMEOUT", "1");
        bool found = false;
        for (int i = 0; i < 30 && !(found = E2eSession::drive({"wait", name})); ++i)
            QVERIFY(E2eSession::run("xdotool", {"click", "--repeat", "3", "5"}));
        qunsetenv("ORLUNE_ATSPI_TIMEOUT");
        QVERIFY2(found, qPrintable(name));
    }

    // A settings file as a tester's was: 45 000 external-keyboard mappings on 450 keyboards and
    // 10 000 custom polish styles, 13 MB in all.
    void seedLongLists()
    {
        UserDefaults& d = session->env().defaults();
        storeLongLists(d, 45000, 10000);
        QVERIFY(QFileInfo(d.filePath()).size() > 13'000'000);
    }

private Q_SLOTS:
    // The first-run hotkey (Option alone in the settings) is "Alt" in the tray and on the card;
    // Reset to Defaults keeps its Option+Space, which openbox holds for its window menu: the card
    // says so, the tray says "unavailable", and a press of Alt+Space starts no dictation.
    void hotkeyNamesAndTheHotkeyTheDesktopHolds()
    {
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"wait", L::Prefs::hotkey() + ": Alt"}), qPrintable(E2eSession::namesShown()));
        openTrayMenu();  // "Hotkey: Alt" (the row's text is checked by the menu's own test)
        closeTrayMenu();

        QVERIFY2(E2eSession::drive({"press", L::Prefs::reset(), "push button"}), qPrintable(E2eSession::namesShown()));
        const QString taken = L::format(L::Prefs::hotkeyTakenByDesktop(), "Alt+Space");
        QVERIFY2(E2eSession::drive({"wait", taken, "label"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Prefs::hotkey() + ": Alt+Space"}), qPrintable(E2eSession::namesShown()));
        QVERIFY(session->appLog().contains("[Hotkey] ⚠️ Hotkey taken by another client"));

        session->focusWindow();
        const int connections = session->recogniser().count();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L", "keydown", "space"}));
        QVERIFY(E2eSession::run("xdotool", {"keyup", "space", "keyup", "Alt_L"}));
        QVERIFY(E2eSession::run("xdotool", {"key", "Escape"}));  // openbox's window menu
        // The application has read the keys by the time it draws the menu the next click opens.
        openTrayMenu();  // "Hotkey: Alt+Space (unavailable)"
        closeTrayMenu();
        QCOMPARE(session->recogniser().count(), connections);
        QVERIFY(!session->appLog().contains("[Hotkey] DOWN"));
    }

    // Stored lists far over what the pages offer: Preferences shows the keyboard mappings and AI
    // Polish its styles with the note that the list is full; a dictation made with the page open
    // is typed and SIGTERM ends the application with status 0. The settings file then holds the
    // kept lists, and the file as it was is kept aside whole.
    void longStoredListsLeaveThePagesAndTheAppAnswering()
    {
        seedLongLists();
        if (QTest::currentTestFailed())
            return;
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        scrollTo(QStringLiteral("Keyboard 0"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::aiPolish), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::AIPolish::title(), "label"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", QStringLiteral("Style 49")}), qPrintable(E2eSession::namesShown()));
        const QString full = L::format(L::AIPolish::customStyleLimit(), {CustomProfile::kMaxStored});
        scrollTo(full);
        if (QTest::currentTestFailed())
            return;

        session->recognisedText = QStringLiteral("typed while the long lists are shown");
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), session->recognisedText,
                                  E2eSession::kResultTimeoutMs);
        session->app()->verifyQuit();

        const QString path = session->env().defaults().filePath();
        UserDefaults after(path);
        QCOMPARE(HIDMappingStore::decode(after.dataForKey("hidMappings")).value().size(),
                 HIDMappingStore::kMaxMappings);
        QCOMPARE(QJsonDocument::fromJson(after.dataForKey("customProfiles")).array().size(), CustomProfile::kMaxStored);
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + ".over-limit-*"}, QDir::Files);
        // Each store that left something out had the file kept aside before the write after it.
        QVERIFY(!aside.isEmpty());
        qsizetype mappingsKept = 0, stylesKept = 0;
        for (const QString& name : aside) {
            UserDefaults kept(QFileInfo(path).absolutePath() + u'/' + name);
            mappingsKept =
                std::max(mappingsKept, QJsonDocument::fromJson(kept.dataForKey("hidMappings")).array().size());
            stylesKept =
                std::max(stylesKept, QJsonDocument::fromJson(kept.dataForKey("customProfiles")).array().size());
        }
        QCOMPARE(mappingsKept, 45000);
        QCOMPARE(stylesKept, 10000);
        const QByteArray log = session->appLog();
        QVERIFY2(log.contains("[HID] ⚠️ 43976 of 45000 stored mappings were left out"),
                 log.right(3000).constData());
        QVERIFY2(log.contains("[Settings] ⚠️ 9950 stored custom styles beyond the first 50 were left out"),
                 log.right(3000).constData());
    }

    // The first start with the lists at their old sizes: cutting them does not hold the start,
    // the keyring's answer is taken in time (the user comes up signed in), and the file as it
    // was is kept aside once, whole.
    void longStoredListsAreCutOnceWithoutHoldingTheStart()
    {
        seedLongLists();
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        session->startApp();
        if (QTest::currentTestFailed())
            return;
        qInfo("started and signed in after %lld ms", qlonglong(clock.elapsed()));
        QVERIFY2(session->appLog().contains("[Auth] ✅ Restored login state from Keychain"),
                 session->appLog().right(3000).constData());
        // Answering: the dashboard opens from the tray.
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        session->app()->verifyQuit();
        const QString path = session->env().defaults().filePath();
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({QFileInfo(path).fileName() + ".*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        UserDefaults kept(QFileInfo(path).absolutePath() + u'/' + aside.first());
        QCOMPARE(QJsonDocument::fromJson(kept.dataForKey("hidMappings")).array().size(), 45000);
        QCOMPARE(QJsonDocument::fromJson(kept.dataForKey("customProfiles")).array().size(), 10000);
        UserDefaults after(path);
        QCOMPARE(HIDMappingStore::decode(after.dataForKey("hidMappings")).value().size(),
                 HIDMappingStore::kMaxMappings);
        QCOMPARE(QJsonDocument::fromJson(after.dataForKey("customProfiles")).array().size(), CustomProfile::kMaxStored);
    }

    // A Wayland session (the keys then go through XWayland): the start says so in the log, and
    // the tray menu's status rows name it, in both languages.
    void waylandSessionIsToldAtStartAndInTheTray()
    {
        session->appEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-orlune-test"));
        session->appEnv.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        for (AppLanguage language : {AppLanguage::english, AppLanguage::chinese}) {
            session->env().settings().setAppLanguage(language);
            session->startApp();
            QTRY_VERIFY_WITH_TIMEOUT(session->appLog().contains("[App] Microphone:"), E2eSession::kStartTimeoutMs);
            QVERIFY2(session->appLog().contains("[App] ⚠️ Wayland session: the hotkey is seen and the paste keys "
                                                "reach only X11 (XWayland) windows"),
                     session->appLog().constData());
            session->openTrayMenu();  // "Wayland: hotkey and paste work only in X11 apps" under the permissions
            if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    dir + QStringLiteral("/tray-wayland-%1.png").arg(language == AppLanguage::chinese ? "zh" : "en"));
            closeTrayMenu();
            session->quitApp();
        }
    }

    // Check for Updates answers where it was asked: under the card's button, and in a window of
    // its own from the tray.
    void checkForUpdatesAnswers()
    {
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Prefs::checkUpdate(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Prefs::updatesFromPackageManager(), "label"}),
                 qPrintable(E2eSession::namesShown()));
        openTrayMenu();
        // Its second row that can be chosen (the first opens the dashboard).
        QVERIFY(E2eSession::run("xdotool", {"key", "Down", "Down", "Return"}));
        QTRY_VERIFY2_WITH_TIMEOUT(shown().filter(L::Prefs::updatesFromPackageManager()).size() >= 2,
                                  qPrintable(E2eSession::namesShown()), E2eSession::kPageTimeoutMs);
        QVERIFY2(E2eSession::drive({"press", "OK", "push button"}), qPrintable(E2eSession::namesShown()));
    }

    // The contacts card says which folder the names are read from; the on-device card shows the
    // one message that is true in this build (no model downloaded, or no engine), not three.
    void contactsSourceAndOnDeviceMessage()
    {
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        scrollTo(L::Prefs::contactsHotwordsEnable());
        QVERIFY2(E2eSession::drive({"press", L::Prefs::contactsHotwordsEnable(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        const QString folder = session->env().dataHome() + "/contacts";
        QTRY_VERIFY2_WITH_TIMEOUT(!shown().filter(folder).filter("vCard").isEmpty(),
                                  qPrintable(E2eSession::namesShown()), E2eSession::kPageTimeoutMs);

        QVERIFY2(E2eSession::drive({"press", L::Whisper::whisperLocalToggleLabel(), "check box"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Whisper::whisperModelLabel(), "label"}),
                 qPrintable(E2eSession::namesShown()));
        const QStringList names = shown();
        QStringList messages;
        for (const QString& m : {L::Whisper::whisperNoEngineNote(), L::Whisper::whisperNoModelWarning(),
                                 L::Whisper::whisperModelLoadFailed()})
            if (!names.filter(m).isEmpty())
                messages << m;
        QCOMPARE(messages, QStringList{E2eSession::engineBuiltIn() ? L::Whisper::whisperNoModelWarning()
                                                                   : L::Whisper::whisperNoEngineNote()});
    }

    // Through AT-SPI, the way a screen reader does it: Combo Key's action switches the hotkey
    // mode (the card shows the combination's row), and Cancel's action ends a running model
    // download.
    void accessibleActionsDoWhatAClickDoes()
    {
        FakeModelHub hub(QStringLiteral("ggerganov/whisper.cpp"));
        hub.files[QStringLiteral("ggml-small.bin")].hang = true;
        session->appEnv.insert(QStringLiteral("ORLUNE_MODEL_HUB_URL"), hub.server.origin());
        session->env().defaults().set("asrEngine", "whisper");
        session->startApp();
        openPreferences();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Prefs::hotkeyModeCombo()}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::Prefs::defaultComboKey(), "label"}),
                 qPrintable(E2eSession::namesShown()));
        scrollTo(L::Whisper::whisperDownload() + QStringLiteral(" Small"));
        QVERIFY2(E2eSession::drive({"press", L::Whisper::whisperDownload() + QStringLiteral(" Small")}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY_WITH_TIMEOUT(hub.fileRequests() == 1, E2eSession::kPageTimeoutMs);
        const QString cancel = L::Whisper::whisperCancelDownload() + QStringLiteral(" Small");
        QVERIFY2(E2eSession::drive({"wait", cancel}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", cancel}), qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Download cancelled: openai_whisper-small"),
                                  session->appLog().right(3000).constData(), E2eSession::kPageTimeoutMs);
        QVERIFY2(E2eSession::drive({"wait", L::Whisper::whisperDownload() + QStringLiteral(" Small")}),
                 qPrintable(E2eSession::namesShown()));
        session->quitApp();
    }

    // A server that answers a skill with an error message holding CR LF and an escape sequence:
    // the log keeps it on its one line, visibly escaped.
    void serverErrorWordsAreEscapedInTheLog()
    {
        session->prepareMemo();
        const QJsonObject error{{"error", QJsonObject{{"code", "BAD"}, {"message", "bad\r\n[App] forged\x1b[2J"}}}};
        session->product().on("POST", "/api/v1/skill/execute", FakeResponse::json(error, 400));
        session->startApp();
        session->dictateMemoIntoRunningApp();
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("API error:"), session->appLog().right(3000).constData(),
                                  E2eSession::kResultTimeoutMs);
        const QByteArray log = session->appLog();
        QVERIFY2(log.contains("bad\\r\\n[App] forged\\x1b[2J"), log.right(3000).constData());
        QVERIFY(!log.contains("\n[App] forged"));
        QVERIFY(!log.contains("\x1b[2J"));
    }
};

QTEST_MAIN(TestE2EPreferences)
#include "tst_e2e_preferences.moc"
