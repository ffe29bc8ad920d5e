#pragma once

#include "StartupServices.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AppDelegate;

// Wires the services the delegate made into a running application, in four steps: skills,
// interface, input services, then the settings observers and the hotkey tap. Holds the
// delegate only weakly; lives (with its observers) until the process ends.
class AppBootstrapper : public QObject {
    Q_OBJECT
public:
    // On-device parameter changes closer together than this build one recogniser.
    static constexpr int kWhisperParamsDebounceMs = 500;

    explicit AppBootstrapper(QObject* parent = nullptr);
    ~AppBootstrapper() override;

    void bootstrap(AppDelegate* delegate);

    // Generation of the newest preload; a preload that ends after a newer one started is
    // ignored, so it never overwrites the newer load state.
    quint64 preloadGeneration() const { return m_preloadGeneration; }
    QTimer& whisperParamsDebounce() { return m_paramsDebounce; }

private:
    void setupSkills();
    void setupInterface();
    void setupInputServices();
    void setupObservers();
    void startHotkey();

    void switchToWhisper(const QString& modelId, const QString& language, double temperature);
    void startPreload(StartupServices::Recognizer recognizer, const QString& modelId);
    void onEngineChanged();
    void onWhisperParamsSettled();

    QPointer<AppDelegate> m_delegate;
    QList<QMetaObject::Connection> m_cancellables;
    QTimer m_paramsDebounce;
    quint64 m_preloadGeneration = 0;
};
