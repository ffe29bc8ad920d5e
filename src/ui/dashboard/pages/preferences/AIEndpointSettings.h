#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AppSettings;
class SecretStore;

// The AI endpoint's settings as the card edits them: the base URL and the model in the settings
// file, the key in the keyring (never in the settings file, never logged). Main thread only.
class AIEndpointSettings : public QObject {
    Q_OBJECT
public:
    enum class Outcome { saved, badUrl, modelMissing, keyOverHttp, keySaveFailed };

    AIEndpointSettings(AppSettings& settings, SecretStore& secrets, std::function<bool()> signedIn,
                       QObject* parent = nullptr);

    QString baseUrl() const;
    QString model() const;
    // As last read from the keyring (once at creation, and after each change made here).
    bool hasKey() const { return m_hasKey; }
    bool isSignedIn() const { return m_signedIn && m_signedIn(); }

    // Both empty turns the endpoint off. An empty `key` keeps the stored one. Nothing is written
    // unless all of it can be: a key the keyring refuses leaves URL and model as they were.
    Outcome save(const QString& baseUrl, const QString& model, const QString& key);
    bool removeKey();

    // The outcome in the interface language, for the card.
    static QString describe(Outcome outcome, const QString& baseUrl);

Q_SIGNALS:
    void changed();

private:
    void readKeyState();

    AppSettings& m_settings;
    SecretStore& m_secrets;
    std::function<bool()> m_signedIn;
    bool m_hasKey = false;
};
