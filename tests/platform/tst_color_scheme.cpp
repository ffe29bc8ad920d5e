#include "core/SharedInstance.h"
#include "platform/linux/PortalColorSchemeSetting.h"
#include "ui/dashboard/components/DS.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusVariant>
#include <QSignalSpy>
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

class TestColorScheme : public QObject {
    Q_OBJECT
    QDBusConnection portalBus = QDBusConnection(QString());
    FakePortal portal;

    bool publishPortal()
    {
        portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        return portalBus.isConnected() &&
               portalBus.registerObject(QString::fromLatin1(PortalColorSchemeSetting::kPath), &portal,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               portalBus.registerService(QString::fromLatin1(PortalColorSchemeSetting::kService));
    }
    void withdrawPortal()
    {
        portalBus.unregisterService(QString::fromLatin1(PortalColorSchemeSetting::kService));
        portalBus.unregisterObject(QString::fromLatin1(PortalColorSchemeSetting::kPath));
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
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QCOMPARE(portal.reads, 1);
        QCOMPARE(int(setting.preference()), expected);
    }

    void withoutAPortalTheLookFollowsThePalette()
    {
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
        QCOMPARE(setting.preference(), ColorSchemeSetting::Preference::noPreference);
    }

    // A switch in the desktop's appearance settings reaches the open windows at once.
    void followsChangesLiveAndDashboardLookWithIt()
    {
        portal.value = quint32(0);
        QVERIFY(publishPortal());
        PortalColorSchemeSetting setting(QDBusConnection::sessionBus());
        QTRY_VERIFY_WITH_TIMEOUT(setting.hasRead(), kWaitMs);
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
};

QTEST_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
