#pragma once

#include "speech/RemoteSpeechService.h"

#include <QObject>
#include <QPointer>
#include <QString>

class AppSettings;
class SecretStore;

// The speech server's settings as its card edits them: the base URL and the model in the
// settings file, the key in the keyring (never in the settings file, never logged), and whether
// dictation uses it. Main thread only.
class RemoteAsrSettings : public QObject {
    Q_OBJECT
public:
    enum class Outcome { saved, badUrl, plainHttp, modelMissing, keySaveFailed };

    RemoteAsrSettings(AppSettings& settings, SecretStore& secrets, QObject* parent = nullptr);
    ~RemoteAsrSettings() override;

    QString baseUrl() const;
    QString model() const;
    // As last read from the keyring (once at creation, and after each change made here).
    bool hasKey() const { return m_hasKey; }
    bool isInUse() const;
    // Off gives dictation back to the cloud recogniser, as the on-device switch does.
    void setInUse(bool on);
    // A saved URL and model.
    bool isConfigured() const;

    // An empty `key` keeps the stored one. Nothing is written unless all of it can be: a key the
    // keyring refuses leaves URL and model as they were. Both empty clears the server.
    Outcome save(const QString& baseUrl, const QString& model, const QString& key);
    bool removeKey();
    // Sends a second of silence to the saved server; tested() follows once.
    void test();
    bool isTesting() const { return m_tester != nullptr; }

    // The outcome in the interface language, for the card.
    static QString describe(Outcome outcome, const QString& baseUrl);
    // "host:port" of a base URL, for the card's words.
    static QString hostOf(const QString& baseUrl);

Q_SIGNALS:
    void changed();
    // `message`: what came back, or what failed, in the interface language.
    void tested(bool ok, const QString& message);

private:
    void readKeyState();
    void endTest(bool ok, const QString& message);

    AppSettings& m_settings;
    SecretStore& m_secrets;
    bool m_hasKey = false;
    QPointer<RemoteSpeechService> m_tester;
};
