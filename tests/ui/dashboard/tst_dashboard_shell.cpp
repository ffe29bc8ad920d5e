#include "FakeHttpServer.h"
#include "FakeModelHub.h"
#include "LogRecorder.h"
#include "TestEnv.h"

#include "account/AuthManager.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "core/SharedInstance.h"
#include "permissions/PermissionManager.h"
#include "platform/fake/FakeCompositorMonitor.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/RecordingUrlOpener.h"
#include "core/NotificationCenter.h"
#include "strings/L.h"
#include "speech/WhisperModelManager.h"
#include "ui/dashboard/AccountPage.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/DashboardState.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/PermissionReminderBanner.h"
#include "ui/dashboard/SidebarView.h"
#include "ui/dashboard/UserTierBadge.h"
#include "ui/dashboard/components/AppPickerSheet.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/EmojiPicker.h"
#include "ui/dashboard/components/HotkeyRecorderView.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/components/SignInProblemView.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QBackingStore>
#include <QClipboard>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QAccessible>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QProgressBar>
#include <QToolTip>
#include <QtTest>

#include <optional>

using Auth = SystemPermissions::CaptureAuthorization;
using Tier = QuotaManager::UserTier;

namespace {
ProfileResponse profile(qint64 used, qint64 limit, const QString& plan = "free", bool lifetime = false)
{
    ProfileResponse r;
    r.subscription.plan = plan;
    r.subscription.is_lifetime_vip = lifetime;
    r.usage.used = used;
    r.usage.limit = limit;
    return r;
}

void writeEntry(const QString& dir, const QString& file, const QString& body)
{
    QDir().mkpath(QFileInfo(dir + "/" + file).path());
    QFile f(dir + "/" + file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body.toUtf8());
}

QString app(const QString& name, const QString& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// A style whose item views activate an item on a single click (as KDE's and some others do).
class SingleClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QKeyEvent keyEvent(int key, Qt::KeyboardModifiers mods, quint32 keysym)
{
    return QKeyEvent(QEvent::KeyPress, key, mods, 0, keysym, 0);
}

// A label's colour token against the colour most of its own area shows in the window's grab:
// what lies behind it there (card, page or a selected tile).
qreal labelContrast(QWidget* window, QLabel* label)
{
    const QImage image = window->grab().toImage();
    const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb behind = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(behind))
            behind = it.key();
    auto* ds = qobject_cast<DS::Label*>(label);
    const QColor ink = ds ? DS::color(ds->colorToken()) : label->palette().color(QPalette::WindowText);
    return DS::contrastRatio(ink, QColor(behind));
}
}  // namespace

class TestDashboardShell : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<InMemorySecretStore> secrets;
    std::unique_ptr<RecordingUrlOpener> opener;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<OrluneAPIClient> client;
    std::unique_ptr<QuotaManager> quota;
    std::optional<ScopedShared<SecretStore>> secretsShared;
    std::optional<ScopedShared<UrlOpener>> openerShared;
    std::optional<ScopedShared<AuthManager>> authShared;

    // Every test starts signed in (init); one that needs otherwise makes its own.
    void makeAuth(bool signedIn, const QString& origin = "http://127.0.0.1:9")
    {
        if (signedIn)
            secrets->write("com.brevane.orlune", AuthManager::kTokenKey, "token");
        else
            secrets->remove("com.brevane.orlune", AuthManager::kTokenKey);
        authShared.reset();
        quota.reset();
        client.reset();
        auth = std::make_unique<AuthManager>(*secrets, *opener);
        authShared.emplace(*auth);
        client = std::make_unique<OrluneAPIClient>(*auth, origin);
        quota = std::make_unique<QuotaManager>(*client);
    }
    void signIn()
    {
        auth->openLogin();
        QVERIFY(auth->handleAuthURL(QUrl("orlune://auth?token=abc")));
    }
    // What a test of the whole window stands on: both permissions granted (unless it says
    // otherwise) and the page factories, each test its own.
    struct Shell {
        FakeSystemPermissions sys;
        DashboardPages pages;
        explicit Shell(bool accessibility = true)
        {
            sys.accessibility = accessibility;
            sys.microphone = Auth::authorized;
        }
    };
    DashboardEnvironment environment(Shell& shell, const QString& deviceId = QStringLiteral("ABCDEF12"))
    {
        return {env->defaults(), shell.sys, *auth, *quota, *opener, env->localization(), shell.pages, deviceId};
    }
    // The dashboard of a user past onboarding, over the shell's pages.
    DashboardWindowController& dashboard(Shell& shell)
    {
        env->defaults().set("hasCompletedOnboarding", true);
        DashboardWindowController& c = DashboardWindowController::shared();
        c.setEnvironment(environment(shell));
        return c;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->localization().setCurrentLanguage(AppLanguage::english);
        secrets = std::make_unique<InMemorySecretStore>();
        opener = std::make_unique<RecordingUrlOpener>();
        secretsShared.emplace(*secrets);
        openerShared.emplace(*opener);
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
        DS::setAppearanceOverride(DS::Appearance::light);
        makeAuth(true);
    }
    void cleanup()
    {
        // The window of a test that opened one goes with the test, whatever it checked.
        DashboardWindowController& dashboard = DashboardWindowController::shared();
        dashboard.discardWindowForTesting();
        dashboard.setEnvironment(std::nullopt);
        authShared.reset();
        quota.reset();
        client.reset();
        auth.reset();
        secretsShared.reset();
        openerShared.reset();
        DS::setAppearanceOverride(std::nullopt);
        env.reset();
    }

    void sidebarGating_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("normalPhase");
        QTest::addColumn<QStringList>("usable");
        const QStringList every{"account",  "overview", "incubator", "skills",     "memo",
                                "memoSync", "library",  "aiPolish",  "preferences"};
        // Signed out, the application works on this computer: every page is reachable.
        QTest::newRow("signed out") << false << true << every;
        QTest::newRow("signed in") << true << true << every;
        QTest::newRow("onboarding phase, signed in") << true << false << QStringList{};
    }
    void sidebarGating()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, normalPhase);
        QFETCH(QStringList, usable);
        makeAuth(signedIn);
        DashboardState state(env->defaults());
        SidebarView sidebar(state, normalPhase, "ABCDEF12", *auth, *quota);
        QStringList enabled;
        for (SidebarNavItem* row : sidebar.rows()) {
            if (row->isEnabled())
                enabled << NavItems::rawValue(row->item());
            QCOMPARE(row->text(), NavItems::title(row->item()));  // the accessible name
        }
        QCOMPARE(enabled, usable);
        // A click on a disabled row changes nothing; on an enabled one it selects.
        sidebar.row(NavItem::library)->click();
        QCOMPARE(state.selectedNavItem(), normalPhase ? NavItem::library : NavItem::account);
        QCOMPARE(sidebar.badge()->isVisibleTo(&sidebar), false);  // free tier: no badge either way
        // The quota belongs to an account.
        QCOMPARE(sidebar.quotaBlock()->isVisibleTo(&sidebar), signedIn);
    }

    void sidebarSignOutKeepsThePageAndDebugRow()
    {
        DashboardState state(env->defaults());
        SidebarView sidebar(state, true, "ABCDEF12", *auth, *quota);
        QVERIFY(!sidebar.row(NavItem::debugData));
        state.setDebugModeEnabled(true);
        QVERIFY(sidebar.row(NavItem::debugData));
        QCOMPARE(sidebar.rows().size(), 10);
        sidebar.row(NavItem::library)->click();
        QVERIFY(sidebar.row(NavItem::library)->isSelected());
        // Signing out or in keeps the page: it shows this computer's data either way.
        auth->logout();
        QCOMPARE(state.selectedNavItem(), NavItem::library);
        QVERIFY(sidebar.row(NavItem::debugData)->isEnabled());
        QVERIFY(!sidebar.quotaBlock()->isVisibleTo(&sidebar));
        signIn();
        QCOMPARE(state.selectedNavItem(), NavItem::library);  // signing in selects nothing
        QVERIFY(sidebar.quotaBlock()->isVisibleTo(&sidebar));
    }

    // A new selection eases in over 0.15 s while the old one eases out; at rest nothing runs.
    void sidebarSelectionEases()
    {
        DS::setAppearanceOverride(DS::Appearance::light);
        DashboardState state(env->defaults());
        SidebarView sidebar(state, true, "ABCDEF12", *auth, *quota);
        sidebar.resize(SidebarView::kWidth, 700);
        sidebar.show();
        SidebarNavItem* from = sidebar.row(NavItem::account);
        SidebarNavItem* to = sidebar.row(NavItem::library);
        QVERIFY(!from->selectionTransition()->isRunning());
        QCOMPARE(from->selectionTransition()->value(), 1.0);
        auto background = [](SidebarNavItem* row) { return row->grab().toImage().pixelColor(4, row->height() / 2); };
        const QColor idle = background(to);
        to->click();
        QCOMPARE(state.selectedNavItem(), NavItem::library);
        for (SidebarNavItem* r : {from, to}) {
            QVERIFY(r->selectionTransition()->isRunning());
            QCOMPARE(r->selectionTransition()->animation()->duration(), 150);
        }
        to->selectionTransition()->animation()->setCurrentTime(75);
        from->selectionTransition()->animation()->setCurrentTime(75);
        const QColor half = background(to);
        QVERIFY(half != idle);
        QVERIFY(qAbs(to->selectionTransition()->value() - 0.5) < 0.01);
        to->selectionTransition()->animation()->setCurrentTime(150);
        from->selectionTransition()->animation()->setCurrentTime(150);
        QCOMPARE(background(to), DS::Colors::highlight());
        QCOMPARE(background(from), idle);
        QVERIFY(!to->selectionTransition()->isRunning() && !from->selectionTransition()->isRunning());
        DS::setAppearanceOverride(std::nullopt);
    }

    void sidebarQuotaBlock_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<double>("fill");
        QTest::addColumn<bool>("warning");
        QTest::newRow("unlimited") << qint64(5) << qint64(-1) << "Unlimited" << false << 0.0 << false;
        QTest::newRow("nothing loaded") << qint64(0) << qint64(0) << "0%" << true << 0.0 << false;
        QTest::newRow("cut, not rounded") << qint64(427) << qint64(1000) << "42%" << true << 0.427 << false;
        QTest::newRow("exactly 90 %") << qint64(900) << qint64(1000) << "90%" << true << 0.9 << false;
        QTest::newRow("91 %") << qint64(910) << qint64(1000) << "91%" << true << 0.91 << true;
        QTest::newRow("over the limit") << qint64(1500) << qint64(1000) << "100%" << true << 1.0 << true;
    }
    void sidebarQuotaBlock()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        QFETCH(bool, bar);
        QFETCH(double, fill);
        QFETCH(bool, warning);
        quota->update(profile(used, limit));
        SidebarQuotaBlock block(*quota);
        const QString shown = limit == -1 ? L::Quota::unlimited() : text;
        QCOMPARE(block.valueText(), shown);
        QCOMPARE(block.showsBar(), bar);
        QVERIFY(qAbs(block.fillFraction() - fill) < 1e-9);
        QCOMPARE(block.fillColor(), warning ? DS::Colors::statusWarning() : DS::Colors::text1());
    }

    void planBadge_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("lifetime");
        QTest::addColumn<QString>("text");
        QTest::newRow("free") << "free" << false << "";
        QTest::newRow("pro") << "pro" << false << "PRO";
        QTest::newRow("Pro is not pro") << "Pro" << false << "";
        QTest::newRow("lifetime wins over pro") << "pro" << true << "lifetime";
    }
    void planBadge()
    {
        QFETCH(QString, plan);
        QFETCH(bool, lifetime);
        QFETCH(QString, text);
        quota->update(profile(0, 100, plan, lifetime));
        UserTierBadge badge(quota->userTier());
        QCOMPARE(badge.text(), text == "lifetime" ? L::Account::lifetimeVipBadge() : text);
        QCOMPARE(badge.isHidden(), text.isEmpty());
        QCOMPARE(badge.sizeHint().isEmpty(), text.isEmpty());
        if (lifetime) {
            badge.show();
            QVERIFY(badge.isAnimating());
            QCOMPARE(badge.animationPhase(), 0.0);
        }
    }

    void bannerMessage_data()
    {
        QTest::addColumn<bool>("ax");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<QString>("message");
        const QString prefix = L::Banner::permissionMissing() + ": ";
        QTest::newRow("both") << false << false << prefix + L::Prefs::accessibility() + "、" + L::Prefs::microphone();
        QTest::newRow("mic only") << true << false << prefix + L::Prefs::microphone();
        QTest::newRow("none: prefix only") << true << true << prefix;
    }
    void bannerMessage()
    {
        QFETCH(bool, ax);
        QFETCH(bool, mic);
        QFETCH(QString, message);
        PermissionReminderBanner banner(ax, mic, {}, {}, {});
        QCOMPARE(banner.message(), message);
        QCOMPARE(banner.accessibilityButton()->isVisibleTo(&banner), !ax);
        QCOMPARE(banner.microphoneButton()->isVisibleTo(&banner), !mic);
        QCOMPARE(banner.dismissButton()->accessibleName(), L::Common::close());
    }

    // The root view: banner only when something is missing, polling until both are granted,
    // then the banner goes and "permissionsDidChange" is posted once.
    void rootViewBannerAndPolling()
    {
        Shell shell(false);
        env->defaults().set("dashboard.isOnboardingComplete", true);
        DashboardView view(environment(shell, "ABCDEF1234"));
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        view.resize(1000, 700);
        view.show();
        QVERIFY(view.isBannerShown());
        QVERIFY(view.banner());
        // It slides in from the top edge with a fade over 0.3 s.
        auto* slot = view.findChild<RevealSlot*>(QStringLiteral("permissionBannerSlot"));
        QVERIFY(slot);
        QVERIFY(slot->transition()->isRunning());
        QCOMPARE(slot->transition()->animation()->duration(), Motion::kRevealMs);
        const int full = view.banner()->sizeHint().height();
        slot->transition()->animation()->setCurrentTime(Motion::kRevealMs / 2);
        QVERIFY(qAbs(slot->sizeHint().height() - full / 2) <= 1);
        QVERIFY(view.banner()->y() < 0);
        QVERIFY(slot->graphicsEffect());
        slot->transition()->animation()->setCurrentTime(Motion::kRevealMs);
        QCOMPARE(slot->sizeHint().height(), full);
        QCOMPARE(view.banner()->y(), 0);
        QVERIFY(!slot->graphicsEffect());
        QCOMPARE(view.banner()->message(), L::Banner::permissionMissing() + ": " + L::Prefs::accessibility());
        QVERIFY(view.permissionManager().isPolling());
        QCOMPARE(view.sidebar()->findChild<QLabel*>("deviceId")->text(), QString("ABCDEF12"));

        view.banner()->accessibilityButton()->click();
        QCOMPARE(shell.sys.accessibilityPrompts, 1);
        shell.sys.accessibility = true;
        QTRY_VERIFY_WITH_TIMEOUT(!view.isBannerShown(), PermissionManager::kPollIntervalMs * 3);
        QVERIFY(!slot->transition()->target());  // sliding away, then gone
        QTRY_VERIFY(!view.banner());
        int changes = 0;
        for (const auto& call : posted)
            changes += call.first().toString() == NotificationName::permissionsDidChange;
        QCOMPARE(changes, 1);
        view.hide();
        QVERIFY(!view.permissionManager().isPolling());
    }

    void rootViewPagesAndLanguage()
    {
        Shell shell;
        int built = 0;
        shell.pages.setFactory(NavItem::library, [&built](DashboardPageContext&) {
            ++built;
            auto* w = new QWidget;
            w->setObjectName("libraryPage");
            return w;
        });
        DashboardView view(environment(shell, "ABCDEF1234"));
        view.show();
        QVERIFY(!view.isBannerShown());  // both granted: no banner, no polling
        QVERIFY(!view.permissionManager().isPolling());
        QVERIFY(qobject_cast<AccountPage*>(view.currentPage()));
        // Every item is selectable and shows its page (a plain one where none is registered).
        for (NavItem item : NavItems::allCases()) {
            view.state().setSelectedNavItem(item);
            QVERIFY(view.currentPage());
            if (item == NavItem::library)
                QCOMPARE(view.currentPage()->objectName(), QString("libraryPage"));
            else if (item != NavItem::account)
                QCOMPARE(qobject_cast<NotBuiltYetPage*>(view.currentPage())->item(), item);
        }
        view.state().setSelectedNavItem(NavItem::library);
        const int before = built;
        // A pointer, not an address: the new sidebar may be allocated where the old one was.
        QPointer<SidebarView> oldSidebar = view.sidebar();
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(built, before + 1);  // the page is built anew in the new language
        QVERIFY(!oldSidebar);
        QVERIFY(view.sidebar());
        QCOMPARE(view.state().selectedNavItem(), NavItem::library);
        QCOMPARE(view.sidebar()->row(NavItem::library)->text(), L::Nav::library());
    }

    void accountPageLayouts()
    {
        makeAuth(false);
        AccountPage page(*auth, *quota, *opener, "ABCDEF1234567");
        QVERIFY(!page.showsSignedInLayout());
        QVERIFY(page.findChild<QWidget*>("loggedOutView"));
        signIn();
        QTRY_VERIFY(page.findChild<QWidget*>("loggedInView"));
        QCOMPARE(page.findChild<QLabel*>("deviceId")->text(), QString("ABCDEF12"));
        quota->update(profile(50, -1, "pro"));
        QTRY_VERIFY(page.findChild<QLabel*>("formattedUsed") &&
                    page.findChild<QLabel*>("formattedUsed")->text() == quota->formattedUsed());
        QVERIFY(!page.findChild<QWidget*>("quotaBar"));  // unlimited: no bar
        QVERIFY(!page.findChild<QLabel*>("subscriptionDetail"));  // pro without a period end
        ProfileResponse lifetime = profile(10, 100, "pro", true);
        quota->update(lifetime);
        QTRY_VERIFY(page.findChild<QLabel*>("activatedLabel"));
        QCOMPARE(page.findChild<QLabel*>("subscriptionDetail")->text(), L::Account::permanent());
        QVERIFY(page.findChild<QWidget*>("quotaBar"));
        auth->logout();
        QTRY_VERIFY(page.findChild<QWidget*>("loggedOutView"));
        QCOMPARE(quota->usedCharacters(), qint64(10));  // kept for the next sign-in
    }

    // Small text that tells the user something reads at 4.5:1 (WCAG AA) in both looks, and the
    // design's emphasis holds: primary text strongest, then secondary, then faint.
    void informationTextReadableInBothLooks_data()
    {
        QTest::addColumn<DS::Appearance>("look");
        QTest::addColumn<QString>("what");
        for (DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark})
            for (const char* what : {"reset date", "device id", "click to change"})
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(look == DS::Appearance::light ? "light" : "dark",
                                                                      QString::fromLatin1(what))))
                    << look << QString::fromLatin1(what);
    }
    void informationTextReadableInBothLooks()
    {
        QFETCH(DS::Appearance, look);
        QFETCH(QString, what);
        DS::setAppearanceOverride(look);
        for (DS::Color ground : {DS::Color::bg1, DS::Color::bg2, DS::Color::highlight}) {
            const QColor g = DS::color(ground);
            const qreal primary = DS::contrastRatio(DS::color(DS::Color::text1), g);
            const qreal secondary = DS::contrastRatio(DS::color(DS::Color::text2), g);
            const qreal faint = DS::contrastRatio(DS::color(DS::Color::text3), g);
            QVERIFY2(primary > secondary && secondary > faint,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(primary).arg(secondary).arg(faint)));
        }
        std::unique_ptr<QWidget> window;
        QLabel* label = nullptr;
        if (what == u"click to change") {
            FakeSystemPermissions sys;
            PermissionManager pm(sys);
            auto* onboarding = new OnboardingWindow(&pm, env->settings(), *auth, 1, [] {});
            window.reset(onboarding);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_VERIFY((label = window->findChild<QLabel*>(QStringLiteral("hotkeyHint"))));
            QCOMPARE(label->text(), L::Onboarding::hotkeyHint());
        } else {
            ProfileResponse reply = profile(50, 100, "free");
            reply.usage.reset_at = QDateTime::currentDateTimeUtc().addDays(14).toString(Qt::ISODate);
            quota->update(reply);
            auto* page = new AccountPage(*auth, *quota, *opener, "ABCDEF1234567");
            window.reset(page);
            window->resize(760, 700);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            const QString name = what == u"reset date" ? QStringLiteral("resetTime") : QStringLiteral("deviceId");
            QTRY_VERIFY((label = window->findChild<QLabel*>(name)) && label->isVisible());
        }
        QCoreApplication::processEvents();
        const qreal ratio = labelContrast(window.get(), label);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("\"%1\": %2:1").arg(label->text()).arg(ratio, 0, 'f', 2)));
        DS::setAppearanceOverride(DS::Appearance::light);
    }

    void accountPageRebuildsOncePerReply()
    {
        AccountPage page(*auth, *quota, *opener, "ABCDEF1234567");
        const auto views = [&page] { return page.findChildren<QWidget*>("loggedInView").size(); };
        QTRY_COMPARE(views(), 1);
        // Every value of the reply differs: the replaced view waits for its deletion, one of it.
        ProfileResponse reply = profile(70, 700, "pro", true);
        reply.usage.reset_at = "2026-02-01T00:00:00Z";
        reply.subscription.current_period_end = QString("2026-03-01T00:00:00Z");
        quota->update(reply);
        QCOMPARE(views(), 2);
        QTRY_COMPARE(views(), 1);
        QCOMPARE(page.findChild<QLabel*>("formattedUsed")->text(), quota->formattedUsed());
        quota->update(reply);  // nothing new: nothing rebuilt
        QCOMPARE(views(), 1);
    }

    // Upgrade opens the configured pricing page through the opener the page was given; with
    // none configured nothing opens.
    void upgradeOpensThePricingPage_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("configured") << QByteArray("https://site.example/pricing");
        QTest::newRow("not configured") << QByteArray();
    }
    void upgradeOpensThePricingPage()
    {
        QFETCH(QByteArray, address);
        qputenv("ORLUNE_PRICING_URL", address);
        quota->update(profile(10, 100, "free"));
        AccountPage page(*auth, *quota, *opener, "ABCDEF1234567");
        DSButton* upgrade = nullptr;
        QTRY_VERIFY((upgrade = [&page]() -> DSButton* {
            for (DSButton* b : page.findChildren<DSButton*>())
                if (b->text() == L::Account::upgradePro())
                    return b;
            return nullptr;
        }()));
        upgrade->click();
        qunsetenv("ORLUNE_PRICING_URL");
        QCOMPARE(opener->opened, address.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(QString::fromUtf8(address))});
    }

    // The sidebar and the page both want a fresh quota when the dashboard opens: one request.
    void openingAsksForTheQuotaOnce()
    {
        FakeHttpServer server;
        QVERIFY(server.start() != 0);
        server.on("GET", "/api/v1/user/profile",
                  FakeResponse::json(QJsonObject{
                      {"subscription", QJsonObject{{"plan", "pro"}, {"is_lifetime_vip", false}}},
                      {"usage", QJsonObject{{"used", 40}, {"limit", 100}, {"reset_at", "2026-01-31T16:00:00Z"}}}}));
        makeAuth(true, server.origin());
        Shell shell;
        env->defaults().set("hasCompletedOnboarding", true);
        DashboardWindowController& c = dashboard(shell);
        c.show();
        DashboardView* view = c.dashboardView();
        view->state().setSelectedNavItem(NavItem::account);
        QTRY_COMPARE(server.countTo("/api/v1/user/profile"), 1);
        QTRY_VERIFY(!quota->isRefreshing());
        QCOMPARE(quota->usedCharacters(), qint64(40));
        c.hide();
        QTRY_VERIFY(!view->hasContent());
        c.show();  // the account page again, with the sidebar
        QVERIFY(quota->isRefreshing());
        QTRY_VERIFY(!quota->isRefreshing());
        QCOMPARE(server.countTo("/api/v1/user/profile"), 2);
        c.hide();
    }

    void accountPageSaysTheModeWithNoAccount_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("a product server set, English") << true << AppLanguage::english;
        QTest::newRow("a product server set, Chinese") << true << AppLanguage::chinese;
        QTest::newRow("no product server, English") << false << AppLanguage::english;
        QTest::newRow("no product server, Chinese") << false << AppLanguage::chinese;
    }
    // Signed out, the page says that this is the application on this computer with no account
    // and what that means, and offers Sign In only where a product server is set.
    void accountPageSaysTheModeWithNoAccount()
    {
        QFETCH(bool, server);
        QFETCH(AppLanguage, language);
        if (!server)
            qunsetenv("ORLUNE_SITE_ORIGIN");
        env->localization().setCurrentLanguage(language);
        makeAuth(false);
        AccountPage page(*auth, *quota, *opener, "ABCDEF1234567");
        // The dashboard's page slot at the window's first size.
        page.resize(DashboardWindowController::kWidth - SidebarView::kWidth, DashboardWindowController::kHeight);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* mode = page.findChild<QLabel*>("modeTitle");
        QVERIFY(mode);
        QCOMPARE(mode->text(), L::Account::modeLocalTitle());
        auto* desc = page.findChild<QLabel*>("modeDescription");
        QVERIFY(desc);
        QCOMPARE(desc->text(), L::Onboarding::useOnDeviceDesc());
        QVERIFY(desc->height() >= desc->heightForWidth(desc->width()));
        auto* column = page.findChild<QWidget*>("signInButtons");
        QVERIFY(column);
        QStringList offered;
        for (QAbstractButton* b : column->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            offered << b->text();
        const QStringList expected = server ? QStringList{L::Account::login(), L::Account::signUp()} : QStringList();
        QCOMPARE(offered, expected);
        // No quota or plan without an account.
        QVERIFY(!page.findChild<QWidget*>("quotaInfo"));
        QVERIFY(!page.findChild<QWidget*>("subscriptionInfo"));
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            for (DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
                DS::setAppearanceOverride(look);
                QCoreApplication::processEvents();
                page.grab().save(dir + QStringLiteral("/account-no-account-%1-%2-%3.png")
                                           .arg(server ? "server" : "noserver",
                                                language == AppLanguage::chinese ? "zh" : "en",
                                                look == DS::Appearance::dark ? "dark" : "light"));
            }
    }

    void accountSignInPairAndActivatedCapsule_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("buttonWidth");
        QTest::newRow("room for the pair") << 900 << 280;
        QTest::newRow("a narrow page") << 300 << 300 - 2 * 24;
    }
    // Signed out, Sign In and Sign Up are a pair of full buttons 280 x 40, centred (narrower only
    // where the page is); signed in for life, "Activated" is the pill buttons' capsule, centred
    // in its row, not a slab stretched to the row.
    void accountSignInPairAndActivatedCapsule()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, buttonWidth);
        makeAuth(false);
        AccountPage page(*auth, *quota, *opener, "ABCDEF1234567");
        page.resize(pageWidth, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* column = page.findChild<QWidget*>("signInButtons");
        QVERIFY(column);
        const QList<QAbstractButton*> buttons = column->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(buttons.size(), 2);
        for (QAbstractButton* b : buttons)
            QCOMPARE(b->size(), QSize(buttonWidth, 40));
        auto* view = page.findChild<QWidget*>("loggedOutView");
        const QPoint centre = column->mapTo(view, column->rect().center());
        QVERIFY2(qAbs(centre.x() - view->rect().center().x()) <= 1, qPrintable(QString::number(centre.x())));

        signIn();
        quota->update(profile(10, 100, "pro", true));
        QLabel* activated = nullptr;
        QTRY_VERIFY((activated = page.findChild<QLabel*>("activatedLabel")));
        QTRY_VERIFY(activated->isVisible());
        DSButton pill(L::Account::activated(), DSButton::Style::pill);
        QCOMPARE(activated->size(), pill.sizeHint());
        QWidget* row = activated->parentWidget();
        QVERIFY(row->height() > activated->height());
        QVERIFY(qAbs(activated->geometry().center().y() - row->rect().center().y()) <= 1);
    }

    // The dotted focus frame is for a focus the keyboard moved: the window's first focus and a
    // click draw none, Tab does.
    void sidebarFocusFrameOnlyFromTheKeyboard()
    {
        DashboardState state(env->defaults());
        state.setSelectedNavItem(NavItem::overview);
        SidebarView sidebar(state, true, "ABCDEF12", *auth, *quota);
        sidebar.resize(sidebar.sizeHint().width(), 700);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        SidebarNavItem* row = sidebar.row(NavItem::memo);
        const QImage plain = row->grab().toImage();
        row->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(row->hasFocus());
        QCOMPARE(row->grab().toImage(), plain);
        sidebar.row(NavItem::skills)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(sidebar.row(NavItem::skills), Qt::Key_Tab);
        QTRY_VERIFY(row->hasFocus());
        QVERIFY(row->grab().toImage() != plain);
    }

    // A click on a switch leaves no dotted box behind, even after Tab was used once in the
    // window; Tab onto it draws one.
    void switchFocusFrameOnlyFromTheKeyboard()
    {
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* toggle = new MinimalSwitch(&window);
        toggle->setCheckable(true);
        toggle->resize(toggle->sizeHint());
        toggle->move(0, 40);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QImage plain = toggle->grab().toImage();
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(toggle->hasFocus());
        QVERIFY(toggle->grab().toImage() != plain);
        before->setFocus(Qt::OtherFocusReason);
        // Two clicks: the switch is back as it was, with the focus.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->hasFocus());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->grab().toImage(), plain);
    }

    // The picker opens with the focus in its search field, so typing narrows the list at once;
    // one click on a row chooses it once, also under a style that activates on a single click.
    void appPickerTypesAtOnceAndChoosesOncePerClick()
    {
        QTemporaryDir dir;
        writeEntry(dir.path(), "alpha.desktop", app("Alpha"));
        writeEntry(dir.path(), "beta.desktop", app("Beta"));
        QStringList chosen;
        SingleClickStyle style;
        auto* sheet = new AppPickerSheet([&chosen](const QString& id) { chosen << id; }, nullptr, {dir.path()});
        QPointer<AppPickerSheet> guard(sheet);
        sheet->list()->setStyle(&style);
        QSignalSpy loaded(sheet, &AppPickerSheet::loaded);
        sheet->show();
        QVERIFY(loaded.wait(5000));
        auto* search = sheet->findChild<QLineEdit*>("appSearch");
        QVERIFY(search);
        QCOMPARE(sheet->focusWidget(), search);
        QTest::keyClicks(sheet->focusWidget(), "al");
        QCOMPARE(sheet->searchText(), QString("al"));
        QCOMPARE(sheet->list()->count(), 1);
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                          sheet->list()->visualItemRect(sheet->list()->item(0)).center());
        QCOMPARE(chosen, QStringList{"alpha"});
        QTRY_VERIFY(!guard);
        QCOMPARE(chosen, QStringList{"alpha"});
    }

    // A screen reader finds the recorder as a button named for what it is and the hotkey it
    // holds; while recording, the name says so; its press action starts a recording.
    void recorderSpeaksItsRoleAndState()
    {
        QWidget window;
        auto& recorder = *new HotkeyRecorderView(ModifierFlag::option, 58, &window);  // Option alone
        auto* other = new QLineEdit(&window);
        other->move(0, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&recorder);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), L::Prefs::hotkey() + ": Alt");
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(recorder.isRecording());
        QCOMPARE(iface->text(QAccessible::Name), L::Prefs::hotkey() + ": " + L::Onboarding::hotkeyRecording());
        QVERIFY(!iface->text(QAccessible::Name).contains("Alt"));
        other->setFocus();
        QTRY_VERIFY(!recorder.isRecording());
        QCOMPARE(iface->text(QAccessible::Name), L::Prefs::hotkey() + ": Alt");
    }

    void recorderCapturesThroughTheKeyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("display");  // the text the settings keep
        QTest::addColumn<QString>("shown");  // what the field shows and a screen reader hears
        QTest::newRow("shift+command+K") << int(Qt::Key_K) << int(Qt::ShiftModifier | Qt::MetaModifier) << 0x4bu
                                         << quint64(0x120000) << 40 << QString::fromUtf8("⇧ ⌘ K") << "Shift+Super+K";
        QTest::newRow("control+option+space")
            << int(Qt::Key_Space) << int(Qt::ControlModifier | Qt::AltModifier) << 0x20u << quint64(0xC0000) << 49
            << QString::fromUtf8("⌃ ⌥ Space") << "Ctrl+Alt+Space";
        QTest::newRow("left option alone")
            << int(Qt::Key_Alt) << int(Qt::AltModifier) << 0xffe9u << quint64(0) << 58 << "Option"
            << "Alt";
        QTest::newRow("right option alone") << int(Qt::Key_AltGr) << 0 << 0xfe03u << quint64(0) << 61 << "Option(R)"
                                            << "Right Alt";
        QTest::newRow("right command alone") << int(Qt::Key_Meta) << 0 << 0xffecu << quint64(0) << 54 << "Command(R)"
                                             << "Right Super";
        QTest::newRow("F5 plain") << int(Qt::Key_F5) << 0 << 0xffc2u << quint64(0) << 96 << "F5"
                                  << "F5";
    }
    void recorderCapturesThroughTheKeyTable()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(uint, keysym);
        QFETCH(quint64, flags);
        QFETCH(int, code);
        QFETCH(QString, display);
        QFETCH(QString, shown);
        QList<bool> suppression;
        HotkeyRecorderView::setSuppressionHandler([&suppression](bool on) { suppression << on; });
        QWidget window;
        auto* recorder = new HotkeyRecorderView(ModifierFlag::option, 58, &window);
        QCOMPARE(recorder->shownText(), QString("Alt"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy recorded(recorder, &HotkeyRecorderView::recorded);
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTRY_VERIFY(recorder->isRecording());
        QCOMPARE(recorder->shownText(), QString("..."));
        QCOMPARE(suppression, QList<bool>{true});
        QKeyEvent e = keyEvent(key, Qt::KeyboardModifiers(mods), keysym);
        QApplication::sendEvent(recorder, &e);
        QTRY_COMPARE(recorded.count(), 1);
        QCOMPARE(recorded.first().at(0).toULongLong(), flags);
        QCOMPARE(recorded.first().at(1).toInt(), code);
        QCOMPARE(recorded.first().at(2).toString(), display);
        QCOMPARE(recorder->keyCode(), quint16(code));
        QCOMPARE(recorder->modifiers(), flags);
        QTRY_VERIFY(!recorder->isRecording());
        QCOMPARE(recorder->shownText(), shown);
        QCOMPARE(recorder->accessibleName(), L::Prefs::hotkey() + ": " + shown);
        QTRY_COMPARE(suppression, (QList<bool>{true, false}));
        HotkeyRecorderView::setSuppressionHandler({});
    }

    void recorderRefusesEscapeAndKeepsRecording_data()
    {
        QTest::addColumn<int>("mods");
        QTest::newRow("escape alone") << 0;
        QTest::newRow("shift+escape") << int(Qt::ShiftModifier);
        QTest::newRow("control+option+escape") << int(Qt::ControlModifier | Qt::AltModifier);
    }
    void recorderRefusesEscapeAndKeepsRecording()
    {
        // Escape cancels a dictation: as the hotkey it would end every dictation it starts.
        QFETCH(int, mods);
        QList<bool> suppression;
        HotkeyRecorderView::setSuppressionHandler([&suppression](bool on) { suppression << on; });
        QWidget window;
        auto* recorder = new HotkeyRecorderView(ModifierFlag::option, 58, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy recorded(recorder, &HotkeyRecorderView::recorded);
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTRY_VERIFY(recorder->isRecording());
        QKeyEvent esc = keyEvent(Qt::Key_Escape, Qt::KeyboardModifiers(mods), 0xff1b);
        QApplication::sendEvent(recorder, &esc);
        QTest::qWait(0);
        QVERIFY(recorder->isRecording());
        QVERIFY(recorder->hasFocus());
        QCOMPARE(recorded.count(), 0);
        QCOMPARE(recorder->keyCode(), quint16(58));
        QCOMPARE(recorder->refusalText(), L::Onboarding::hotkeyEscReserved());
        QCOMPARE(recorder->accessibleDescription(), L::Onboarding::hotkeyEscReserved());
        QTRY_COMPARE(QToolTip::text(), L::Onboarding::hotkeyEscReserved());
        QCOMPARE(suppression, QList<bool>{true});
        // The next key is recorded as usual and the word why goes.
        QKeyEvent f5 = keyEvent(Qt::Key_F5, {}, 0xffc2);
        QApplication::sendEvent(recorder, &f5);
        QTRY_COMPARE(recorded.count(), 1);
        QCOMPARE(recorded.first().at(1).toInt(), 96);
        QTRY_VERIFY(!recorder->isRecording());
        QVERIFY(recorder->refusalText().isEmpty());
        QTRY_COMPARE(suppression, (QList<bool>{true, false}));
        HotkeyRecorderView::setSuppressionHandler({});
    }

    void recorderIgnoresCapsLockAndEndsOnFocusLoss()
    {
        QList<bool> suppression;
        HotkeyRecorderView::setSuppressionHandler([&suppression](bool on) { suppression << on; });
        QWidget window;
        auto* recorder = new HotkeyRecorderView(ModifierFlag::option, 58, &window);
        auto* other = new QLineEdit(&window);
        other->move(0, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy recorded(recorder, &HotkeyRecorderView::recorded);
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTRY_VERIFY(recorder->isRecording());
        QKeyEvent caps = keyEvent(Qt::Key_CapsLock, {}, 0xffe5);
        QApplication::sendEvent(recorder, &caps);
        QTest::qWait(0);
        QVERIFY(recorder->isRecording());
        // The window only deactivating ends recording and suppression too.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(recorder, &out);
        QTRY_VERIFY(!recorder->isRecording());
        QCOMPARE(suppression, (QList<bool>{true, false}));
        QCOMPARE(recorded.count(), 0);
        QCOMPARE(recorder->shownText(), QString("Alt"));
        HotkeyRecorderView::setSuppressionHandler({});
    }

    void keyNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("10 has none") << 10 << "Key10";
        QTest::newRow("backslash") << 42 << "\\";
        QTest::newRow("arrow") << 123 << QString::fromUtf8("←");
        QTest::newRow("fwd del") << 117 << "Fwd Del";
        QTest::newRow("127") << 127 << "Key127";
    }
    void keyNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(HotkeyRecorderView::formatHotkey(0, quint16(code)), name);
    }

    void onboardingNamesAWaylandSession_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("X11") << false << AppLanguage::english;
        QTest::newRow("Wayland, English") << true << AppLanguage::english;
        QTest::newRow("Wayland, Chinese") << true << AppLanguage::chinese;
    }
    // The permission step of a Wayland session says, whole and readable on the window, that
    // the keys reach only X11 windows there.
    void onboardingNamesAWaylandSession()
    {
        QFETCH(bool, wayland);
        QFETCH(AppLanguage, language);
        env->localization().setCurrentLanguage(language);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        sys.waylandSession = wayland;
        PermissionManager pm(sys);
        OnboardingWindow window(&pm, env->settings(), *auth, 2, [] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.findChild<Step2PermissionsView*>());
        auto* note = window.findChild<QLabel*>(QStringLiteral("waylandNote"));
        QCOMPARE(bool(note), wayland);
        if (!wayland)
            return;
        QCOMPARE(note->text(), L::Onboarding::permWaylandNote());
        QTRY_VERIFY(note->isVisible());
        // Whole: as tall as its wrapped lines, inside the window, above the buttons.
        QVERIFY2(note->height() >= note->heightForWidth(note->width()),
                 qPrintable(QString("%1 < %2").arg(note->height()).arg(note->heightForWidth(note->width()))));
        const QRect inWindow(note->mapTo(&window, QPoint(0, 0)), note->size());
        QVERIFY(window.rect().contains(inWindow));
        auto* start = window.findChild<Step2PermissionsView*>()->startButton();
        QVERIFY(inWindow.bottom() < start->mapTo(&window, QPoint(0, 0)).y());
        QVERIFY(labelContrast(&window, note) >= 4.5);
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            for (DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
                DS::setAppearanceOverride(look);
                QCoreApplication::processEvents();
                window.grab().save(dir + QStringLiteral("/onboarding-wayland-%1-%2.png")
                                             .arg(language == AppLanguage::chinese ? "zh" : "en",
                                                  look == DS::Appearance::dark ? "dark" : "light"));
            }
    }

    // A compositor that types for us but keeps the keys: the permission step says to bind a key
    // there, whole and readable, in both languages, and says nothing of X11 windows.
    void onboardingNamesTheCompositorBinding_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("English") << AppLanguage::english;
        QTest::newRow("Chinese") << AppLanguage::chinese;
    }
    void onboardingNamesTheCompositorBinding()
    {
        QFETCH(AppLanguage, language);
        env->localization().setCurrentLanguage(language);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        sys.compositorBinding = true;
        PermissionManager pm(sys);
        OnboardingWindow window(&pm, env->settings(), *auth, 2, [] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.findChild<Step2PermissionsView*>());
        QVERIFY(!window.findChild<QLabel*>(QStringLiteral("waylandNote")));
        auto* note = window.findChild<QLabel*>(QStringLiteral("compositorBindingNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), L::Onboarding::permCompositorBindingNote());
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
        const QRect inWindow(note->mapTo(&window, QPoint(0, 0)), note->size());
        QVERIFY(window.rect().contains(inWindow));
        auto* start = window.findChild<Step2PermissionsView*>()->startButton();
        QVERIFY(inWindow.bottom() < start->mapTo(&window, QPoint(0, 0)).y());
        QVERIFY(labelContrast(&window, note) >= 4.5);
    }
    void onboardingWithoutAnAccount_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("English") << AppLanguage::english;
        QTest::newRow("Chinese") << AppLanguage::chinese;
    }
    // With no product server, the first step's way on is the application on this computer, said
    // with what it means; the next step fetches Tiny, chosen to start with, showing its progress
    // and the size left, and stores it as the model; then the hotkey step, whose Back returns here.
    void onboardingWithoutAnAccount()
    {
        QFETCH(AppLanguage, language);
        env->localization().setCurrentLanguage(language);
        qunsetenv("ORLUNE_SITE_ORIGIN");
        makeAuth(false);
        const QString repo = QStringLiteral("testorg/whisper.test");
        FakeModelHub hub(repo);
        hub.files["ggml-tiny.bin"].content = QByteArray(400 * 1024, 'm');
        hub.files["ggml-tiny.bin"].chunkBytes = 4096;  // slow enough to be seen downloading
        qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
        qputenv("ORLUNE_MODEL_REPO", repo.toUtf8());
        env->settings().setWhisperMirrorEndpoint(QStringLiteral("huggingface"));
        QString error;
        const auto catalogue = WhisperModelManager::catalogueFromJson(
            QJsonDocument(QJsonArray{hub.catalogueEntry(QStringLiteral("openai_whisper-tiny"), "ggml-tiny.bin")})
                .toJson(),
            &error);
        QVERIFY2(catalogue, qPrintable(error));
        QTemporaryDir models;
        WhisperModelManager manager(models.path(), *catalogue);
        ScopedShared<WhisperModelManager> managerShared(manager);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        PermissionManager pm(sys);
        OnboardingWindow window(&pm, env->settings(), *auth, 0, [] {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto shot = [&](const QString& name) {
            const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
            if (dir.isEmpty())
                return;
            // The step as it stands, not the still picture of the last one fading out.
            QTRY_VERIFY(!window.stepFade() || !window.stepFade()->transition()->isRunning());
            for (DS::Appearance look : {DS::Appearance::light, DS::Appearance::dark}) {
                DS::setAppearanceOverride(look);
                QCoreApplication::processEvents();
                window.grab().save(dir + QStringLiteral("/onboarding-%1-%2-%3.png")
                                             .arg(name, language == AppLanguage::chinese ? "zh" : "en",
                                                  look == DS::Appearance::dark ? "dark" : "light"));
            }
            DS::setAppearanceOverride(DS::Appearance::light);
        };
        const auto inWindow = [&window](QWidget* w) {
            return window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
        };

        auto* local = window.stepView()->findChild<DSButton*>(QStringLiteral("useWithoutAccount"));
        QVERIFY(local);
        QTRY_VERIFY(local->isVisible());
        QVERIFY(local->isEnabled());
        QCOMPARE(local->text(), L::Onboarding::useOnDevice());
        QCOMPARE(local->style(), DSButton::Style::primary);  // the way on
        auto* means = window.stepView()->findChild<QLabel*>(QStringLiteral("useWithoutAccountDesc"));
        QVERIFY(means && means->isVisible());
        QCOMPARE(means->text(), L::Onboarding::useOnDeviceDesc());
        QVERIFY(means->height() >= means->heightForWidth(means->width()));
        QVERIFY(inWindow(means));
        for (QAbstractButton* b : window.stepView()->findChildren<QAbstractButton*>())
            if (b->text() == L::Account::login() || b->text() == L::Account::signUp())
                QVERIFY(!b->isEnabled());  // no server: the message says why
        shot(QStringLiteral("no-account"));
        local->click();
        QCOMPARE(window.currentStep(), int(OnboardingWindow::kModelStep));

        StepModelView* step = nullptr;
        QTRY_VERIFY((step = qobject_cast<StepModelView*>(window.stepView())));
        QCOMPARE(step->chosenModel(), QStringLiteral("openai_whisper-tiny"));
        const QList<ModelChoiceRow*> rows = step->findChildren<ModelChoiceRow*>();
        QCOMPARE(rows.size(), manager.catalogue().size());
        for (ModelChoiceRow* row : rows) {
            QVERIFY(inWindow(row));
            QVERIFY(!row->accessibleDescription().isEmpty());
        }
        QVERIFY(rows.first()->isChecked());
        QVERIFY(rows.first()->accessibleDescription().contains(L::Onboarding::modelNoteTiny()));
        DSButton* download = nullptr;
        for (DSButton* b : step->findChildren<DSButton*>())
            if (b->text() == L::Whisper::whisperDownload())
                download = b;
        QVERIFY(download && download->isVisible());
        download->click();
        QTRY_VERIFY(step->progressBar()->isVisible());
        const QString leftPrefix = L::Onboarding::modelLeft().section(QStringLiteral("%@"), 0, 0);
        QTRY_VERIFY(step->statusLine()->text().startsWith(leftPrefix) &&
                    step->statusLine()->text().contains(QStringLiteral("kB")));
        shot(QStringLiteral("model-downloading"));
        const QString ready = L::format(L::Onboarding::modelReady(), QStringLiteral("Tiny"));
        QTRY_COMPARE_WITH_TIMEOUT(step->statusLine()->text(), ready, 20000);
        QVERIFY(!step->progressBar()->isVisible());
        QVERIFY(manager.isDownloaded(QStringLiteral("openai_whisper-tiny")));
        QCOMPARE(env->settings().whisperModelId(), QStringLiteral("openai_whisper-tiny"));
        QVERIFY(inWindow(step->statusLine()));
        shot(QStringLiteral("model-ready"));

        const auto press = [&window](const QString& text) {
            for (QAbstractButton* b : window.stepView()->findChildren<QAbstractButton*>())
                if (b->text() == text && b->isVisibleTo(&window)) {
                    b->click();
                    return true;
                }
            return false;
        };
        QVERIFY(press(L::Onboarding::next()));
        QCOMPARE(window.currentStep(), int(OnboardingWindow::kHotkeyStep));
        QTRY_VERIFY(qobject_cast<Step1HotkeyView*>(window.stepView()));
        QVERIFY(press(L::Onboarding::back()));
        QCOMPARE(window.currentStep(), int(OnboardingWindow::kModelStep));
        qunsetenv("ORLUNE_MODEL_HUB_URL");
        qunsetenv("ORLUNE_MODEL_REPO");
    }

    // The model's Cancel stops the download at once and offers it again.
    void onboardingModelDownloadCancelled()
    {
        const QString repo = QStringLiteral("testorg/whisper.test");
        FakeModelHub hub(repo);
        hub.files["ggml-tiny.bin"].content = QByteArray(64 * 1024, 'm');
        hub.files["ggml-tiny.bin"].hang = true;
        qputenv("ORLUNE_MODEL_HUB_URL", hub.server.origin().toUtf8());
        qputenv("ORLUNE_MODEL_REPO", repo.toUtf8());
        env->settings().setWhisperMirrorEndpoint(QStringLiteral("huggingface"));
        QString error;
        const auto catalogue = WhisperModelManager::catalogueFromJson(
            QJsonDocument(QJsonArray{hub.catalogueEntry(QStringLiteral("openai_whisper-tiny"), "ggml-tiny.bin")})
                .toJson(),
            &error);
        QVERIFY(catalogue);
        QTemporaryDir models;
        WhisperModelManager manager(models.path(), *catalogue);
        StepModelView step(
            manager, env->settings(), [] {}, [] {});
        step.resize(480, 520);
        step.show();
        QVERIFY(QTest::qWaitForWindowExposed(&step));
        const auto button = [&step](const QString& text) -> DSButton* {
            for (DSButton* b : step.findChildren<DSButton*>())
                if (b->text() == text && b->isVisible())
                    return b;
            return nullptr;
        };
        QVERIFY(button(L::Whisper::whisperDownload()));
        button(L::Whisper::whisperDownload())->click();
        QTRY_VERIFY(button(L::Whisper::whisperCancelDownload()));
        QVERIFY(!button(L::Onboarding::modelUseFile()));
        button(L::Whisper::whisperCancelDownload())->click();
        QTRY_VERIFY(button(L::Whisper::whisperDownload()));
        QVERIFY(!step.progressBar()->isVisible());
        QCOMPARE(manager.status(QStringLiteral("openai_whisper-tiny")).kind, ModelDownloadStatus::Kind::NotDownloaded);
        qunsetenv("ORLUNE_MODEL_HUB_URL");
        qunsetenv("ORLUNE_MODEL_REPO");
    }

    // "Use a file I have" opens a file dialog; the file chosen is copied into the model's
    // folder, checked and stored as the model.
    void onboardingModelFromAFileTheUserHas()
    {
        QByteArray content(300 * 1024, 'f');
        const QByteArray sha1 = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        const QJsonObject entry{{"id", "openai_whisper-tiny"},
                                {"file", "ggml-tiny.bin"},
                                {"size", double(content.size())},
                                {"sha1", QString::fromLatin1(sha1)}};
        QString error;
        const auto catalogue =
            WhisperModelManager::catalogueFromJson(QJsonDocument(QJsonArray{entry}).toJson(), &error);
        QVERIFY2(catalogue, qPrintable(error));
        QTemporaryDir models, home;
        const QString mine = home.filePath(QStringLiteral("my-tiny.bin"));
        QFile f(mine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        WhisperModelManager manager(models.path(), *catalogue);
        StepModelView step(
            manager, env->settings(), [] {}, [] {});
        step.resize(480, 520);
        step.show();
        QVERIFY(QTest::qWaitForWindowExposed(&step));
        DSButton* useFile = nullptr;
        for (DSButton* b : step.findChildren<DSButton*>())
            if (b->text() == L::Onboarding::modelUseFile())
                useFile = b;
        QVERIFY(useFile && useFile->isVisible());
        useFile->click();
        QTRY_VERIFY(step.fileDialog() && step.fileDialog()->isVisible());
        QCOMPARE(step.fileDialog()->fileMode(), QFileDialog::ExistingFile);
        step.fileDialog()->selectFile(mine);
        QMetaObject::invokeMethod(step.fileDialog(), "accept");
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDownloaded(QStringLiteral("openai_whisper-tiny")), 20000);
        QFile copied(manager.modelFile(QStringLiteral("openai_whisper-tiny")));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), content);
        QTRY_COMPARE(env->settings().whisperModelId(), QStringLiteral("openai_whisper-tiny"));
        QVERIFY(QFileInfo::exists(mine));  // the user's own stays
    }

    void onboardingStepRules()
    {
        makeAuth(false);
        FakeSystemPermissions sys;
        sys.microphone = Auth::authorized;
        PermissionManager pm(sys);
        int completed = 0;
        OnboardingWindow window(&pm, env->settings(), *auth, 0, [&completed]() { ++completed; });
        auto* step0 = qobject_cast<Step0AuthView*>(window.stepView());
        QVERIFY(step0);
        QCOMPARE(step0->state(), Step0AuthView::State::signedOut);
        QVERIFY(!window.findChild<MinimalButton*>());  // no next while signed out
        auto buttonNamed = [&window](const QString& text) -> QAbstractButton* {
            for (QAbstractButton* b : window.stepView()->findChildren<QAbstractButton*>())
                if (b->text() == text && b->isVisibleTo(&window))
                    return b;
            return nullptr;
        };
        buttonNamed(L::Account::login())->click();
        QCOMPARE(opener->opened.size(), 1);
        QTRY_COMPARE(step0->state(), Step0AuthView::State::waiting);
        QTRY_VERIFY(buttonNamed(L::Onboarding::openInBrowser()));
        // Waiting shows the shared spinner at the large size, not a progress bar.
        QPointer<Spinner> spinner = window.stepView()->findChild<Spinner*>(QStringLiteral("waitingSpinner"));
        QVERIFY(spinner);
        QCOMPARE(spinner->width(), Spinner::diameterFor(Spinner::ControlSize::large));
        QVERIFY(!window.stepView()->findChild<QProgressBar*>());
        buttonNamed(L::Onboarding::openInBrowser())->click();
        QCOMPARE(opener->opened.size(), 2);
        QVERIFY(auth->handleAuthURL(QUrl("orlune://auth?token=abc")));
        QCOMPARE(step0->state(), Step0AuthView::State::signedIn);
        QTRY_VERIFY(!spinner || !spinner->isTurning());  // gone with the waiting state
        QCOMPARE(window.currentStep(), 0);  // never advances by itself
        QTRY_VERIFY(buttonNamed(L::Onboarding::next()));
        buttonNamed(L::Onboarding::next())->click();
        QCOMPARE(window.currentStep(), 1);

        // Next without recording keeps the stored hotkey; a recording is saved in order.
        auto* step1 = qobject_cast<Step1HotkeyView*>(window.stepView());
        QTRY_VERIFY(step1);
        // The stored first-run hotkey (Option alone) is shown by its PC name.
        QCOMPARE(step1->recorder()->keyCode(), env->settings().hotkeyKeyCode());
        QCOMPARE(step1->recorder()->shownText(), QString("Alt"));
        buttonNamed(L::Onboarding::next())->click();
        QCOMPARE(window.currentStep(), 2);
        QCOMPARE(env->settings().hotkeyKeyCode(), quint16(58));

        auto* step2 = qobject_cast<Step2PermissionsView*>(window.stepView());
        QTRY_VERIFY(step2);
        QCOMPARE(step2->symbolName(), QString("lock.shield"));
        QVERIFY(step2->microphoneCard()->isGranted());
        QVERIFY(!step2->microphoneCard()->isEnabled());
        QVERIFY(!step2->startButton()->isEnabled());
        step2->accessibilityCard()->click();
        QCOMPARE(sys.accessibilityPrompts, 1);
        sys.accessibility = true;  // granted outside; the step re-reads every second
        QTRY_VERIFY_WITH_TIMEOUT(step2->startButton()->isEnabled(), Step2PermissionsView::kRecheckIntervalMs * 3);
        QCOMPARE(step2->symbolName(), QString("checkmark.shield"));
        step2->startButton()->click();
        QCOMPARE(completed, 1);

        window.setCurrentStep(1);
        QVERIFY(qobject_cast<Step1HotkeyView*>(window.stepView()));
    }

    // Signing in that cannot go on says why on the step and on the account page, and never
    // waits for a page that was not opened.
    void signInProblemsAreShown_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<bool>("handlerFails");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("addressShown");
        QTest::newRow("no server") << QByteArray() << true << false << false << L::Account::siteNotConfigured()
                                   << false;
        QTest::newRow("not an address") << QByteArray("site example") << true << false << false
                                        << L::Account::siteInvalid() << false;
        QTest::newRow("no opener") << QByteArray("https://site.example") << false << false << true
                                   << L::Account::browserUnavailable() << true;
        QTest::newRow("opener without a browser")
            << QByteArray("https://site.example") << true << true << true << L::Account::browserUnavailable() << true;
        QTest::newRow("browser opened") << QByteArray("https://site.example") << true << false << true << QString()
                                        << false;
    }
    void signInNotRestoredIsSaid_data()
    {
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("unreadable") << false << AppLanguage::english;
        QTest::newRow("no answer in time") << true << AppLanguage::english;
        QTest::newRow("no answer in time, Chinese") << true << AppLanguage::chinese;
    }
    // Signed out because the keyring would not give the sign-in back: the account page says so,
    // in the log's words (a keyring that gave no answer in time is not one that refused), and a
    // sign-in clears it.
    void signInNotRestoredIsSaid()
    {
        QFETCH(bool, timesOut);
        QFETCH(AppLanguage, language);
        env->localization().setCurrentLanguage(language);
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
        secrets->write("com.brevane.orlune", AuthManager::kTokenKey, "token");
        if (timesOut)
            secrets->setTimingOut(true);
        else
            secrets->setUnavailable(true);
        std::optional<LogRecorder> recorder(std::in_place);
        auth = std::make_unique<AuthManager>(*secrets, *opener, AuthManager::Restore::whenAsked);
        authShared.emplace(*auth);
        client = std::make_unique<OrluneAPIClient>(*auth, "http://127.0.0.1:9");
        quota = std::make_unique<QuotaManager>(*client);
        auth->restoreLoginState();
        QTRY_VERIFY(auth->isRestored());
        const QStringList logged = recorder->lines();
        recorder.reset();
        const QString said = timesOut ? QStringLiteral("the keyring did not answer in time")
                                      : QStringLiteral("the keyring could not be read");
        QVERIFY2(logged.filter(QStringLiteral("[Auth] ⚠️ Login state not restored: ") + said).size() == 1,
                 qPrintable(logged.join(u'\n')));
        // Nothing that says otherwise.
        QVERIFY2(logged.filter(QStringLiteral("No existing JWT found")).isEmpty(), qPrintable(logged.join(u'\n')));
        AccountPage page(*auth, *quota, *opener, "A1B2C3D4E5");
        page.resize(700, 600);
        page.show();
        QTRY_VERIFY(page.findChild<QWidget*>("loggedOutView"));
        const auto message = [&page]() -> QString {
            for (auto* v : page.findChildren<SignInProblemView*>())
                if (v->isVisibleTo(&page))
                    return v->findChild<QLabel*>("signInProblemMessage")->text();
            return {};
        };
        QTRY_COMPARE(message(), timesOut ? L::Account::signInTimedOut() : L::Account::signInNotRestored());
        QCOMPARE(auth->restoreTimedOut(), timesOut);
        if (language == AppLanguage::english)
            QVERIFY(message().contains(timesOut ? QStringLiteral("did not answer in time")
                                                : QStringLiteral("could not be read")));
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty() && timesOut)
            page.grab().save(
                dir +
                QStringLiteral("/account-keyring-timeout-%1.png").arg(language == AppLanguage::chinese ? "zh" : "en"));
        secrets->setUnavailable(false);
        secrets->setTimingOut(false);
        signIn();
        QVERIFY(!auth->restoreFailed());
        qunsetenv("ORLUNE_SITE_ORIGIN");
    }

    void keyringAnsweringLateRestoresTheSignIn_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("English") << AppLanguage::english;
        QTest::newRow("Chinese") << AppLanguage::chinese;
    }
    // A keyring that has not answered in time but is still asked (its dialog up): the start goes
    // on signed out, the account page says that it waits, and its answer signs the user in.
    void keyringAnsweringLateRestoresTheSignIn()
    {
        QFETCH(AppLanguage, language);
        env->localization().setCurrentLanguage(language);
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
        const auto unset = qScopeGuard([] { qunsetenv("ORLUNE_SITE_ORIGIN"); });
        secrets->write("com.brevane.orlune", AuthManager::kTokenKey, "token");
        secrets->holdReadsLater(true);
        auth = std::make_unique<AuthManager>(*secrets, *opener, AuthManager::Restore::whenAsked);
        authShared.emplace(*auth);
        client = std::make_unique<OrluneAPIClient>(*auth, "http://127.0.0.1:9");
        quota = std::make_unique<QuotaManager>(*client);
        QSignalSpy logins(auth.get(), &AuthManager::userDidLogin);
        auth->restoreLoginState();
        QCOMPARE(secrets->heldReads(), 1);
        secrets->sayHeldReadsAnswerLater();
        QVERIFY(auth->isRestored());
        QVERIFY(auth->restoreWaiting());
        QVERIFY(!auth->isLoggedIn());
        AccountPage page(*auth, *quota, *opener, "A1B2C3D4E5");
        page.resize(700, 600);
        page.show();
        const auto message = [&page]() -> QString {
            for (auto* v : page.findChildren<SignInProblemView*>())
                if (v->isVisibleTo(&page))
                    return v->findChild<QLabel*>("signInProblemMessage")->text();
            return {};
        };
        QTRY_COMPARE(message(), L::Account::signInWaitingForKeyring());
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            page.grab().save(
                dir +
                QStringLiteral("/account-keyring-waiting-%1.png").arg(language == AppLanguage::chinese ? "zh" : "en"));
        secrets->holdReadsLater(false);
        secrets->answerHeldReads();
        QVERIFY(auth->isLoggedIn());
        QVERIFY(!auth->restoreWaiting());
        QVERIFY(!auth->restoreFailed());
        QCOMPARE(logins.size(), 1);
        QTRY_VERIFY(page.findChild<QWidget*>("loggedInView"));
    }

    // The onboarding's notice (a settings file read as defaults), shown in one look, takes the
    // other's warning colour at a switch and reads on the window's face at 4.5:1.
    void onboardingNoticeFollowsALookSwitch()
    {
        const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
        for (const bool dark : {false, true}) {
            DS::setAppearanceOverride(dark ? DS::Appearance::light : DS::Appearance::dark);
            makeAuth(false);
            FakeSystemPermissions sys;
            PermissionManager pm(sys);
            OnboardingWindow window(&pm, env->settings(), *auth, 0, {});
            window.setNotice(QStringLiteral("The settings file could not be read and was kept aside."));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            auto* notice = window.findChild<QLabel*>(QStringLiteral("OnboardingNotice"));
            QVERIFY(notice && notice->isVisible());
            QCOMPARE(notice->palette().color(QPalette::WindowText), DS::Colors::warningText());
            const QImage shot = window.grab(QRect(notice->mapTo(&window, QPoint(0, 0)), notice->size())).toImage();
            const QColor face = DS::Colors::bg1();
            qreal best = 1;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    best = std::max(best, DS::contrastRatio(QColor(shot.pixel(x, y)), face));
            QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
        }
    }

    void signInProblemsAreShown()
    {
        QFETCH(QByteArray, origin);
        QFETCH(bool, browserOpens);
        QFETCH(bool, handlerFails);
        QFETCH(bool, waits);
        QFETCH(QString, message);
        QFETCH(bool, addressShown);
        qputenv("ORLUNE_SITE_ORIGIN", origin);
        opener->answer = browserOpens;
        opener->handlerFails = handlerFails;
        makeAuth(false);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        OnboardingWindow window(&pm, env->settings(), *auth, 0, {});
        window.show();
        auto* step0 = qobject_cast<Step0AuthView*>(window.stepView());
        QVERIFY(step0);
        const auto shown = [](QWidget* root) -> SignInProblemView* {
            for (auto* v : root->findChildren<SignInProblemView*>())
                if (v->isVisibleTo(root))
                    return v;
            return nullptr;
        };
        // Before any press, a missing server is already said, and there is nothing to press.
        const bool siteProblem = message == L::Account::siteNotConfigured() || message == L::Account::siteInvalid();
        QTRY_COMPARE(shown(&window) != nullptr, siteProblem);
        const auto button = [](QWidget* root, const QString& text) -> QAbstractButton* {
            for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
                if (b->text() == text && b->isVisibleTo(root))
                    return b;
            return nullptr;
        };
        for (const QString& text : {L::Account::login(), L::Account::signUp()}) {
            QVERIFY(button(step0, text));
            QCOMPARE(button(step0, text)->isEnabled(), !siteProblem);
        }
        QTest::mouseClick(button(step0, L::Account::login()), Qt::LeftButton);
        QTRY_COMPARE(step0->state(), waits ? Step0AuthView::State::waiting : Step0AuthView::State::signedOut);
        if (message.isEmpty()) {
            QTest::qWait(20);
            QVERIFY(!shown(&window));
        } else {
            QTRY_VERIFY(shown(&window));
            auto* label = shown(&window)->findChild<QLabel*>("signInProblemMessage");
            QCOMPARE(label->text(), message);
            // Every line of it is drawn, in the window's own size.
            QTRY_VERIFY2(
                label->height() >= label->heightForWidth(label->width()),
                qPrintable(QString("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
            auto* address = shown(&window)->findChild<QWidget*>("signInAddress");
            QCOMPARE(address->isVisibleTo(&window), addressShown);
            if (addressShown) {
                // The whole address in sight: its first and last characters lie inside the field.
                QAccessibleInterface* field = QAccessible::queryAccessibleInterface(address);
                QAccessibleTextInterface* text = field ? field->textInterface() : nullptr;
                QVERIFY(text);
                const QString shownText = text->text(0, text->characterCount());
                QVERIFY(shownText.startsWith("https://site.example/sign-in?redirect_url="));
                QVERIFY(field->state().readOnly);
                const QRect inside(address->mapToGlobal(QPoint(0, 0)), address->size());
                for (int at : {0, text->characterCount() - 1})
                    QTRY_VERIFY2(inside.contains(text->characterRect(at)),
                                 qPrintable(QStringLiteral("character %1 of %2 at %3,%4 outside %5,%6 %7x%8")
                                                .arg(at)
                                                .arg(shownText)
                                                .arg(text->characterRect(at).x())
                                                .arg(text->characterRect(at).y())
                                                .arg(inside.x())
                                                .arg(inside.y())
                                                .arg(inside.width())
                                                .arg(inside.height())));
                // Selectable by hand, and copied whole.
                QVERIFY(address->focusPolicy() != Qt::NoFocus);
                shown(&window)->findChild<QAbstractButton*>("copySignInAddress")->click();
                QCOMPARE(QGuiApplication::clipboard()->text(), shownText);
            }
        }

        // The account page says the same.
        AccountPage page(*auth, *quota, *opener, "A1B2C3D4E5");
        page.resize(700, 600);
        page.show();
        QTRY_VERIFY(page.findChild<QWidget*>("loggedOutView"));
        if (message.isEmpty()) {
            QVERIFY(!shown(&page));
        } else {
            QTRY_VERIFY(shown(&page));
            QCOMPARE(shown(&page)->findChild<QLabel*>("signInProblemMessage")->text(), message);
        }
        // Sign In is offered there only where it can work.
        for (const QString& text : {L::Account::login(), L::Account::signUp()})
            QCOMPARE(button(&page, text) != nullptr, !siteProblem);
        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
    }

    // One step replaces another with a 0.2-s cross-fade: a still picture of the old step fades
    // out above the new one fading in; afterwards nothing of it is left in the paint path.
    void onboardingStepsCrossFade()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        OnboardingWindow window(&pm, env->settings(), *auth, 0, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setCurrentStep(1);
        QWidget* step = window.stepView();
        FadeController* fade = window.stepFade();
        QVERIFY(fade);
        QVERIFY(fade->transition()->isRunning());
        QCOMPARE(fade->transition()->animation()->duration(), Motion::kStepChangeMs);
        QLabel* still = window.findChild<QLabel*>(QStringLiteral("crossFadeStill"));
        QVERIFY(still && still->isVisible());
        fade->transition()->animation()->setCurrentTime(Motion::kStepChangeMs / 2);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(step->graphicsEffect());
        QVERIFY(effect && qAbs(effect->opacity() - 0.5) < 0.01);
        fade->transition()->animation()->setCurrentTime(Motion::kStepChangeMs);
        QVERIFY(!step->graphicsEffect());
        QPointer<QLabel> gone = still;
        FadeController* out = still->findChild<FadeController*>();
        QVERIFY(out);
        out->transition()->animation()->setCurrentTime(Motion::kStepChangeMs);
        QTRY_VERIFY(!gone);
        QTRY_VERIFY(window.findChildren<Step0AuthView*>().isEmpty());  // the old step is deleted
    }

    void onboardingRecordingIsStored()
    {
        OnboardingWindow window(nullptr, env->settings(), *auth, 1, {});
        auto* step1 = qobject_cast<Step1HotkeyView*>(window.stepView());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(step1->recorder(), Qt::LeftButton);
        QTRY_VERIFY(step1->recorder()->isRecording());
        QCOMPARE(step1->hintText(), L::Onboarding::hotkeyRecording());
        QKeyEvent e = keyEvent(Qt::Key_AltGr, {}, 0xfe03);
        QApplication::sendEvent(step1->recorder(), &e);
        QTRY_COMPARE(env->settings().hotkeyKeyCode(), quint16(61));
        QCOMPARE(env->settings().hotkeyModifiers(), quint64(0));
        QCOMPARE(env->settings().hotkeyDisplay(), QString("Option(R)"));
        QTRY_COMPARE(step1->hintText(), L::Onboarding::hotkeyHint());
    }

    void appPickerListsDesktopEntries()
    {
        QTemporaryDir user, system;
        writeEntry(user.path(), "org.example.Editor.desktop", app("Editor"));
        writeEntry(system.path(), "org.example.Editor.desktop", app("Editor (system copy)"));
        writeEntry(system.path(), "beta.desktop", app("beta"));
        writeEntry(system.path(), "Alpha.desktop", app("Alpha"));
        writeEntry(system.path(), "hidden.desktop", app("Hidden", "NoDisplay=true\n"));
        writeEntry(system.path(), "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
        writeEntry(system.path(), "sub/nested.desktop", app("Nested"));
        writeEntry(system.path(), "broken.desktop", "no group here\n");
        const QStringList dirs{user.path(), system.path(), user.path() + "/missing"};

        QStringList chosen;
        auto* sheet = new AppPickerSheet([&chosen](const QString& id) { chosen << id; }, nullptr, dirs);
        QPointer<AppPickerSheet> guard(sheet);
        QVERIFY(sheet->isLoading());
        QSignalSpy loaded(sheet, &AppPickerSheet::loaded);
        sheet->show();
        QVERIFY(loaded.wait(5000));
        QStringList names, ids;
        for (const InstalledAppInfo& a : sheet->installedApps()) {
            names << a.name;
            ids << a.bundleId;
        }
        QCOMPARE(names, (QStringList{"Alpha", "beta", "Editor"}));  // case-insensitive, first copy wins
        QCOMPARE(ids, (QStringList{"Alpha", "beta", "org.example.Editor"}));
        sheet->setSearchText("EDIT");
        QCOMPARE(sheet->filteredApps().size(), 1);
        sheet->setSearchText("example");  // the id is not searched
        QVERIFY(sheet->filteredApps().isEmpty());
        QVERIFY(sheet->findChild<QLabel*>("noApps")->isVisible());
        sheet->setSearchText("al ");  // as typed, trailing blank included
        QVERIFY(sheet->filteredApps().isEmpty());
        sheet->setSearchText("a");
        QCOMPARE(sheet->list()->count(), 2);
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                          sheet->list()->visualItemRect(sheet->list()->item(0)).center());
        QCOMPARE(chosen, QStringList{"Alpha"});
        QTRY_VERIFY(!guard);  // closed and gone

        auto* second = new AppPickerSheet([&chosen](const QString& id) { chosen << id; }, nullptr, dirs);
        QVERIFY(second->isLoading());
        QVERIFY(second->searchText().isEmpty());
        second->reject();  // Done: no choice
        QCOMPARE(chosen.size(), 1);
    }

    void emojiFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters then emoji") << QString::fromUtf8("ab😀c🎉") << QString::fromUtf8("😀");
        QTest::newRow("letter only") << "a"
                                     << "";
        QTest::newRow("flag") << QString::fromUtf8("🇨🇳") << QString::fromUtf8("🇨🇳");
        QTest::newRow("family") << QString::fromUtf8("👨‍👩‍👧") << QString::fromUtf8("👨‍👩‍👧");
        QTest::newRow("skin tone") << QString::fromUtf8("👍🏽") << QString::fromUtf8("👍🏽");
        QTest::newRow("digit") << "1"
                               << "";
        QTest::newRow("number sign") << "#"
                                     << "";
        QTest::newRow("keycap") << QString::fromUtf8("1️⃣") << QString::fromUtf8("1️⃣");
        QTest::newRow("watch bare") << QString::fromUtf8("\u231A") << "";
        QTest::newRow("watch with selector") << QString::fromUtf8("\u231A\uFE0F") << QString::fromUtf8("\u231A\uFE0F");
        QTest::newRow("second emoji kept out") << QString::fromUtf8("😀🎉") << QString::fromUtf8("😀");
    }
    void emojiFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(EmojiPickerPopover::firstEmoji(typed), kept);
        EmojiPickerPopover popover;
        popover.field()->setText(typed);
        QCOMPARE(popover.field()->text(), kept);
        QCOMPARE(popover.saveButton()->isVisibleTo(&popover), !kept.isEmpty());
    }

    void emojiButtonSavesOnlyThroughSave()
    {
        EmojiPickerButton button(QString::fromUtf8("✨"), 44);
        button.show();
        QSignalSpy changed(&button, &EmojiPickerButton::selectedEmojiChanged);
        button.click();
        QVERIFY(button.isPickerShown());
        QVERIFY(button.popover()->field()->text().isEmpty());  // never starts with the current one
        button.popover()->field()->setText(QString::fromUtf8("🚀"));
        button.popover()->close();  // closing otherwise changes nothing
        QCOMPARE(button.selectedEmoji(), QString::fromUtf8("✨"));
        button.click();
        QTRY_VERIFY(button.isPickerShown());
        QVERIFY(button.popover()->field()->text().isEmpty());
        button.popover()->field()->setText(QString::fromUtf8("🚀"));
        button.popover()->saveButton()->click();
        QCOMPARE(button.selectedEmoji(), QString::fromUtf8("🚀"));
        QCOMPARE(changed.count(), 1);
    }

    // The popover sits on its button's trailing side in a frame of its own (rounded, outlined,
    // clear outside its corners), the arrow's tip at the button's middle, so the field and label
    // right under the button stay in sight; it stays inside the sheet that holds the button,
    // attached to it when Save makes it taller.
    void emojiPopoverSitsBesideItsButton()
    {
        QWidget sheet;
        sheet.resize(450, 400);
        auto* button = new EmojiPickerButton(QString::fromUtf8("✨"), 44, &sheet);
        button->move(24, 60);
        auto* label = new QLabel(QStringLiteral("Skill Name"), &sheet);
        label->move(24, 60 + 44 + 24);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        button->click();
        QTRY_VERIFY(button->isPickerShown());
        EmojiPickerPopover* popover = button->popover();
        const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
        QCOMPARE(popover->arrowEdge(), Qt::LeftEdge);
        const auto body = [popover] { return popover->bodyRect().translated(popover->mapToGlobal(QPoint(0, 0))); };
        const int arrowWidth = popover->bodyRect().left() - (popover->width() - popover->bodyRect().right() - 1);
        QVERIFY(arrowWidth > 0);
        QCOMPARE(body().left() - arrowWidth, anchor.right() + 1);
        QCOMPARE(body().top(), anchor.top());
        QCOMPARE(popover->mapToGlobal(QPoint(0, popover->arrowTipX())).y(), anchor.center().y());
        const QRect labelRect(label->mapToGlobal(QPoint(0, 0)), label->size());
        QVERIFY(!body().intersects(labelRect));
        const QRect frame = sheet.frameGeometry();
        QVERIFY2(body().left() >= frame.left() && body().right() <= frame.right(),
                 qPrintable(QString("%1..%2 in %3..%4")
                                .arg(body().left())
                                .arg(body().right())
                                .arg(frame.left())
                                .arg(frame.right())));
        const int top = body().top();
        popover->field()->setText(QString::fromUtf8("🚀"));
        QTRY_VERIFY(popover->saveButton()->isVisible());
        QCOMPARE(body().top(), top);

        const QImage image = popover->grab().toImage();
        const QRect b = popover->bodyRect();
        QVERIFY(qAlpha(image.pixel(b.left() + 1, b.top() + 1)) < 128);  // outside the rounded corner
        const QColor edge = image.pixelColor(b.left(), b.center().y());
        const QColor inside = image.pixelColor(b.left() + 4, b.center().y());
        QVERIFY2(edge != inside, qPrintable(edge.name() + " " + inside.name()));  // an outline
        QCOMPARE(inside.rgb(), DS::Colors::bg1().rgb());
        popover->close();
    }

    void emojiPopoverEdgeOnAllFourSides_data()
    {
        QTest::addColumn<int>("sheetWidth");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<DS::Appearance>("look");
        QTest::newRow("beside its button") << 450 << false << DS::Appearance::light;
        QTest::newRow("beside, palette open, dark") << 450 << true << DS::Appearance::dark;
        QTest::newRow("below its button") << 200 << true << DS::Appearance::light;
    }
    // Without a compositor the popover's window is cut to its frame; the cut keeps the frame's
    // outline on every side, where the stroke is painted, not only on the right and bottom.
    void emojiPopoverEdgeOnAllFourSides()
    {
        QFETCH(int, sheetWidth);
        QFETCH(bool, palette);
        QFETCH(DS::Appearance, look);
        DS::setAppearanceOverride(look);
        FakeCompositorMonitor plain(false);
        ScopedShared<CompositorMonitor> plainShared(plain);
        QWidget sheet;
        sheet.resize(sheetWidth, 400);
        auto* button = new EmojiPickerButton(QString::fromUtf8("✨"), 44, &sheet);
        button->move(24, 60);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        button->click();
        QTRY_VERIFY(button->isPickerShown());
        EmojiPickerPopover* popover = button->popover();
        if (palette)
            for (DSButton* b : popover->findChildren<DSButton*>())
                if (b->toolTip() == L::Skill::openEmojiPanel())
                    b->click();
        QCoreApplication::processEvents();
        QVERIFY(!popover->mask().isEmpty());
        const QImage drawn = popover->grab().toImage();
        const QRegion kept = popover->mask();
        const QRect b = popover->bodyRect();
        const QColor fill = DS::Colors::bg1();
        // Along each side, between the rounded corners: the outermost pixels of the body are
        // painted as the edge and kept by the cut.
        const auto side = [&](QPoint from, QPoint step, int length) {
            int shown = 0, counted = 0;
            for (int i = 10; i < length - 10; ++i) {  // past the 10-px corners
                const QPoint p = from + step * i;
                if (popover->arrowEdge() == Qt::LeftEdge && step.y() != 0 && qAbs(p.y() - popover->arrowTipX()) <= 12)
                    continue;  // the arrow's base
                if (popover->arrowEdge() == Qt::TopEdge && step.x() != 0 && p.y() == b.top() &&
                    qAbs(p.x() - popover->arrowTipX()) <= 12)
                    continue;
                ++counted;
                shown += kept.contains(p) && drawn.pixelColor(p) != fill;
            }
            return QStringLiteral("%1 of %2").arg(shown).arg(counted);
        };
        const QString top = side(b.topLeft(), {1, 0}, b.width());
        const QString bottom = side(b.bottomLeft(), {1, 0}, b.width());
        const QString left = side(b.topLeft(), {0, 1}, b.height());
        const QString right = side(b.topRight(), {0, 1}, b.height());
        const auto whole = [](const QString& s) { return s.section(u' ', 0, 0) == s.section(u' ', 2, 2); };
        QVERIFY2(whole(top) && whole(bottom) && whole(left) && whole(right),
                 qPrintable(QStringLiteral("top %1, bottom %2, left %3, right %4").arg(top, bottom, left, right)));
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty()) {
            // What the X server shows of it: the drawing inside the cut, on a grey desk.
            QImage shown(drawn.size(), QImage::Format_ARGB32);
            shown.fill(QColor(128, 128, 128));
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (kept.contains(QPoint(x, y)))
                        shown.setPixel(x, y, drawn.pixel(x, y));
            shown.save(dir + QStringLiteral("/emoji-popover-%1.png")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')));
        }
        popover->close();
        DS::setAppearanceOverride(DS::Appearance::light);
    }

    void windowFrameRestore_data()
    {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<bool>("atSavedOrigin");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        auto rec = [](QVariant x, QVariant y) {
            QVariantMap m{{"width", 500.0}, {"height", 400.0}};
            if (x.isValid())
                m["x"] = x;
            if (y.isValid())
                m["y"] = y;
            return QVariant(m);
        };
        QTest::newRow("none: centred") << QVariant() << false;
        QTest::newRow("on screen") << rec(double(area.x() + 40), double(area.y() + 30)) << true;
        QTest::newRow("sliver") << rec(double(area.right() - 5), double(area.y() + 30)) << true;
        QTest::newRow("off every screen") << rec(double(area.right() + 3000), 10.0) << false;
        QTest::newRow("no x") << rec(QVariant(), 10.0) << false;
        QTest::newRow("x not a number") << rec(QString("left"), 10.0) << false;
    }
    void windowFrameRestore()
    {
        QFETCH(QVariant, record);
        QFETCH(bool, atSavedOrigin);
        makeAuth(false);
        Shell shell;
        if (record.isValid())
            env->defaults().set(DashboardWindowController::kFrameKey, record);
        DashboardWindowController& c = DashboardWindowController::shared();
        c.setEnvironment(environment(shell));
        // One window per process: restore into it as a new launch would.
        c.show();
        QWidget* w = c.window();
        QVERIFY(w);
        env->defaults().remove(DashboardWindowController::kFrameKey);
        if (record.isValid())
            env->defaults().set(DashboardWindowController::kFrameKey, record);
        c.restoreWindowFrame();
        QCOMPARE(w->size(), QSize(1000, 700));  // the content keeps its size
        if (atSavedOrigin) {
            const QVariantMap m = record.toMap();
            QCOMPARE(w->frameGeometry().topLeft(), QPoint(int(m["x"].toDouble()), int(m["y"].toDouble())));
        } else {
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            QCOMPARE(w->frameGeometry().center().x() / 4, area.center().x() / 4);
        }
        c.hide();
        QVERIFY(!w->isVisible());
        const QVariantMap saved = env->defaults().object(DashboardWindowController::kFrameKey).toMap();
        QCOMPARE(saved.keys(), (QStringList{"height", "width", "x", "y"}));
        QVERIFY(!c.isRegularPolicy());  // no other ordinary window is up
    }
    // A drag moves the window many times: its place is written once, when it stays put.
    void windowFrameIsSavedOnceItStaysPut()
    {
        makeAuth(false);
        Shell shell;
        DashboardWindowController& c = DashboardWindowController::shared();
        c.setEnvironment(environment(shell));
        c.show();
        QWidget* w = c.window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(DashboardWindowController::kFrameSaveDelayMs * 2);  // the show's own moves
        int writes = 0;
        const QMetaObject::Connection counting = connect(
            &env->defaults(), &UserDefaults::changed, this,
            [&writes](const QString& key) { writes += key == QLatin1String(DashboardWindowController::kFrameKey); });
        const QPoint start = w->pos();
        for (int step = 1; step <= 20; ++step)
            w->move(start + QPoint(step * 4, step * 3));
        QCOMPARE(writes, 0);
        QTRY_COMPARE(writes, 1);
        QTest::qWait(DashboardWindowController::kFrameSaveDelayMs * 2);
        QCOMPARE(writes, 1);
        const auto savedCorner = [this] {
            const QVariantMap saved = env->defaults().object(DashboardWindowController::kFrameKey).toMap();
            return QPoint(saved.value("x").toInt(), saved.value("y").toInt());
        };
        QCOMPARE(savedCorner(), w->frameGeometry().topLeft());
        // A quit before it stays put still keeps where it went.
        w->move(start + QPoint(200, 100));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();  // a quit closes the windows first
        QCOMPARE(writes, 2);
        QCOMPARE(savedCorner(), w->frameGeometry().topLeft());
        disconnect(counting);
        c.hide();
    }
    // Closing the dashboard lets its pages go while the window, its place and the selection stay;
    // opening it again builds the selected page anew, in the language of the moment.
    void closingReleasesThePagesAndReopeningRebuildsThem()
    {
        Shell shell;
        int built = 0;
        shell.pages.setFactory(NavItem::library, [&built](DashboardPageContext&) {
            ++built;
            auto* w = new QWidget;
            w->setObjectName("libraryPage");
            return w;
        });
        DashboardWindowController& c = dashboard(shell);
        c.show();
        QWidget* window = c.window();
        DashboardView* view = c.dashboardView();
        for (NavItem item : {NavItem::overview, NavItem::memo, NavItem::library})
            view->state().setSelectedNavItem(item);
        QCOMPARE(built, 1);
        const QPointer<QWidget> page = view->currentPage();
        const QPointer<SidebarView> sidebar = view->sidebar();
        const QPoint origin = window->frameGeometry().topLeft();

        window->close();  // what the close button does
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(!page);
        QVERIFY(!sidebar);
        QVERIFY(!view->hasContent());
        QVERIFY(!window->backingStore());  // its screen buffer goes too
        QVERIFY(!view->currentPage());
        QCOMPARE(c.window(), window);
        QCOMPARE(c.dashboardView(), view);
        QCOMPARE(view->state().selectedNavItem(), NavItem::library);
        env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(built, 1);  // nothing is built while it is closed

        c.show();
        QVERIFY(view->hasContent());
        QVERIFY(window->backingStore());
        QVERIFY(view->currentPage());
        QCOMPARE(view->currentPage()->objectName(), QString("libraryPage"));
        QCOMPARE(built, 2);
        QVERIFY(view->sidebar()->row(NavItem::library)->isSelected());
        QCOMPARE(view->sidebar()->row(NavItem::library)->text(), L::Nav::library());
        QCOMPARE(window->frameGeometry().topLeft(), origin);

        // Selecting another page and closing again: the same, once more.
        view->state().setSelectedNavItem(NavItem::memo);
        c.hide();
        QTRY_VERIFY(!view->hasContent());
        c.show();
        QCOMPARE(qobject_cast<NotBuiltYetPage*>(view->currentPage())->item(), NavItem::memo);
        c.hide();
    }

    // While the tray menu is open the dashboard is built behind it, hidden; choosing the row shows
    // what was built, and a menu closed without it lets it go again.
    void preparedWhileTheMenuIsOpen()
    {
        Shell shell;
        int built = 0;
        shell.pages.setFactory(NavItem::account, [&built](DashboardPageContext&) {
            ++built;
            return new QWidget;
        });
        DashboardWindowController& c = dashboard(shell);
        QSignalSpy shown(&c, &DashboardWindowController::shown);

        c.prepare();
        QTRY_VERIFY(c.dashboardView() && c.dashboardView()->hasContent());
        DashboardView* view = c.dashboardView();
        QVERIFY(!c.window()->isVisible());
        QCOMPARE(shown.count(), 0);
        QCOMPARE(built, 1);
        QCOMPARE(view->size(), QSize(DashboardWindowController::kWidth, DashboardWindowController::kHeight));
        c.cancelPrepared();  // closed without choosing it
        QTRY_VERIFY(!view->hasContent());
        QVERIFY(!c.window()->isVisible());

        // Opened again, and this time the row is chosen: the menu hides first, then the row acts.
        c.prepare();
        QTRY_VERIFY(view->hasContent());
        QCOMPARE(built, 2);
        const QPointer<QWidget> page = view->currentPage();
        c.cancelPrepared();
        c.show();
        QVERIFY(c.window()->isVisible());
        QCOMPARE(view->currentPage(), page.data());  // shown as built
        QCOMPARE(built, 2);
        QTest::qWait(DashboardWindowController::kPrepareDelayMs);
        QVERIFY(view->hasContent());
        QVERIFY(page);

        // A menu closed at once: nothing is built.
        c.hide();
        QTRY_VERIFY(!view->hasContent());
        c.prepare();
        c.cancelPrepared();
        QTest::qWait(2 * DashboardWindowController::kPrepareDelayMs);
        QVERIFY(!view->hasContent());
        QCOMPARE(built, 2);
    }

    // A dashboard built behind the menu draws itself in the first frame it shows.
    void preparedScreenBufferShowsTheDashboard()
    {
        Shell shell;
        const QColor pageColor(12, 200, 40);
        shell.pages.setFactory(NavItem::account, [pageColor](DashboardPageContext&) {
            auto* page = new QWidget;
            page->setAutoFillBackground(true);
            QPalette palette = page->palette();
            palette.setColor(QPalette::Window, pageColor);
            page->setPalette(palette);
            return page;
        });
        DashboardWindowController& c = dashboard(shell);

        c.prepare();
        QTRY_VERIFY(c.dashboardView() && c.dashboardView()->hasContent());
        QVERIFY(!c.window()->isVisible());

        c.cancelPrepared();
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(c.window()));
        const QPoint inPage(DashboardWindowController::kWidth - 100, DashboardWindowController::kHeight / 2);
        auto onScreen = [&c, inPage] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(c.window()->winId(), inPage.x(), inPage.y(), 1, 1)
                .toImage()
                .pixelColor(0, 0);
        };
        // The frame the exposure drew, not a later repaint.
        QCOMPARE(onScreen(), pageColor);
        c.hide();
    }

    // Screenshots for looking at (not a check): ORLUNE_SHOT_DIR=/some/dir runs it.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write screenshots");
        QDir().mkpath(dir);
        quota->update(profile(3420, 10000, "pro"));
        Shell shell(false);
        env->defaults().set("hasCompletedOnboarding", true);
        for (const char* lang : {"en", "zh"}) {
            env->localization().setCurrentLanguage(QLatin1String(lang) == "en" ? AppLanguage::english
                                                                               : AppLanguage::chinese);
            for (const char* look : {"light", "dark"}) {
                DS::setAppearanceOverride(QLatin1String(look) == "light" ? DS::Appearance::light
                                                                         : DS::Appearance::dark);
                DashboardView view(environment(shell, "A1B2C3D4E5"));
                view.resize(1000, 700);
                view.show();
                QTest::qWait(50);
                view.grab().save(QString("%1/dashboard-%2-%3.png").arg(dir, lang, look));
                view.state().setSelectedNavItem(NavItem::library);
                QTest::qWait(50);
                view.grab().save(QString("%1/dashboard-notbuilt-%2-%3.png").arg(dir, lang, look));
            }
            DS::setAppearanceOverride(DS::Appearance::light);
            auth->logout();
            {
                DashboardView view(environment(shell, "A1B2C3D4E5"));
                view.resize(1000, 700);
                view.show();
                QTest::qWait(50);
                view.grab().save(QString("%1/dashboard-signedout-%2.png").arg(dir, lang));
            }
            // The pictures show a state once its cross-fade is over.
            const auto settle = [](QWidget* w) {
                for (FadeController* f : w->findChildren<FadeController*>())
                    if (f->transition()->isRunning())
                        f->transition()->animation()->setCurrentTime(f->transition()->animation()->duration());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
            };
            for (const char* look : {"light", "dark"}) {
                DS::setAppearanceOverride(QLatin1String(look) == "light" ? DS::Appearance::light
                                                                         : DS::Appearance::dark);
                // Each look starts at the sign-in, not at the last look's failed one.
                makeAuth(false);
                PermissionManager pm(shell.sys);
                for (int step = 0; step < 3; ++step) {
                    OnboardingWindow w(&pm, env->settings(), *auth, step, {});
                    w.show();
                    QTest::qWait(50);
                    w.grab().save(QString("%1/onboarding-%2-%3-%4.png").arg(dir).arg(step).arg(lang, look));
                    if (step == 0) {
                        for (QAbstractButton* b : w.stepView()->findChildren<QAbstractButton*>())
                            if (b->text() == L::Account::login()) {
                                b->click();
                                break;
                            }
                        QTest::qWait(50);
                        settle(&w);
                        w.grab().save(QString("%1/onboarding-0waiting-%2-%3.png").arg(dir, lang, look));
                        // Where the sign-in cannot go on: no browser, then no server at all.
                        opener->answer = false;
                        OnboardingWindow nb(&pm, env->settings(), *auth, 0, {});
                        nb.show();
                        for (QAbstractButton* b : nb.stepView()->findChildren<QAbstractButton*>())
                            if (b->text() == L::Account::login()) {
                                b->click();
                                break;
                            }
                        QTest::qWait(50);
                        settle(&nb);
                        nb.grab().save(QString("%1/onboarding-0nobrowser-%2-%3.png").arg(dir, lang, look));
                        opener->answer = true;
                        qputenv("ORLUNE_SITE_ORIGIN", "");
                        OnboardingWindow ns(&pm, env->settings(), *auth, 0, {});
                        ns.show();
                        QTest::qWait(50);
                        ns.grab().save(QString("%1/onboarding-0noserver-%2-%3.png").arg(dir, lang, look));
                        qputenv("ORLUNE_SITE_ORIGIN", "https://site.example");
                    }
                }
            }
            signIn();
            quota->update(profile(10, 100, "pro", true));
            for (const char* look : {"light", "dark"}) {
                DS::setAppearanceOverride(QLatin1String(look) == "light" ? DS::Appearance::light
                                                                         : DS::Appearance::dark);
                AccountPage account(*auth, *quota, *opener, "A1B2C3D4E5");
                account.resize(800, 600);
                account.show();
                QTest::qWait(50);
                account.grab().save(QString("%1/account-lifetime-%2-%3.png").arg(dir, lang, look));
            }
            quota->update(profile(3420, 10000, "pro"));
            DS::setAppearanceOverride(DS::Appearance::light);
            AppPickerSheet sheet({}, nullptr, {"/usr/share/applications"});
            QSignalSpy loaded(&sheet, &AppPickerSheet::loaded);
            sheet.show();
            loaded.wait(5000);
            sheet.grab().save(QString("%1/apppicker-%2.png").arg(dir, lang));
            EmojiPickerButton emoji(QString::fromUtf8("✨"), 44);
            emoji.show();
            emoji.click();
            emoji.popover()->field()->setText(QString::fromUtf8("🚀"));
            QTest::qWait(50);
            emoji.popover()->grab().save(QString("%1/emoji-%2.png").arg(dir, lang));
            emoji.popover()->close();
        }
    }
};

QTEST_MAIN(TestDashboardShell)
#include "tst_dashboard_shell.moc"
