#include "AIPolishViewModel.h"

#include "core/Log.h"

#include "platform/DesktopEntries.h"
#include "settings/AppSettings.h"
#include "core/TextLines.h"
#include "strings/L.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace {

// Application ids are desktop-entry ids where the application has one, else window classes.
std::optional<AppInfo> desktopEntryAppInfo(const QString& bundleId)
{
    if (bundleId.isEmpty() || bundleId.contains(u'/'))
        return std::nullopt;
    std::optional<DesktopEntry> found = DesktopEntries::find(bundleId);
    if (!found || found->name.isEmpty()) {
        found.reset();
        for (const DesktopEntry& entry : DesktopEntries::installed()) {
            if (!entry.name.isEmpty() && entry.wmClass.compare(bundleId, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
    }
    if (!found)
        return std::nullopt;
    AppInfo info;
    info.name = found->localizedName;
    if (!found->icon.isEmpty())
        info.icon = QFileInfo(found->icon).isAbsolute() ? QIcon(found->icon) : QIcon::fromTheme(found->icon);
    return info;
}

AIPolishViewModel::AppInfoProvider& appInfoProvider()
{
    static AIPolishViewModel::AppInfoProvider provider;
    return provider;
}

// Plain comparison by Unicode scalar values after canonical normalisation.
bool scalarLess(const QString& a, const QString& b)
{
    const QList<uint> ua = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> ub = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

void AIPolishViewModel::setAppInfoProvider(AppInfoProvider provider)
{
    appInfoProvider() = std::move(provider);
}

AIPolishViewModel::AIPolishViewModel(AppSettings& settings, QObject* parent) : QObject(parent), m_settings(settings)
{
    const AppSettings& s = m_settings;
    m_enableAIPolish = s.enableAIPolish();
    m_polishThreshold = s.polishThreshold();
    m_selectedProfileId = s.selectedProfileId();
    m_customProfiles = s.customProfiles();
    m_appProfileMapping = s.appProfileMapping();
    m_enableInSentencePatterns = s.enableInSentencePatterns();
    m_enableTriggerCommands = s.enableTriggerCommands();
    m_triggerWord = s.triggerWord();
    m_punctuationMode = s.punctuationMode();
}

QString AIPolishViewModel::profileIdFor(const QUuid& id)
{
    return CustomProfile::canonicalId(id);
}

namespace {
// A style's id is compared as a UUID in its canonical text, whatever form the list holds it in.
bool hasProfileId(const CustomProfile& p, const QString& profileId)
{
    return CustomProfile::canonicalId(p.id) == profileId;
}
}  // namespace

void AIPolishViewModel::setEnableAIPolish(bool v)
{
    const bool changed = m_enableAIPolish != v;
    m_enableAIPolish = v;
    if (changed)
        Q_EMIT enableAIPolishChanged();
    m_settings.setEnableAIPolish(v);
}

void AIPolishViewModel::setSelectedProfileId(const QString& v)
{
    const bool changed = m_selectedProfileId != v;
    m_selectedProfileId = v;
    if (changed)
        Q_EMIT selectedProfileIdChanged();
    m_settings.setSelectedProfileId(v);
    m_settings.setDefaultProfile(v);
}

void AIPolishViewModel::setCustomProfiles(const QList<CustomProfile>& v)
{
    const bool changed = m_customProfiles != v;
    m_customProfiles = v;
    writeCustomProfiles(changed);
}

void AIPolishViewModel::setAppProfileMapping(const QHash<QString, QString>& v)
{
    const bool changed = m_appProfileMapping != v;
    m_appProfileMapping = v;
    writeAppMapping(changed);
}

void AIPolishViewModel::setEnableInSentencePatterns(bool v)
{
    const bool changed = m_enableInSentencePatterns != v;
    m_enableInSentencePatterns = v;
    if (changed)
        Q_EMIT enableInSentencePatternsChanged();
    m_settings.setEnableInSentencePatterns(v);
}

void AIPolishViewModel::setEnableTriggerCommands(bool v)
{
    const bool changed = m_enableTriggerCommands != v;
    m_enableTriggerCommands = v;
    if (changed)
        Q_EMIT enableTriggerCommandsChanged();
    m_settings.setEnableTriggerCommands(v);
}

void AIPolishViewModel::setTriggerWord(const QString& v)
{
    const bool changed = m_triggerWord != v;
    m_triggerWord = v;
    if (changed)
        Q_EMIT triggerWordChanged();
    m_settings.setTriggerWord(v);
}

void AIPolishViewModel::setPunctuationMode(const QString& v)
{
    const bool changed = m_punctuationMode != v;
    m_punctuationMode = v;
    if (changed)
        Q_EMIT punctuationModeChanged();
    m_settings.setPunctuationMode(v);
}

void AIPolishViewModel::writeCustomProfiles(bool notify)
{
    if (notify)
        Q_EMIT customProfilesChanged();
    m_settings.setCustomProfiles(m_customProfiles);
}

void AIPolishViewModel::writeAppMapping(bool notify)
{
    if (notify)
        Q_EMIT appProfileMappingChanged();
    m_settings.setAppProfileMapping(m_appProfileMapping);
}

void AIPolishViewModel::selectProfile(const QString& profileId)
{
    setSelectedProfileId(profileId);
}

bool AIPolishViewModel::canAddCustomProfile() const
{
    return m_customProfiles.size() < CustomProfile::kMaxStored;
}

bool AIPolishViewModel::addCustomProfile(const QString& name, const QString& prompt)
{
    if (!canAddCustomProfile()) {
        qCWarning(lcSettings).noquote() << QStringLiteral(
                                               "[AIPolish] ⚠️ Custom style \"%1\" refused: %2 are kept already")
                                               .arg(name)
                                               .arg(m_customProfiles.size());
        return false;
    }
    m_customProfiles.append(CustomProfile{profileIdFor(QUuid::createUuid()), name, prompt});
    writeCustomProfiles(true);
    return true;
}

void AIPolishViewModel::updateCustomProfile(const QUuid& id, const QString& name, const QString& prompt)
{
    const auto it = std::find_if(m_customProfiles.begin(), m_customProfiles.end(),
                                 [&](const CustomProfile& p) { return hasProfileId(p, profileIdFor(id)); });
    if (it == m_customProfiles.end())
        return;
    it->name = name;
    writeCustomProfiles(true);
    it->prompt = prompt;
    writeCustomProfiles(true);
}

void AIPolishViewModel::deleteCustomProfile(const QUuid& id)
{
    const QString s = profileIdFor(id);
    const QString standard = rawValue(PolishProfile::standard);
    if (m_selectedProfileId == s)
        setSelectedProfileId(standard);
    // The map is shared with the store after every write, so change it through insert(), which
    // detaches, never through a held iterator.
    const QList<QString> bundleIds = m_appProfileMapping.keys(s);
    for (const QString& bundleId : bundleIds) {
        m_appProfileMapping.insert(bundleId, standard);  // the entry stays, now on the standard style
        writeAppMapping(true);
    }
    const qsizetype removed = m_customProfiles.removeIf([&](const CustomProfile& p) { return hasProfileId(p, s); });
    writeCustomProfiles(removed > 0);
}

ProfileResolution AIPolishViewModel::resolveProfile(const std::optional<QString>& bundleId) const
{
    QString key = m_selectedProfileId;
    if (bundleId) {
        const auto it = m_appProfileMapping.constFind(*bundleId);
        if (it != m_appProfileMapping.cend())
            key = it.value();  // an application's entry wins, whatever it holds
    }
    if (const auto builtin = polishProfileFromRaw(key))
        return {*builtin, std::nullopt};
    for (const CustomProfile& p : m_customProfiles) {
        if (hasProfileId(p, key))
            return {PolishProfile::standard, p.prompt};
    }
    return {PolishProfile::standard, std::nullopt};
}

void AIPolishViewModel::addAppMapping(const QString& bundleId, const QString& profileId)
{
    m_appProfileMapping.insert(bundleId, profileId);
    writeAppMapping(true);
}

void AIPolishViewModel::removeAppMapping(const QString& bundleId)
{
    const bool removed = m_appProfileMapping.remove(bundleId) > 0;
    writeAppMapping(removed);
}

std::optional<AppInfo> AIPolishViewModel::installedAppInfo(const QString& bundleId)
{
    const AppInfoProvider& provider = appInfoProvider();
    return provider ? provider(bundleId) : desktopEntryAppInfo(bundleId);
}

AppInfo AIPolishViewModel::getAppInfo(const QString& bundleId) const
{
    const std::optional<AppInfo> info = installedAppInfo(bundleId);
    if (!info)
        return {bundleId, QIcon()};
    return *info;
}

QList<AppProfileInfo> AIPolishViewModel::getConfiguredApps() const
{
    QList<AppProfileInfo> rows;
    for (auto it = m_appProfileMapping.cbegin(); it != m_appProfileMapping.cend(); ++it) {
        const AppInfo info = getAppInfo(it.key());
        rows.append({QUuid::createUuid(), it.key(), info.name, info.icon, it.value()});
    }
    std::sort(rows.begin(), rows.end(),
              [](const AppProfileInfo& a, const AppProfileInfo& b) { return scalarLess(a.name, b.name); });
    return rows;
}

bool AIPolishViewModel::canSaveCustomProfile(const QString& name, const QString& prompt)
{
    return !name.trimmed().isEmpty() && !prompt.trimmed().isEmpty();
}

bool AIPolishViewModel::saveCustomProfile(const std::optional<QUuid>& editingId, const QString& name,
                                          const QString& prompt)
{
    const QString n = TextLines::joined(name.trimmed());
    const QString p = prompt.trimmed();
    if (!editingId)
        return addCustomProfile(n, p);
    updateCustomProfile(*editingId, n, p);
    return true;
}

QString AIPolishViewModel::commitTriggerWord(const QString& typed)
{
    const QString word = typed.trimmed();
    if (!word.isEmpty())
        setTriggerWord(word);
    return m_triggerWord;
}

QString AIPolishViewModel::shownTriggerWord(const QString& typed) const
{
    return typed.isEmpty() ? m_triggerWord : typed;
}

QList<StyleOption> AIPolishViewModel::styleOptions() const
{
    QList<StyleOption> out;
    for (PolishProfile p : allPolishProfiles())
        out.append({rawValue(p), displayName(p)});
    for (const CustomProfile& c : m_customProfiles)
        out.append({profileIdFor(QUuid(c.id)), c.name});
    return out;
}

QList<StyleOption> AIPolishViewModel::punctuationOptions()
{
    return {{QStringLiteral("full"), L::AIPolish::punctuationFull()},
            {QStringLiteral("no_end"), L::AIPolish::punctuationNoEnd()},
            {QStringLiteral("spaces"), L::AIPolish::punctuationSpaces()}};
}
