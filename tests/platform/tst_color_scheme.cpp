#include "core/SharedInstance.h"
#include "platform/linux/KdeColorSchemeSetting.h"
#include "platform/linux/PortalColorSchemeSetting.h"
#include "ui/dashboard/components/DS.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusVariant>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 5000;

// The desktop portal's settings interface as xdg-desktop-portal serves it: Read answers the
// value wrapped in one more variant, SettingChanged carries it once wrapped.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value;  // empty: no such setting
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme") ||
            !value.isValid()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

}  // namespace

// The fake portal takes a bus name of its own, so a real portal installed (and started on
// demand) on the same bus neither takes its place nor keeps it from registering.
QString fakePortalService()
{
    return QStringLiteral("org.orlune.test.Portal%1").arg(QCoreApplication::applicationPid());
}

void writeKdeglobals(const QString& path, const QString& windowBackground)
{
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\nColorScheme=Test\n\n[Colors:View]\nBackgroundNormal=1,2,3\n\n[Colors:Window]\n");
    f.write("ForegroundNormal=10,10,10\nBackgroundNormal=" + windowBackground.toUtf8() + "\n");
    QVERIFY(f.commit());
}

class TestColorScheme : public QObject {
    Q_OBJECT
    QDBusConnection portalBus = QDBusConnection(QString());
    FakePortal portal;

    bool connectPeer()
    {
        if (!portalBus.isConnected())
            portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        return portalBus.isConnected();
    }
    bool publishPortal()
    {
        return connectPeer() &&
               portalBus.registerObject(QString::fromLatin1(PortalColorSchemeSetting::kPath), &portal,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               portalBus.registerService(fakePortalService());
    }
    void withdrawPortal()
    {
        portalBus.unregisterService(fakePortalService());
        portalBus.unregisterObject(QString::fromLatin1(PortalColorSchemeSetting::kPath));
    }
    bool emitFromPeer(const QString& path, const QString& interface, const QString& name, const QVariantList& args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        return connectPeer() && portalBus.send(signal);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (scripts/with-desktop)");
    }

    void cleanup() { withdrawPortal(); }

    void readsTheDesktopsChoice_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("prefer dark") << QVariant(quint32(1)) << int(ColorSchemeSetting::Preference::preferDark);
        QTest::newRow("prefer light") << QVariant(quint32(2)) << int(ColorSchemeSetting::Preference::preferLight);
        QTest::newRow("no preference") << QVariant(quint32(0)) << int(ColorSchemeSetting::Preference::noPreference);
        QTest::newRow("unknown value") << QVariant(quint32(7)) << int(ColorSchemeSetting::Preference::noPreference);
        QTest::newRow("setting absent") << QVariant() << int(ColorSchemeSetting::Preference::noPreference);
    }
    void readsTheDesktopsChoice()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        portal.value = value;
        portal.reads = 0;
        QVERIFY(publishPortal());
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus(), fakePortalService());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QCOMPARE(portal.reads, 1);
        QCOMPARE(int(setting.preference()), expected);
    }

    void withoutAPortalTheLookFollowsThePalette()
    {
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus(), fakePortalService() + QStringLiteral("None"));
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QCOMPARE(setting.preference(), ColorSchemeSetting::Preference::noPreference);
    }

    // A switch in the desktop's appearance settings reaches the open windows at once.
    void followsChangesLiveAndDashboardLookWithIt()
    {
        portal.value = quint32(0);
        QVERIFY(publishPortal());
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus(), fakePortalService());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QVERIFY(setting.isFollowing());
        ScopedShared<ColorSchemeSetting> settingShared(setting);
        QSignalSpy looks(&DS::AppearanceNotifier::shared(), &DS::AppearanceNotifier::changed);
        // Light palette (the platform's default here): nothing but the portal can make it dark.
        QCOMPARE(DS::currentAppearance(), DS::Appearance::light);
        const QColor lightWindow = QApplication::palette().color(QPalette::Window);

        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QDBusVariant(quint32(1)));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferDark, kWaitMs);
        QCOMPARE(DS::currentAppearance(), DS::Appearance::dark);
        QCOMPARE(DS::Colors::bg1(), QColor(29, 34, 37));
        QCOMPARE(looks.count(), 1);
        // The native parts (menus, combo boxes) follow too: the palette is made of the tokens.
        const QColor systemWindow = lightWindow;
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(29, 34, 37));
        QCOMPARE(QApplication::palette().color(QPalette::Text), QColor(240, 240, 238));

        // Other settings of the namespace are not the look.
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                     QDBusVariant(quint32(2)));
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QDBusVariant(quint32(2)));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferLight, kWaitMs);
        QCOMPARE(DS::currentAppearance(), DS::Appearance::light);
        QCOMPARE(DS::Colors::bg1(), QColor(247, 247, 244));
        QCOMPARE(looks.count(), 2);
        // The platform's own palette is back.
        QCOMPARE(QApplication::palette().color(QPalette::Window), systemWindow);
    }

    // The portal is started on demand: made while its name has no owner yet, the setting still
    // follows the changes the portal sends once it runs.
    void followsAPortalStartedLater()
    {
        portal.value = quint32(0);
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus(), fakePortalService());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QVERIFY(setting.isFollowing());
        QCOMPARE(setting.preference(), ColorSchemeSetting::Preference::noPreference);
        QVERIFY(publishPortal());
        QSignalSpy changed(&setting, &ColorSchemeSetting::preferenceChanged);
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QDBusVariant(quint32(1)));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferDark, kWaitMs);
        QCOMPARE(changed.count(), 1);
        // A signal of another shape changes nothing.
        QVERIFY(emitFromPeer(QString::fromLatin1(PortalColorSchemeSetting::kPath),
                             QString::fromLatin1(PortalColorSchemeSetting::kInterface),
                             QStringLiteral("SettingChanged"), {QStringLiteral("org.freedesktop.appearance")}));
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QDBusVariant(quint32(2)));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferLight, kWaitMs);
        QCOMPARE(changed.count(), 2);
    }

    void readsKdesColourScheme_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<int>("expected");
        QTest::newRow("Breeze Dark") << "49,54,59" << int(ColorSchemeSetting::Preference::preferDark);
        QTest::newRow("Breeze") << "239,240,241" << int(ColorSchemeSetting::Preference::preferLight);
        QTest::newRow("blanks around") << " 20 , 20 , 20 " << int(ColorSchemeSetting::Preference::preferDark);
        QTest::newRow("two parts") << "20,20" << int(ColorSchemeSetting::Preference::noPreference);
        QTest::newRow("out of range") << "20,20,999" << int(ColorSchemeSetting::Preference::noPreference);
        QTest::newRow("not numbers") << "dark" << int(ColorSchemeSetting::Preference::noPreference);
    }
    void readsKdesColourScheme()
    {
        QFETCH(QString, background);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kdeglobals"));
        writeKdeglobals(path, background);
        QCOMPARE(int(KdeColorSchemeSetting::readPreference(path)), expected);
        QCOMPARE(KdeColorSchemeSetting::readPreference(dir.filePath(QStringLiteral("missing"))),
                 ColorSchemeSetting::Preference::noPreference);
    }

    // A switch in KDE's colour settings rewrites kdeglobals and announces it; where the portal
    // gives no color-scheme the look follows either announcement.
    void followsKdesChangeNotices()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kdeglobals"));
        writeKdeglobals(path, QStringLiteral("239,240,241"));
        auto* kde = new KdeColorSchemeSetting(QDBusConnection::sessionBus(), path);
        QVERIFY(kde->isFollowing());
        auto* noPortal = new PortalColorSchemeSetting(QDBusConnection::sessionBus(), fakePortalService() + "None");
        LayeredColorSchemeSetting setting{std::unique_ptr<ColorSchemeSetting>(noPortal),
                                          std::unique_ptr<ColorSchemeSetting>(kde)};
        QTRY_VERIFY_WITH_TIMEOUT(noPortal->hasRead(), kWaitMs);
        QCOMPARE(setting.preference(), ColorSchemeSetting::Preference::preferLight);
        ScopedShared<ColorSchemeSetting> settingShared(setting);
        QSignalSpy changed(&setting, &ColorSchemeSetting::preferenceChanged);

        writeKdeglobals(path, QStringLiteral("49,54,59"));
        QVERIFY(emitFromPeer(QString::fromLatin1(KdeColorSchemeSetting::kNotifyPath),
                             QString::fromLatin1(KdeColorSchemeSetting::kNotifyInterface),
                             QString::fromLatin1(KdeColorSchemeSetting::kNotifySignal),
                             {QVariant::fromValue(QMap<QString, QVariant>())}));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferDark, kWaitMs);
        QCOMPARE(DS::currentAppearance(), DS::Appearance::dark);
        QCOMPARE(DS::Colors::bg1(), QColor(29, 34, 37));
        QCOMPARE(changed.count(), 1);

        writeKdeglobals(path, QStringLiteral("239,240,241"));
        QVERIFY(emitFromPeer(QString::fromLatin1(KdeColorSchemeSetting::kGlobalSettingsPath),
                             QString::fromLatin1(KdeColorSchemeSetting::kGlobalSettingsInterface),
                             QString::fromLatin1(KdeColorSchemeSetting::kGlobalSettingsSignal), {0, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(setting.preference(), ColorSchemeSetting::Preference::preferLight, kWaitMs);
        QCOMPARE(DS::currentAppearance(), DS::Appearance::light);
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
