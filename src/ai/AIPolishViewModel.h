#pragma once

#include "ai/PolishProfile.h"

#include "settings/SettingsTypes.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class AppSettings;

struct AppProfileInfo {
    QUuid id;  // new on every construction
    QString bundleId;
    QString name;
    QIcon icon;  // null = none
    QString profileId;
};

struct StyleOption {
    QString id;
    QString name;
    bool operator==(const StyleOption&) const = default;
};

struct AppInfo {
    QString name;
    QIcon icon;  // null = none
};

// A snapshot of the settings taken at construction. Every assignment is written through
// to the store, even an unchanged value; properties notify only on real changes.
class AIPolishViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enableAIPolish READ enableAIPolish WRITE setEnableAIPolish NOTIFY enableAIPolishChanged)
    Q_PROPERTY(int polishThreshold READ polishThreshold CONSTANT)
    Q_PROPERTY(
        QString selectedProfileId READ selectedProfileId WRITE setSelectedProfileId NOTIFY selectedProfileIdChanged)
    Q_PROPERTY(bool enableInSentencePatterns READ enableInSentencePatterns WRITE setEnableInSentencePatterns NOTIFY
                   enableInSentencePatternsChanged)
    Q_PROPERTY(bool enableTriggerCommands READ enableTriggerCommands WRITE setEnableTriggerCommands NOTIFY
                   enableTriggerCommandsChanged)
    Q_PROPERTY(QString triggerWord READ triggerWord WRITE setTriggerWord NOTIFY triggerWordChanged)
    Q_PROPERTY(QString punctuationMode READ punctuationMode WRITE setPunctuationMode NOTIFY punctuationModeChanged)

public:
    // Default: the desktop entries.
    using AppInfoProvider = std::function<std::optional<AppInfo>(const QString& bundleId)>;
    static void setAppInfoProvider(AppInfoProvider provider);  // nullptr restores the default
    static std::optional<AppInfo> installedAppInfo(const QString& bundleId);

    explicit AIPolishViewModel(AppSettings& settings, QObject* parent = nullptr);

    bool enableAIPolish() const { return m_enableAIPolish; }
    void setEnableAIPolish(bool v);
    // A copy taken at construction; never written.
    int polishThreshold() const { return m_polishThreshold; }
    QString selectedProfileId() const { return m_selectedProfileId; }
    // Also writes defaultProfile.
    void setSelectedProfileId(const QString& v);
    QList<CustomProfile> customProfiles() const { return m_customProfiles; }
    void setCustomProfiles(const QList<CustomProfile>& v);
    QHash<QString, QString> appProfileMapping() const { return m_appProfileMapping; }
    void setAppProfileMapping(const QHash<QString, QString>& v);
    bool enableInSentencePatterns() const { return m_enableInSentencePatterns; }
    void setEnableInSentencePatterns(bool v);
    bool enableTriggerCommands() const { return m_enableTriggerCommands; }
    void setEnableTriggerCommands(bool v);
    QString triggerWord() const { return m_triggerWord; }
    void setTriggerWord(const QString& v);
    QString punctuationMode() const { return m_punctuationMode; }
    void setPunctuationMode(const QString& v);

    void selectProfile(const QString& profileId);
    // False, with nothing changed, once CustomProfile::kMaxStored styles are kept.
    bool addCustomProfile(const QString& name, const QString& prompt);
    bool canAddCustomProfile() const;
    void updateCustomProfile(const QUuid& id, const QString& name, const QString& prompt);
    // The selection and entries that used it fall back to "standard".
    void deleteCustomProfile(const QUuid& id);

    // The application's entry wins over the global selection.
    ProfileResolution resolveProfile(const std::optional<QString>& bundleId) const;

    void addAppMapping(const QString& bundleId, const QString& profileId);
    void removeAppMapping(const QString& bundleId);
    // Not found: the application id itself, no icon.
    AppInfo getAppInfo(const QString& bundleId) const;
    // Sorted by name.
    QList<AppProfileInfo> getConfiguredApps() const;

    // Name and prompt must not be blank.
    static bool canSaveCustomProfile(const QString& name, const QString& prompt);
    // False when a new style is refused (addCustomProfile).
    bool saveCustomProfile(const std::optional<QUuid>& editingId, const QString& name, const QString& prompt);

    // A blank word stores nothing. Returns the stored word, for the field to show.
    QString commitTriggerWord(const QString& typed);
    // The stored word while the field is empty.
    QString shownTriggerWord(const QString& typed) const;

    // Built-in styles, then custom styles in creation order.
    QList<StyleOption> styleOptions() const;
    // StyleOption::id holds the stored value.
    static QList<StyleOption> punctuationOptions();

    // Upper case, with hyphens, no braces.
    static QString profileIdFor(const QUuid& id);

Q_SIGNALS:
    void enableAIPolishChanged();
    void selectedProfileIdChanged();
    void customProfilesChanged();
    void appProfileMappingChanged();
    void enableInSentencePatternsChanged();
    void enableTriggerCommandsChanged();
    void triggerWordChanged();
    void punctuationModeChanged();

private:
    void writeCustomProfiles(bool notify);
    void writeAppMapping(bool notify);

    AppSettings& m_settings;
    bool m_enableAIPolish = false;
    int m_polishThreshold = 0;
    QString m_selectedProfileId;
    QList<CustomProfile> m_customProfiles;
    QHash<QString, QString> m_appProfileMapping;
    bool m_enableInSentencePatterns = false;
    bool m_enableTriggerCommands = false;
    QString m_triggerWord;
    QString m_punctuationMode;
};
