#include "KdeColorSchemeSetting.h"
#include "platform/linux/LinuxPlatform.h"

#include "core/Log.h"

#include <QColor>
#include <QFile>
#include <QStandardPaths>

#include <optional>

namespace {

// A bare INI reader: QSettings would turn "r,g,b" into a list and keep the file cached.
std::optional<QColor> windowBackground(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inWindowGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inWindowGroup = line == QLatin1String("[Colors:Window]");
            continue;
        }
        if (!inWindowGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed() != QLatin1String("BackgroundNormal"))
            continue;
        const QStringList parts = line.mid(eq + 1).split(u',');
        if (parts.size() < 3)
            return std::nullopt;
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            rgb[i] = parts.at(i).trimmed().toInt(&ok);
            if (!ok || rgb[i] < 0 || rgb[i] > 255)
                return std::nullopt;
        }
        return QColor(rgb[0], rgb[1], rgb[2]);
    }
    return std::nullopt;
}

}  // namespace

KdeColorSchemeSetting::KdeColorSchemeSetting(const QDBusConnection& bus, const QString& kdeglobals, QObject* parent)
    : ColorSchemeSetting(parent), m_bus(bus), m_path(kdeglobals.isEmpty() ? kdeglobalsPath() : kdeglobals)
{
    m_preference = readPreference(m_path);
    if (!m_bus.isConnected())
        return;
    // Any sender: KDE's settings daemon and the applications that write the file announce it.
    const bool notify =
        m_bus.connect(QString(), QString::fromLatin1(kNotifyPath), QString::fromLatin1(kNotifyInterface),
                      QString::fromLatin1(kNotifySignal), this, SLOT(onNotice(QDBusMessage)));
    const bool global = m_bus.connect(QString(), QString::fromLatin1(kGlobalSettingsPath),
                                      QString::fromLatin1(kGlobalSettingsInterface),
                                      QString::fromLatin1(kGlobalSettingsSignal), this, SLOT(onNotice(QDBusMessage)));
    m_following = notify && global;
    if (!m_following)
        qCWarning(lcPlatform).noquote() << "[Appearance] ⚠️ KDE's colour-scheme changes cannot be followed:"
                                        << m_bus.lastError().message();
}

QString KdeColorSchemeSetting::kdeglobalsPath()
{
    const QString found = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    if (!found.isEmpty())
        return found;
    // Not there yet: the user's own file, once KDE writes it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kdeglobals");
}

bool KdeColorSchemeSetting::isKdeDesktop()
{
    const QList<QByteArray> names = qgetenv("XDG_CURRENT_DESKTOP").toUpper().split(':');
    return names.contains("KDE");
}

ColorSchemeSetting::Preference KdeColorSchemeSetting::readPreference(const QString& kdeglobals)
{
    const std::optional<QColor> window = windowBackground(kdeglobals);
    if (!window)
        return Preference::noPreference;
    return window->lightnessF() < 0.5 ? Preference::preferDark : Preference::preferLight;
}

void KdeColorSchemeSetting::onNotice(const QDBusMessage&)
{
    // Which groups changed matters less than reading one small file again.
    reread();
}

void KdeColorSchemeSetting::reread()
{
    if (m_path.isEmpty() || !QFile::exists(m_path))
        m_path = kdeglobalsPath();
    const Preference next = readPreference(m_path);
    if (next == m_preference)
        return;
    m_preference = next;
    qCInfo(lcPlatform).noquote() << "[Appearance] KDE colour scheme:" << int(next);
    Q_EMIT preferenceChanged(next);
}

LayeredColorSchemeSetting::LayeredColorSchemeSetting(std::unique_ptr<ColorSchemeSetting> first,
                                                     std::unique_ptr<ColorSchemeSetting> second, QObject* parent)
    : ColorSchemeSetting(parent), m_first(std::move(first)), m_second(std::move(second))
{
    for (ColorSchemeSetting* source : {m_first.get(), m_second.get()})
        connect(source, &ColorSchemeSetting::preferenceChanged, this, &LayeredColorSchemeSetting::update);
    m_preference = m_first->preference() != Preference::noPreference ? m_first->preference() : m_second->preference();
}

LayeredColorSchemeSetting::~LayeredColorSchemeSetting() = default;

void LayeredColorSchemeSetting::update()
{
    const Preference next =
        m_first->preference() != Preference::noPreference ? m_first->preference() : m_second->preference();
    if (next == m_preference)
        return;
    m_preference = next;
    Q_EMIT preferenceChanged(next);
}
