#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "menubar/MenuBarManager.h"
#include "permissions/PermissionManager.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "strings/L.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>

using Auth = SystemPermissions::CaptureAuthorization;

namespace {
struct Row {
    QString title;
    bool separator;
    bool enabled;
    QString shortcut;
    QString symbol;
};

QList<Row> rowsOf(const QMenu* menu)
{
    QList<Row> rows;
    for (const QAction* a : menu->actions())
        rows.append(
            {a->text(), a->isSeparator(), a->isEnabled(), a->shortcut().toString(), MenuBarManager::symbolName(a)});
    return rows;
}
}  // namespace

class TestMenuBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuRows_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<QString>("axTitle");
        QTest::addColumn<QString>("axSymbol");
        QTest::addColumn<QString>("micTitle");
        QTest::addColumn<QString>("micSymbol");
        QTest::newRow("nothing granted") << false << false << "Accessibility Permission (Click to Enable)"
                                         << "xmark.circle"
                                         << "Microphone Permission (Click to Enable)"
                                         << "xmark.circle";
        QTest::newRow("both granted") << true << true << "Accessibility Permission"
                                      << "checkmark.circle.fill"
                                      << "Microphone Permission"
                                      << "checkmark.circle.fill";
        QTest::newRow("mic only") << false << true << "Accessibility Permission (Click to Enable)"
                                  << "xmark.circle"
                                  << "Microphone Permission"
                                  << "checkmark.circle.fill";
    }
    void menuRows()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, mic);
        QFETCH(QString, axTitle);
        QFETCH(QString, axSymbol);
        QFETCH(QString, micTitle);
        QFETCH(QString, micSymbol);
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        // The row names the hotkey as a PC keyboard does, whatever display text is stored.
        env.settings().setHotkeyDisplay("Option(R)");
        env.settings().setHotkeyModifiers(0);
        env.settings().setHotkeyKeyCode(61);
        FakeSystemPermissions sys;
        sys.accessibility = trusted;
        sys.microphone = mic ? Auth::authorized : Auth::denied;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        const QList<Row> rows = rowsOf(mb.menu());
        QCOMPARE(rows.size(), 11);
        auto check = [&rows](int i, const QString& title, bool enabled, const QString& shortcut,
                             const QString& symbol) {
            QCOMPARE(rows[i].separator, false);
            QCOMPARE(rows[i].title, title);
            QCOMPARE(rows[i].enabled, enabled);
            QCOMPARE(rows[i].shortcut, shortcut);
            QCOMPARE(rows[i].symbol, symbol);
        };
        check(0, "ORLUNE", false, "", "");
        check(1, "Hotkey: Right Alt", false, "", "");
        QVERIFY(rows[2].separator);
        check(3, "Open Dashboard", true, "Ctrl+D", "square.grid.2x2");
        check(4, "Check for Updates...", true, "Ctrl+U", "arrow.triangle.2.circlepath");
        QVERIFY(rows[5].separator);
        check(6, axTitle, true, "", axSymbol);
        check(7, micTitle, true, "", micSymbol);
        QVERIFY(rows[8].separator);
        QVERIFY(rows[9].separator);  // two separators in a row
        check(10, "Quit", true, "Ctrl+Q", "");
        QCOMPARE(mb.statusItem()->contextMenu(), mb.menu());
        QCOMPARE(mb.statusItem()->toolTip(), QString("ORLUNE"));
    }

    // The menu as laid out on screen: every row, both separators of the pair included, takes
    // its own band, top to bottom.
    void menuAsDrawn()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        QMenu* menu = mb.menu();
        menu->adjustSize();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 11);
        int previousBottom = -1;
        for (int i = 0; i < actions.size(); ++i) {
            const QRect r = menu->actionGeometry(actions[i]);
            QVERIFY2(r.height() > 0, qPrintable(QString("row %1 has no height").arg(i + 1)));
            QVERIFY2(r.top() > previousBottom, qPrintable(QString("row %1 overlaps the row above").arg(i + 1)));
            previousBottom = r.bottom();
        }
        const QRect sep9 = menu->actionGeometry(actions[8]);
        const QRect sep10 = menu->actionGeometry(actions[9]);
        QVERIFY(sep10.top() >= sep9.bottom() + 1);
        QVERIFY(menu->sizeHint().height() > previousBottom);
    }

    void symbolsReadOnTheMenu_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("afterShow");
        QTest::newRow("light menu") << false << false;
        QTest::newRow("dark menu") << true << false;
        // What runs as the menu opens (the dashboard's preparation) may be the first to read the
        // desktop's dark choice; a switch may also come while the menu is open.
        QTest::newRow("dark once the menu opens") << true << true;
    }
    // The symbols, the check mark's disc too, stand out from the menu's face at 3:1 or more, as
    // the row texts do, whichever palette the menu draws with. A platform palette may keep a
    // light look's Text while the rows are drawn in a dark WindowText.
    void symbolsReadOnTheMenu()
    {
        QFETCH(bool, dark);
        QFETCH(bool, afterShow);
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        QPalette palette = mb.menu()->palette();
        const QColor menuColor = dark ? QColor(41, 45, 49) : QColor(255, 255, 255);
        palette.setColor(QPalette::Window, menuColor);
        palette.setColor(QPalette::Base, menuColor);
        palette.setColor(QPalette::Text, QColor(0, 0, 0));
        palette.setColor(QPalette::WindowText, dark ? QColor(240, 240, 238) : QColor(0, 0, 0));
        if (afterShow)
            Q_EMIT mb.menu()->aboutToShow();
        mb.menu()->setPalette(palette);
        if (!afterShow)
            Q_EMIT mb.menu()->aboutToShow();
        const auto luminance = [](const QColor& c) {
            const auto f = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
        };
        QStringList measured;
        for (QAction* a : mb.menu()->actions()) {
            const QString symbol = MenuBarManager::symbolName(a);
            if (symbol.isEmpty())
                continue;
            measured << symbol;
            // As the menu draws it: 16 px, scaled down from the drawing.
            const QImage img = a->icon().pixmap(QSize(16, 16)).toImage();
            qreal best = 1;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 200) {
                        const qreal l = luminance(QColor(img.pixel(x, y))), m = luminance(menuColor);
                        best = std::max(best, (std::max(l, m) + 0.05) / (std::min(l, m) + 0.05));
                    }
            QVERIFY2(best >= 3.0, qPrintable(symbol + QStringLiteral(": %1").arg(best)));
        }
        QVERIFY(measured.contains(QStringLiteral("square.grid.2x2")));
        QVERIFY(measured.contains(QStringLiteral("arrow.triangle.2.circlepath")));
        QVERIFY(measured.contains(QStringLiteral("checkmark.circle.fill")));
    }

    void chineseTexts()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::chinese);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm);
        const QList<Row> rows = rowsOf(mb.menu());
        QCOMPARE(rows[1].title, QString("快捷键: Alt"));  // the first-run hotkey, Option alone
        QCOMPARE(rows[3].title, QString("打开 Dashboard"));
        QCOMPARE(rows[6].title, QString("辅助功能权限 (点击开启)"));
        QCOMPARE(rows[10].title, QString("退出"));
    }

    void waylandSessionIsNamedUnderThePermissions_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("english") << AppLanguage::english << "Wayland: hotkey and paste work only in X11 apps";
        QTest::newRow("chinese") << AppLanguage::chinese
                                 << QString::fromUtf8("Wayland：快捷键和粘贴仅在 X11 应用中有效");
    }
    // Under Wayland the keys go through XWayland: a status row below the permissions says what
    // that leaves out; an X11 session has no such row.
    void waylandSessionIsNamedUnderThePermissions()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, title);
        TestEnv env;
        env.settings().setAppLanguage(language);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        sys.waylandSession = true;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        const QList<Row> rows = rowsOf(mb.menu());
        QCOMPARE(rows.size(), 12);
        QCOMPARE(rows[8].title, title);
        QCOMPARE(rows[8].enabled, true);  // drawn as readable text, not greyed out
        QCOMPARE(rows[8].symbol, QString("exclamationmark.triangle"));
        QVERIFY(rows[9].separator && rows[10].separator);

        FakeSystemPermissions x11;
        PermissionManager x11Permissions(x11);
        MenuBarManager x11Menu(x11);
        x11Menu.setup(&x11Permissions, "/nonexistent/MenuBarIcon.png");
        QCOMPARE(rowsOf(x11Menu.menu()).size(), 11);
    }

    void menuIsNotRebuilt()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm);
        const QList<Row> before = rowsOf(mb.menu());
        env.settings().setAppLanguage(AppLanguage::chinese);
        env.settings().setHotkeyDisplay("Fn");
        sys.accessibility = true;
        pm.checkAccessibilityStatus();
        const QList<Row> after = rowsOf(mb.menu());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(after[i].title, before[i].title);
        QCOMPARE(after[6].symbol, QString("xmark.circle"));
    }

    // A left click opens the menu, also one that comes as a double click: two clicks in a row
    // with the menu chosen from in between.
    void clickOpensTheMenu_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("a click") << int(QSystemTrayIcon::Trigger);
        QTest::newRow("a click soon after the last") << int(QSystemTrayIcon::DoubleClick);
    }
    void clickOpensTheMenu()
    {
        QFETCH(int, reason);
        TestEnv env;
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm);
        QVERIFY(!mb.menu()->isVisible());
        Q_EMIT mb.statusItem()->activated(QSystemTrayIcon::ActivationReason(reason));
        QTRY_VERIFY(mb.menu()->isVisible());
        mb.menu()->hide();
    }

    // A key capture that fails while running shows on the hotkey row, in the row's language.
    void hotkeyUnavailableRow_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("unavailable");
        QTest::newRow("English") << int(AppLanguage::english) << "Hotkey: Alt (unavailable)";
        QTest::newRow("Chinese") << int(AppLanguage::chinese) << "快捷键: Alt（不可用）";
    }
    void hotkeyUnavailableRow()
    {
        QFETCH(int, language);
        QFETCH(QString, unavailable);
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage(language));
        env.settings().setHotkeyDisplay("Option");
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setHotkeyAvailable(false);  // failed before the menu was built
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        QCOMPARE(mb.menu()->actions().size(), 11);
        QCOMPARE(mb.menu()->actions()[1]->text(), unavailable);
        mb.setHotkeyAvailable(true);
        QCOMPARE(mb.menu()->actions()[1]->text(), unavailable.left(unavailable.indexOf("Alt") + 3));
        mb.setHotkeyAvailable(false);
        QCOMPARE(mb.menu()->actions()[1]->text(), unavailable);
    }

    // The row speaks of the hotkey a press works with now: a reset to Alt+Space that the desktop
    // holds reads "Alt+Space (unavailable)", a hotkey recorded after it reads as itself.
    void hotkeyRowFollowsTheHotkey()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        QCOMPARE(mb.menu()->actions()[1]->text(), QString("Hotkey: Alt"));
        env.settings().setHotkeyModifiers(0x80000);
        env.settings().setHotkeyKeyCode(49);
        mb.setHotkeyAvailable(false);
        QCOMPARE(mb.menu()->actions()[1]->text(), QString("Hotkey: Alt+Space (unavailable)"));
        env.settings().setHotkeyModifiers(0);
        env.settings().setHotkeyKeyCode(96);
        mb.setHotkeyAvailable(true);
        QCOMPARE(mb.menu()->actions()[1]->text(), QString("Hotkey: F5"));
    }

    void updateAnswerShownOnce()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::chinese);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, "/nonexistent/MenuBarIcon.png");
        mb.showUpdateAnswer(Updater::Answer::fromPackageManager);
        QPointer<QMessageBox> box = mb.updateAnswerBox();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), L::Prefs::updatesFromPackageManager());
        QVERIFY(box->text().contains(u"软件包管理器"));
        mb.showUpdateAnswer(Updater::Answer::fromPackageManager);
        QCOMPARE(mb.updateAnswerBox(), box.data());  // the same window, not a second one
        box->close();
        QTRY_VERIFY(!box);
    }

    void trayImage_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("missing resource gives waveform") << "/nonexistent/MenuBarIcon.png" << true;
        QTest::newRow("bundle image") << QString(ORLUNE_SOURCE_DIR "/resources/MenuBarIcon.png") << false;
        QTest::newRow("damaged image gives waveform") << "damaged" << true;
    }
    void trayImage()
    {
        QFETCH(QString, resource);
        QFETCH(bool, fallback);
        TestEnv env;
        QTemporaryFile damaged(QDir::tempPath() + "/XXXXXX-MenuBarIcon.png");
        if (resource == "damaged") {
            QVERIFY(damaged.open());
            damaged.write("\x89PNG\r\n\x1a\n but no image follows");
            damaged.close();
            resource = damaged.fileName();
        }
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        mb.setup(&pm, resource);
        QCOMPARE(mb.usesFallbackIcon(), fallback);
        QVERIFY(!mb.statusItem()->icon().isNull());
    }

    void actionsRunTheirCallbacks()
    {
        TestEnv env;
        env.settings().setAppLanguage(AppLanguage::english);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        MenuBarManager mb(sys);
        int dashboard = 0, updates = 0, overlay = 0, size = 0;
        connect(&mb, &MenuBarManager::showDashboardRequested, [&dashboard]() { ++dashboard; });
        connect(&mb, &MenuBarManager::checkForUpdatesRequested, [&updates]() { ++updates; });
        connect(&mb, &MenuBarManager::showOverlayTestRequested, [&overlay]() { ++overlay; });
        connect(&mb, &MenuBarManager::showSizeDebugRequested, [&size]() { ++size; });
        mb.setup(&pm);
        const QList<QAction*> actions = mb.menu()->actions();
        actions[3]->trigger();
        actions[4]->trigger();
        actions[6]->trigger();
        sys.microphoneAnswer = true;
        actions[7]->trigger();
        mb.showOverlayTestWindow();
        mb.showSizeDebugWindow();
        QCOMPARE(dashboard, 1);
        QCOMPARE(updates, 1);
        QCOMPARE(overlay, 1);
        QCOMPARE(size, 1);
        QCOMPARE(sys.openedPanes, QStringList{PermissionManager::kAccessibilitySettingsUrl});
        QCOMPARE(sys.microphoneRequests, 1);
        QTRY_VERIFY_WITH_TIMEOUT(pm.isMicrophoneGranted(), 1000);
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
