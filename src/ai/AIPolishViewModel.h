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

// One row of the per-application style list.
struct AppProfileInfo {
    QUuid id;  // new on every construction
    QString bundleId;
    QString name;
    QIcon icon;  // null = none
    QString profileId;
};

// One choice of a style menu: the style's id and the name it shows.
struct StyleOption {
    QString id;
    QString name;
    bool operator==(const StyleOption&) const = default;
};

// Name and icon of an installed application, by application id.
struct AppInfo {
    QString name;
    QIcon icon;  // null = none
};

// The polish settings as the AI polish page edits them and as the dictation path resolves the
// style for the application in front. Each instance is a snapshot of AppSettings::shared()
// taken at construction; every assignment is written straight back to the store (also an
// unchanged value), and a property notifies only when its value really changes.
//
// Application ids follow the frontmost-application scheme (platform/FrontmostApplication.h):
// the desktop-entry id, else the window class.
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
    // Looks up an installed application's name and icon (default: the desktop entries).
    using AppInfoProvider = std::function<std::optional<AppInfo>(const QString& bundleId)>;
    static void setAppInfoProvider(AppInfoProvider provider);  // nullptr restores the default
    // The installed application's name and icon through that provider; nullopt when none.
    static std::optional<AppInfo> installedAppInfo(const QString& bundleId);

    explicit AIPolishViewModel(QObject* parent = nullptr);

    bool enableAIPolish() const { return m_enableAIPolish; }
    void setEnableAIPolish(bool v);
    // A copy taken at construction; neither read nor written through the view model.
    int polishThreshold() const { return m_polishThreshold; }
    QString selectedProfileId() const { return m_selectedProfileId; }
    // Writes selectedProfileId and then defaultProfile.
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
    void addCustomProfile(const QString& name, const QString& prompt);
    void updateCustomProfile(const QUuid& id, const QString& name, const QString& prompt);
    // Selection and application entries that pointed at it fall back to "standard".
    void deleteCustomProfile(const QUuid& id);

    // The application's entry when there is one, else the global selection.
    ProfileResolution resolveProfile(const std::optional<QString>& bundleId) const;

    void addAppMapping(const QString& bundleId, const QString& profileId);
    void removeAppMapping(const QString& bundleId);
    // (the application id itself, no icon) when the application is not found.
    AppInfo getAppInfo(const QString& bundleId) const;
    // Sorted by name (Unicode scalar order after canonical normalisation).
    QList<AppProfileInfo> getConfiguredApps() const;

    // The style editor: saving needs a name and a prompt that are not blank. A save trims both
    // (the name also onto one line) and adds a new style, or updates the one being edited.
    static bool canSaveCustomProfile(const QString& name, const QString& prompt);
    void saveCustomProfile(const std::optional<QUuid>& editingId, const QString& name, const QString& prompt);

    // The trigger word's OK button: a typed word that is not blank once trimmed is stored
    // trimmed; a blank one stores nothing. Returns what the field shows afterwards (the stored
    // word either way).
    QString commitTriggerWord(const QString& typed);
    // The word the trigger examples show: the typed text as it is, or the stored word while the
    // field is empty.
    QString shownTriggerWord(const QString& typed) const;

    // A style menu's choices: the five built-in styles in their order, then the custom styles
    // in creation order.
    QList<StyleOption> styleOptions() const;
    // The punctuation menu: (label, stored value) for "full", "no_end" and "spaces".
    static QList<StyleOption> punctuationOptions();

    // Canonical text of a custom style's id: 36 characters, upper case, with hyphens.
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
