// What the screen shows through the real binary, in its real size: memo cards whole, read back
// from the laid-out page and from the screen's pixels; a dashboard that opens where it was left,
// launch after launch; a first start without a server, and the sign-in address shown whole.
//
// About a minute and a half on a quiet machine, longer on a loaded one: twenty-odd rows, each of
// which starts the application and opens its windows (in both languages, across switches of the
// desktop's look, launch after launch), and what is judged is read from the X server's pixels
// once each window has been drawn.
#include "AppProcess.h"
#include "E2eDesktop.h"
#include "E2eTestCase.h"

#include "account/AppConfig.h"
#include "records/PersistenceController.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"
#include "ui/dashboard/components/DS.h"

#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QImage>
#include <QScreen>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {
const QString kDeviceId = QStringLiteral("E2E-DEVICE");

QStringList englishSentences(int count)
{
    const QStringList all{"Call the venue about Saturday's booking.",
                          "Pick up the printed agendas from the shop.",
                          "Ask Jenny which projector we are using.",
                          "Bring the spare HDMI cable and the adapter.",
                          "Check the parking passes for the guests.",
                          "Reply to the caterer's quote before noon.",
                          "Confirm the guest list by Thursday evening.",
                          "Pay the deposit and keep the receipt.",
                          "Water the plants on the balcony.",
                          "Call the plumber about the kitchen tap before Friday."};
    return all.mid(all.size() - count);
}

QStringList chineseSentences(int count)
{
    const QStringList all{"第一，周五前把季度报告发给财务部门。",   "第二，约设计团队讨论新版首页的改版方案。",
                          "第三，给客户回邮件确认下周的交付时间。", "第四，整理会议纪要并发给所有参会的同事。",
                          "第五，预订下周去上海出差的高铁票。",     "第六，检查服务器的备份是否每天正常运行。",
                          "第七，周末去超市买牛奶、鸡蛋和面包。",   "第八，给阳台上的花浇水。",
                          "第九，把借来的书还给图书馆。",           "第十，周五之前打电话给水管工修厨房的水龙头。"};
    return all.mid(all.size() - count);
}

// The lines a text needs at a width in the memo card's font, measured apart from the
// application: each line's height as drawn.
QList<qreal> linesAt(const QString& text, int width)
{
    QString flat = text;
    flat.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flat, DS::Typography::body());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<qreal> heights;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        heights << line.ascent() + line.descent();
    }
    layout.endLayout();
    return heights;
}

// Whether a band of the screen holds ink: pixels far from the colour at its left edge.
bool hasInk(const QImage& screen, const QRect& band)
{
    const QColor ground = screen.pixelColor(band.left(), band.center().y());
    int ink = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue()) > 150)
                ++ink;
        }
    return ink >= 3;
}

// The frame's top-left corner of a window (title bar included) and its content's place.
struct Placement {
    QPoint frame;
    QRect content;
};
Placement placementOf(const QString& window)
{
    // xwininfo's absolute corner is the content's; the manager's frame lies around it.
    QMap<QString, int> g;
    for (const QString& line : E2eSession::outputOf("xwininfo", {"-id", window}).split(u'\n'))
        if (line.contains(u':'))
            g[line.section(u':', 0, 0).trimmed()] = line.section(u':', 1).trimmed().toInt();
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents =
        E2eSession::outputOf("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).section(u'=', 1).split(u',');
    const int left = extents.size() == 4 ? extents.at(0).trimmed().toInt() : 0;
    const int top = extents.size() == 4 ? extents.at(2).trimmed().toInt() : 0;
    const QRect content(g.value("Absolute upper-left X"), g.value("Absolute upper-left Y"), g.value("Width"),
                        g.value("Height"));
    return {content.topLeft() - QPoint(left, top), content};
}

// The screen as the X server holds it, kept under ORLUNE_SHOT_DIR when it is set.
QImage grabScreen(const QString& name)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty()) {
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z]+"), "-");
        screen.save(dir + QStringLiteral("/%1-%2.png").arg(name, tag));
    }
    return screen;
}

QString dashboardWindow()
{
    for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
        if (w.geometry.size() == QSize(1000, 700))
            return w.id;
    return {};
}

// The dashboard page's own colour on the screen: the one most of the window's content shows.
QColor pageColourOf(const QString& window)
{
    const QRect content = placementOf(window).content;
    const QImage shot = grabScreen(QStringLiteral("look")).copy(content);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            ++counts[shot.pixel(x, y)];
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    return QColor(most);
}

// The best contrast any pixel of `box` on the screen has against `face`: the text as drawn.
qreal inkContrast(const QImage& screen, const QRect& box, const QColor& face)
{
    qreal best = 1;
    const QRect inside = box.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, DS::contrastRatio(screen.pixelColor(x, y), face));
    return best;
}

// A program holding the clipboard that answers each format late, as the copy of a slow program.
struct SlowClipboardOwner {
    QProcess process;
    explicit SlowClipboardOwner(const QStringList& args)
    {
        process.start(QStringLiteral(ORLUNE_CLIPBOARD_OWNER), args);
    }
    bool ready()
    {
        return process.waitForStarted() && process.waitForReadyRead(E2eDesktop::kPeerShownMs) &&
               process.readLine().trimmed() == "ready";
    }
    ~SlowClipboardOwner()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};
}  // namespace

class TestE2EScreen : public E2eTestCase {
    Q_OBJECT

private:
    void addMemos(const QStringList& texts)
    {
        session->env().defaults().set("orlune_device_id", kDeviceId);
        PersistenceController store(session->env().dataHome() + "/Quorvin/DashboardModel.sqlite", nullptr);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < texts.size(); ++i) {
            UsageRecord r;
            r.id = QUuid::createUuid();
            r.content = texts.at(i);
            r.category = QStringLiteral("memo");
            r.sourceApp = QStringLiteral("Unknown");
            r.sourceAppBundleId = QLatin1String("");
            // Minutes apart: each card's date is its own.
            r.timestamp = now.addSecs(-120 * (i + 1));
            m_dates[r.content] = r.timestamp.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
            r.deviceId = kDeviceId;
            store.insert(r);
        }
        QVERIFY(store.save());
    }

    // The dashboard opened from the tray: its window once the X server shows it, none where it
    // did not open.
    QString openDashboardWindow()
    {
        session->openDashboard();
        QString window;
        if (!QTest::currentTestFailed())
            (void)QTest::qWaitFor([&window] { return !(window = dashboardWindow()).isEmpty(); },
                                  E2eSession::kPageTimeoutMs);
        return window;
    }

    // The dashboard opened in the desktop's light look; setDark(true) switches the desktop to
    // its dark look, setDark(false) back (false where that failed): the open page follows both
    // times and the log says `logged`. Screenshots "<shots>-dark" and "<shots>-light-again".
    void dashboardFollowsTheLook(const std::function<bool(bool dark)>& setDark, const char* logged,
                                 const QString& shots)
    {
        QVERIFY(setDark(false));
        session->startApp();
        const QString window = openDashboardWindow();
        QVERIFY(!window.isEmpty());
        const auto isDark = [&window] { return pageColourOf(window).lightnessF() < 0.5; };
        const int timeout = 3 * E2eSession::kPageTimeoutMs;
        QVERIFY2(!isDark(), qPrintable(pageColourOf(window).name()));
        QVERIFY(setDark(true));
        QTRY_VERIFY_WITH_TIMEOUT(isDark(), timeout);
        QVERIFY(session->appLog().contains(logged));
        const QColor dark = pageColourOf(window);
        grabScreen(shots + QStringLiteral("-dark"));
        QVERIFY(setDark(false));
        QTRY_VERIFY_WITH_TIMEOUT(!isDark(), timeout);
        qInfo().noquote() << "page colour dark" << dark.name() << "then light" << pageColourOf(window).name();
        grabScreen(shots + QStringLiteral("-light-again"));
        session->quitApp();
    }

    // The route's desktop named to the application, before it starts.
    void useLookRoute(const QString& route)
    {
        if (route == QLatin1String("kde")) {
            session->appEnv.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
            session->appEnv.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        } else {
            session->appEnv.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        }
    }

    // The desktop's look switched the route's way: the portal's colour scheme through dconf, or
    // KDE's colour scheme in kdeglobals, announced as KDE's settings announce it.
    bool switchLook(const QString& route, bool dark)
    {
        if (route != QLatin1String("kde"))
            return E2eSession::run(
                "gsettings", {"set", "org.gnome.desktop.interface", "color-scheme", dark ? "prefer-dark" : "default"});
        QFile f(session->env().configHome() + QStringLiteral("/kdeglobals"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("[General]\nColorScheme=Test\n\n[Colors:Window]\nBackgroundNormal=");
        f.write(dark ? "49,54,59" : "239,240,241");
        f.write("\nForegroundNormal=35,38,41\n");
        f.close();
        return E2eSession::run(
            "gdbus", {"emit", "--session", "--object-path", "/kdeglobals", "--signal",
                      "org.kde.kconfig.notify.ConfigChanged", "@a{saay} {'Colors:Window': [b'BackgroundNormal']}"});
    }

    // A dashboard page opened from the sidebar, once its log line is there.
    void openPage(NavItem item)
    {
        const qsizetype mark = session->appLog().size();
        QVERIFY2(E2eSession::drive({"press", NavItems::title(item), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY_WITH_TIMEOUT(
            session->appLog().mid(mark).contains("[Dashboard] Page: " + NavItems::rawValue(item).toUtf8()),
            E2eSession::kPageTimeoutMs);
    }

    // A left click at the middle of what is shown under that name.
    static bool clickOn(const QString& name, const QString& role)
    {
        const QRect box = E2eSession::extents(name, role);
        return box.isValid() &&
               E2eSession::run("xdotool", {"mousemove", "--sync", QString::number(box.center().x()),
                                           QString::number(box.center().y())}) &&
               E2eSession::run("xdotool", {"click", "1"});
    }

    QHash<QString, QString> m_dates;  // each memo's date as its card shows it

private Q_SLOTS:
    void memoCardsShowTheirWholeText_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("memos");
        const auto row = [](const char* name, AppLanguage language, const QStringList& memos) {
            QTest::newRow(name) << language << memos;
        };
        row("English, a full row", AppLanguage::english,
            {englishSentences(8).join(u' '), englishSentences(10).join(u' '), englishSentences(3).join(u' ')});
        row("English, one card", AppLanguage::english, {englishSentences(6).join(u' ')});
        row("English, line breaks", AppLanguage::english, {englishSentences(10).join(u'\n')});
        row("Chinese, a full row", AppLanguage::chinese,
            {chineseSentences(8).join(QString()), chineseSentences(10).join(QString()),
             chineseSentences(3).join(QString())});
        row("Chinese, one card", AppLanguage::chinese, {chineseSentences(6).join(QString())});
    }
    // The memo page of the dashboard as the user opens it: every card holds its whole text, down
    // to the last words, in the window's own size. Read from the page's laid-out elements and
    // from the pixels on the screen.
    void memoCardsShowTheirWholeText()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, memos);
        session->env().localization().setCurrentLanguage(language);
        addMemos(memos);
        if (QTest::currentTestFailed())
            return;
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        const qsizetype mark = session->appLog().size();
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::memo), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY_WITH_TIMEOUT(session->appLog().mid(mark).contains("[Dashboard] Page: memo"),
                                 E2eSession::kPageTimeoutMs);
        for (const QString& memo : memos)
            QVERIFY2(E2eSession::drive({"wait", memo, "label"}), qPrintable(E2eSession::namesShown()));

        const QImage screen = grabScreen(QStringLiteral("memo-cards"));
        QVERIFY(!screen.isNull());

        for (const QString& memo : memos) {
            const QRect text = E2eSession::extents(memo, QStringLiteral("label"));
            QVERIFY2(text.isValid(), qPrintable(memo));
            const QList<qreal> lines = linesAt(memo, text.width());
            qreal needed = 0;
            for (qreal h : lines)
                needed += h;
            const QString where = QStringLiteral("%1 lines need %2 px; the text has %3 at %4,%5 (%6 wide)")
                                      .arg(lines.size())
                                      .arg(needed)
                                      .arg(text.height())
                                      .arg(text.x())
                                      .arg(text.y())
                                      .arg(text.width());
            // Tall enough for every line, and inside the window.
            QVERIFY2(text.height() >= std::ceil(needed), qPrintable(where + u'\n' + memo));
            // The last line is drawn: ink in its band, above the card's footer (the date).
            const QRect last(text.x(), text.y() + int(needed - lines.constLast()), text.width(),
                             int(std::ceil(lines.constLast())));
            QVERIFY2(hasInk(screen, last), qPrintable(where + QStringLiteral(": no ink in the last line")));
            // The card's footer, its date, lies below the text.
            const QRect date = E2eSession::extents(m_dates.value(memo), QStringLiteral("label"));
            QVERIFY2(date.isValid() && date.top() >= text.top() + std::ceil(needed),
                     qPrintable(where + QStringLiteral("; the date at %1").arg(date.top())));
            // Nothing below the text but the card's own space and footer: the next band, as
            // tall as the gap the card keeps above its footer, is blank.
            const QRect below(text.x(), text.y() + int(std::ceil(needed)) + 1, text.width(), 6);
            QVERIFY2(!hasInk(screen, below), qPrintable(where + QStringLiteral(": ink below the text")));
        }
    }

    void firstStartWithoutAServer_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("English") << AppLanguage::english;
        QTest::newRow("Chinese") << AppLanguage::chinese;
    }
    // A first start with no product server set: Sign In and Sign Up cannot be pressed, and the
    // step says what to set and that the application must be started again.
    void firstStartWithoutAServer()
    {
        QFETCH(AppLanguage, language);
        session->env().localization().setCurrentLanguage(language);
        session->appEnv.insert(QStringLiteral("ORLUNE_SITE_ORIGIN"), QString());
        session->startNewcomer(QStringLiteral("unused"));
        if (QTest::currentTestFailed())
            return;
        const QString message = L::Account::siteNotConfigured();
        QVERIFY(message.contains("ORLUNE_SITE_ORIGIN") && message.contains("README"));
        QVERIFY2(E2eSession::drive({"wait", message, "label"}), qPrintable(E2eSession::namesShown()));
        const QStringList shown = E2eSession::namesShown().split(u'\n');
        for (const QString& button : {L::Account::login(), L::Account::signUp()})
            QVERIFY2(shown.contains(QStringLiteral("push button\t%1\t(disabled)").arg(button)),
                     qPrintable(shown.join(u'\n')));
        // The way on is the application on this computer.
        QVERIFY2(shown.contains(QStringLiteral("push button\t%1").arg(L::Onboarding::useOnDevice())),
                 qPrintable(shown.join(u'\n')));
        // Every line of the message inside the window.
        const QRect window = E2eSession::extents(QString(), QStringLiteral("frame"));
        const QRect text = E2eSession::extents(message, QStringLiteral("label"));
        QVERIFY(text.isValid());
        if (window.isValid())
            QVERIFY(window.contains(text));
        QVERIFY(!grabScreen(QStringLiteral("onboarding-no-server")).isNull());
        // Pressing them anyway opens nothing.
        QVERIFY(E2eSession::run(
            "xdotool", {"mousemove", "--sync", QString::number(text.center().x()), QString::number(text.top() - 40)}));
        QVERIFY(E2eSession::run("xdotool", {"click", "1"}));
        QVERIFY(!QFile::exists(session->env().dataHome() + QStringLiteral("/browser.asked")));
    }

    void signInAddressShownWhole_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("English") << AppLanguage::english;
        QTest::newRow("Chinese") << AppLanguage::chinese;
    }
    // When no browser opens, the page's address is shown whole for copying: every character of
    // it lies inside its field on the screen.
    void signInAddressShownWhole()
    {
        QFETCH(AppLanguage, language);
        session->env().localization().setCurrentLanguage(language);
        session->startNewcomer(QStringLiteral("unused"), E2eSession::NewcomerBrowser::fails);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Account::login(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        qputenv("ORLUNE_SITE_ORIGIN", session->product().origin().toUtf8());
        const QString address = AppConfig::signInURL();
        qunsetenv("ORLUNE_SITE_ORIGIN");
        QVERIFY(address.startsWith(session->product().origin()));
        const QString name = L::Account::browserUnavailable();
        QVERIFY2(E2eSession::drive({"hastext", name, address, "text"}), qPrintable(E2eSession::namesShown()));
        const QRect field = E2eSession::extents(name, QStringLiteral("text"));
        QVERIFY(field.isValid());
        for (int index : {0, -1}) {
            const QRect box = E2eSession::characterBox(name, index, QStringLiteral("text"));
            QVERIFY2(box.isValid() && field.contains(box),
                     qPrintable(QStringLiteral("character %1 at %2,%3 outside %4,%5 %6x%7")
                                    .arg(index)
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(field.x())
                                    .arg(field.y())
                                    .arg(field.width())
                                    .arg(field.height())));
        }
        QVERIFY(!grabScreen(QStringLiteral("onboarding-address")).isNull());
    }

    // The desktop's look switched while the dashboard is open, through the real desktop portal
    // (xdg-desktop-portal with its GTK backend reading dconf): the dashboard turns dark and back.
    void dashboardFollowsTheDesktopsLookLive()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty() ||
            !QFile::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal")))
            QSKIP("needs xdg-desktop-portal, xdg-desktop-portal-gtk and dconf (scripts/install-deps)");
        session->appEnv.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        dashboardFollowsTheLook(
            [](bool dark) {
                return E2eSession::run("gsettings", {"set", "org.gnome.desktop.interface", "color-scheme",
                                                     dark ? "prefer-dark" : "default"});
            },
            "[Appearance] desktop color-scheme: 1", QStringLiteral("look"));
    }

    // On KDE the colour scheme lives in kdeglobals: switched there and announced the way KDE's
    // settings do (KConfig's ConfigChanged), the open dashboard turns dark, and back.
    void dashboardFollowsKdesColourSchemeLive()
    {
        session->appEnv.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        session->appEnv.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        dashboardFollowsTheLook([this](bool dark) { return switchLook(QStringLiteral("kde"), dark); },
                                "[Appearance] KDE colour scheme: 1", QStringLiteral("kde"));
    }

    void windowsReadAcrossALookSwitch_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("window");
        QTest::addColumn<AppLanguage>("language");
        for (const char* route : {"portal", "kde"})
            for (const char* window : {"result card", "memo sheet", "record detail"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(route, window)))
                    << QString::fromLatin1(route) << QString::fromLatin1(window) << AppLanguage::english;
        QTest::newRow("portal, result card, Chinese") << "portal"
                                                      << "result card" << AppLanguage::chinese;
        QTest::newRow("portal, memo sheet, Chinese") << "portal"
                                                     << "memo sheet" << AppLanguage::chinese;
        QTest::newRow("kde, record detail, Chinese") << "kde"
                                                     << "record detail" << AppLanguage::chinese;
    }
    // A window open while the desktop switches its look, through the portal and the KDE route:
    // a result card, the memo sheet, History's record detail. Its text, read from the screen's
    // pixels against its own face, stays readable after the switch to dark and after the one
    // back, and the face takes each look.
    void windowsReadAcrossALookSwitch()
    {
        QFETCH(QString, route);
        QFETCH(QString, window);
        QFETCH(AppLanguage, language);
        if (route == QLatin1String("portal") &&
            (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty() ||
             !QFile::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal"))))
            QSKIP("needs xdg-desktop-portal, xdg-desktop-portal-gtk and dconf (scripts/install-deps)");
        session->env().localization().setCurrentLanguage(language);
        useLookRoute(route);
        QVERIFY(switchLook(route, false));
        const QString text = language == AppLanguage::chinese ? QStringLiteral("第八，给阳台上的花浇水。")
                                                              : QStringLiteral("Water the plants on the balcony.");
        std::unique_ptr<SlowClipboardOwner> owner;
        if (window == QLatin1String("memo sheet")) {
            addMemos({text});
        } else if (window == QLatin1String("record detail")) {
            session->env().defaults().set("orlune_device_id", kDeviceId);
            PersistenceController store(session->env().dataHome() + "/Quorvin/DashboardModel.sqlite", nullptr);
            UsageRecord r;
            r.id = QUuid::createUuid();
            r.content = text;
            r.category = QStringLiteral("polish");
            r.sourceApp = QStringLiteral("Editor");
            r.sourceAppBundleId = QLatin1String("");
            r.timestamp = QDateTime::currentDateTimeUtc().addSecs(-60);
            r.deviceId = kDeviceId;
            store.insert(r);
            QVERIFY(store.save());
        } else {
            // Every format later than the backup's bound: the card that says so stays until closed.
            session->recognisedText = QStringLiteral("the words dictated over a slow copy");
            owner = std::make_unique<SlowClipboardOwner>(
                QStringList{"--delay-ms", "2000", "UTF8_STRING=copied words", "image/png=PNGBYTES"});
            QVERIFY(owner->ready());
        }
        if (QTest::currentTestFailed())
            return;
        session->startApp();

        // The text and where its own face is shown: beside it, in the same window.
        QString name, role;
        std::function<QPoint(const QRect&)> facePoint;
        if (window == QLatin1String("result card")) {
            session->focusWindow();
            session->dictate();
            name = L::FloatingCard::clipboardPartlyKept();
            role = QStringLiteral("label");
            facePoint = [](const QRect& r) { return QPoint(r.right() + 8, r.center().y()); };
        } else {
            session->openDashboard();
            if (QTest::currentTestFailed())
                return;
            if (window == QLatin1String("memo sheet")) {
                openPage(NavItem::memo);
                QVERIFY2(E2eSession::drive({"wait", text, "label"}), qPrintable(E2eSession::namesShown()));
                QVERIFY(clickOn(text, QStringLiteral("label")));
                name = L::Memo::editNote();
                role = QStringLiteral("text");
                facePoint = [](const QRect& r) { return r.bottomRight() - QPoint(8, 8); };
            } else {
                openPage(NavItem::library);
                QVERIFY2(E2eSession::drive({"wait", text}), qPrintable(E2eSession::namesShown()));
                QVERIFY(clickOn(text, QString()));
                name = L::Library::copyBtn();
                role = QStringLiteral("push button");
                facePoint = [](const QRect& r) { return QPoint(r.left() + 3, r.center().y()); };
            }
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"wait", name, role}), qPrintable(E2eSession::namesShown()));
        const QString tag = QStringLiteral("look-switch-%1-%2").arg(route, window).replace(u' ', u'-');
        struct Reading {
            QColor face;
            qreal ratio = 1;
        };
        // Kept under ORLUNE_SHOT_DIR when `shot` names it.
        const auto read = [&](const QString& shot = QString()) {
            const QRect box = E2eSession::extents(name, role);
            const QImage screen = shot.isEmpty() ? QGuiApplication::primaryScreen()->grabWindow(0).toImage()
                                                 : grabScreen(tag + u'-' + shot);
            Reading r;
            if (!box.isValid())
                return r;
            r.face = screen.pixelColor(facePoint(box));
            r.ratio = inkContrast(screen, box, r.face);
            return r;
        };
        const int timeout = 3 * E2eSession::kPageTimeoutMs;
        const Reading light = read(QStringLiteral("light"));
        QVERIFY2(light.face.lightnessF() >= 0.5 && light.ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 at %2").arg(light.face.name()).arg(light.ratio)));
        // A reading takes a good part of a second (the bus, the whole screen): bounded by the clock.
        const auto readsAs = [&](bool dark) {
            (void)QTest::qWaitFor([&] { return (read().face.lightnessF() < 0.5) == dark; }, timeout);
            // Its text follows its face: readable on it, as before the switch.
            (void)QTest::qWaitFor([&] { return read().ratio >= 4.5; }, E2eSession::kPageTimeoutMs);
            return read(dark ? QStringLiteral("dark") : QStringLiteral("light-again"));
        };
        QVERIFY(switchLook(route, true));
        const Reading dark = readsAs(true);
        QVERIFY2(dark.face.lightnessF() < 0.5 && dark.ratio >= 4.5,
                 qPrintable(QStringLiteral("dark: %1 at %2").arg(dark.face.name()).arg(dark.ratio)));
        QVERIFY(switchLook(route, false));
        const Reading again = readsAs(false);
        QVERIFY2(again.face.lightnessF() >= 0.5 && again.ratio >= 4.5,
                 qPrintable(QStringLiteral("light again: %1 at %2").arg(again.face.name()).arg(again.ratio)));
        qInfo().noquote() << window << "on" << route << ": light" << light.face.name() << light.ratio << "dark"
                          << dark.face.name() << dark.ratio << "light again" << again.face.name() << again.ratio;
        session->quitApp();
    }

    void trayMenuSymbolsReadInBothLooks_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("startDark");
        QTest::addColumn<AppLanguage>("language");
        for (const char* route : {"portal", "kde"})
            for (const bool startDark : {true, false})
                QTest::addRow("%s, %s", route, startDark ? "started dark" : "switched live")
                    << QString::fromLatin1(route) << startDark << AppLanguage::english;
        QTest::newRow("portal, switched live, Chinese") << "portal" << false << AppLanguage::chinese;
    }
    // The tray menu's symbols beside "Open Dashboard" and "Check for Updates…", read from the
    // screen's pixels against the menu's face: 3:1 or more in the light look and in the dark one,
    // whether the application started dark or the desktop switched while it ran.
    void trayMenuSymbolsReadInBothLooks()
    {
        QFETCH(QString, route);
        QFETCH(bool, startDark);
        QFETCH(AppLanguage, language);
        if (route == QLatin1String("portal") &&
            (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty() ||
             !QFile::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal"))))
            QSKIP("needs xdg-desktop-portal, xdg-desktop-portal-gtk and dconf (scripts/install-deps)");
        session->env().localization().setCurrentLanguage(language);
        useLookRoute(route);
        // The portal is asked on the KDE route too: it starts from the light look a row before
        // may have left.
        if (route == QLatin1String("kde") && !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QVERIFY(switchLook(QStringLiteral("portal"), false));
        QVERIFY(switchLook(route, startDark));
        session->startApp();
        // The menu is the window the click adds. Its symbols stand in the column left of the
        // texts: each symbol is a band of rows there that differ from the menu's face (a
        // separator, one or two pixels high, is no symbol); its strongest pixel is read.
        const auto readMenu = [&](const QString& shot) {
            QList<QPair<QColor, qreal>> read;
            QSet<QString> before;
            for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
                before.insert(w.id);
            session->openTrayMenu();
            if (QTest::currentTestFailed())
                return read;
            QRect menu;
            (void)QTest::qWaitFor(
                [&] {
                    for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
                        if (!before.contains(w.id) && w.geometry.height() > 100)
                            menu = w.geometry;
                    return menu.isValid();
                },
                E2eSession::kPageTimeoutMs);
            if (!menu.isValid())
                return read;
            // Drawn once the window is mapped: the face is there when the column's middle is.
            (void)QTest::qWaitFor(
                [&] {
                    const QImage s = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                    return s.pixelColor(menu.center()) == s.pixelColor(menu.right() - 3, menu.center().y());
                },
                E2eSession::kPageTimeoutMs);
            const QImage screen = grabScreen(QStringLiteral("tray-menu-%1-%2").arg(route, shot));
            const QColor face = screen.pixelColor(menu.right() - 3, menu.top() + menu.height() / 2);
            // Fusion's symbol column: the texts begin 28 px in.
            const QRect column(menu.left() + 2, menu.top() + 2, 22, menu.height() - 4);
            int start = -1;
            for (int y = column.top(); y <= column.bottom() + 1; ++y) {
                bool ink = false;
                for (int x = column.left(); x <= column.right() && y <= column.bottom(); ++x)
                    ink = ink || screen.pixelColor(x, y) != face;
                if (ink && start < 0)
                    start = y;
                if (!ink && start >= 0) {
                    if (y - start > 2)
                        read.append(
                            {face, inkContrast(screen, QRect(column.left(), start, column.width(), y - start), face)});
                    start = -1;
                }
            }
            (void)E2eSession::run("xdotool", {"key", "Escape"});
            (void)QTest::qWaitFor(
                [&] {
                    for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
                        if (w.geometry == menu)
                            return false;
                    return true;
                },
                E2eSession::kPageTimeoutMs);
            return read;
        };
        const auto check = [&](const QList<QPair<QColor, qreal>>& read, bool dark) {
            // Open Dashboard, Check for Updates and the two permission rows at least.
            QVERIFY2(read.size() >= 4, qPrintable(QString::number(read.size())));
            for (const auto& [face, ratio] : read) {
                QVERIFY2((face.lightnessF() < 0.5) == dark, qPrintable(face.name()));
                QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(face.name())));
            }
        };
        check(readMenu(startDark ? QStringLiteral("dark") : QStringLiteral("light")), startDark);
        if (QTest::currentTestFailed())
            return;
        const char* logged =
            route == QLatin1String("kde") ? "[Appearance] KDE colour scheme:" : "[Appearance] desktop color-scheme:";
        const qsizetype mark = session->appLog().size();
        QVERIFY(switchLook(route, !startDark));
        QTRY_VERIFY_WITH_TIMEOUT(session->appLog().mid(mark).contains(logged), 3 * E2eSession::kPageTimeoutMs);
        check(readMenu(startDark ? QStringLiteral("light-again") : QStringLiteral("switched-dark")), !startDark);
        session->quitApp();
    }

    // Launch, open the dashboard, quit, four times over: the window opens where it was left,
    // its title bar on the screen, and the record keeps the frame's corner.
    void dashboardStaysWhereItWasLeft()
    {
        QList<QPoint> frames;
        for (int launch = 0; launch < 4; ++launch) {
            session->startApp();
            QString window = openDashboardWindow();
            QVERIFY(!window.isEmpty());
            // Mapped and framed by the window manager.
            QTRY_VERIFY_WITH_TIMEOUT(
                E2eSession::outputOf("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).contains(u'='),
                E2eSession::kPageTimeoutMs);
            if (launch == 1) {
                // Put somewhere else by the user: from here on it opens there.
                QVERIFY(E2eSession::run("xdotool", {"windowmove", "--sync", window, "120", "90"}));
                QTRY_VERIFY_WITH_TIMEOUT(placementOf(window).frame != frames.constLast(), E2eSession::kPageTimeoutMs);
            }
            Placement placed = placementOf(window);
            const QString where =
                QStringLiteral("launch %1: frame at %2,%3").arg(launch).arg(placed.frame.x()).arg(placed.frame.y());
            QVERIFY2(placed.frame.y() >= 0, qPrintable(where));
            if (launch > 1)
                QVERIFY2(placed.frame == frames.constLast(), qPrintable(where));
            frames << placed.frame;
            qInfo().noquote() << where;
            grabScreen(QStringLiteral("dashboard-launch-%1").arg(launch));
            if (launch == 2) {
                // Closed with the manager's close and opened again from the tray: its native
                // window was let go meanwhile, and is framed anew at the same place.
                const qsizetype mark = session->appLog().size();
                QVERIFY(E2eSession::run("xdotool", {"windowactivate", "--sync", window}));
                QVERIFY(E2eSession::run("xdotool", {"key", "--clearmodifiers", "alt+F4"}));
                QTRY_VERIFY_WITH_TIMEOUT(session->appLog().mid(mark).contains("[Dashboard] Pages released"),
                                         E2eSession::kPageTimeoutMs);
                QTRY_VERIFY_WITH_TIMEOUT(dashboardWindow().isEmpty(), E2eSession::kPageTimeoutMs);
                QVERIFY(!(window = openDashboardWindow()).isEmpty());
                QTRY_COMPARE_WITH_TIMEOUT(placementOf(window).frame, placed.frame, E2eSession::kPageTimeoutMs);
            }
            if (launch == 3) {
                // Moved just before the quit: the record keeps the new place.
                QVERIFY(E2eSession::run("xdotool", {"windowmove", "--sync", window, "200", "150"}));
                QTRY_VERIFY_WITH_TIMEOUT(placementOf(window).frame != placed.frame, E2eSession::kPageTimeoutMs);
                placed = placementOf(window);
            }
            session->app()->terminate();
            QVERIFY(session->app()->waitForExit());
            QCOMPARE(session->app()->exitCode(), 0);
            session->env().restart();
            const QVariantMap record = session->env().defaults().object("dashboardWindowFrame").toMap();
            QCOMPARE(QPoint(record.value("x").toInt(), record.value("y").toInt()), placed.frame);
        }
    }
};

QTEST_MAIN(TestE2EScreen)
#include "tst_e2e_screen.moc"
