#pragma once

#include "FakeDoubaoServer.h"
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppProcess;
class QSqlQuery;

// One run of the real `orlune` binary for an end-to-end test: private stores, signed in and past
// onboarding, a fake product server and a fake streaming recogniser on 127.0.0.1, and a text
// window of the test's own to dictate into. Holding the default hotkey (left Alt) goes through
// XTest while espeak-ng speech flows through the PulseAudio pipe source; the dashboard is driven
// over the accessibility bus. Helpers report failures through QTest, so a test function checks
// QTest::currentTestFailed() where it must stop early.
class E2eSession : public QObject {
public:
    static constexpr int kStartTimeoutMs = 20000;
    static constexpr int kResultTimeoutMs = 20000;
    static constexpr int kStopTimeoutMs = 5000;
    static constexpr int kPageTimeoutMs = 10000;
    static const QString kWindowTitle;
    // What the memo skill's fake reply saves.
    static const QString kMemoText;

    // From initTestCase: the spoken sentence as a WAV file, made once.
    // Whether the binary under test has its on-device engine: built with it, the host beside it.
    static bool engineBuiltIn();
    static bool prepareSpeech();
    static void removeSpeech();
    // How long the speech that dictateOnDevice() plays into the microphone lasts.
    static double speechSeconds();

    // From init(): fresh stores and servers, the text window shown.
    E2eSession();
    // From cleanup(): the application stopped (its log printed when the test failed).
    ~E2eSession() override;

    TestEnv& env() { return *m_env; }
    FakeHttpServer& product() { return *m_product; }
    FakeDoubaoServer& recogniser() { return *m_recogniser; }
    QTextEdit& window() { return *m_window; }
    AppProcess* app() { return m_app.get(); }
    QByteArray appLog() const;
    // What the fake recogniser answers each utterance with; with answerFinals false it sends no
    // final result at all.
    QString recognisedText;
    // When set, the final result's JSON as it is sent, in place of one made of recognisedText.
    QByteArray recognisedJson;
    bool answerFinals = true;
    // Connections (by index) whose final text the test sends itself.
    QSet<int> heldFinals;
    // The keys of the hotkey the dictations hold, as xdotool names them, pressed in this order
    // and let go of in the reverse one; they must match the application's hotkey setting.
    QStringList hotkey{QStringLiteral("Alt_L")};
    // When set, dictate() presses (true) and releases (false) through it in place of the hotkey,
    // as a compositor's key binding does.
    std::function<void(bool press)> holdThrough;
    // Set for the application over the session's own environment; an empty value unsets a
    // service address.
    QMap<QString, QString> appEnv;
    // A program the next run of the application starts under (AppProcess::setLauncher).
    QStringList launcher;

    // A run of the application before this one is quit first and its exit checked. Returns once
    // its hotkey is up and voice input is on; with `waitForStart` false, once the process runs.
    void startApp(bool waitForStart = true);
    // Quits the application and checks it ended with status 0 (AppProcess::verifyQuit).
    void quitApp();
    // A first start as a newcomer has it: not signed in, onboarding ahead, and a "browser" that
    // answers the sign-in page the way the product site does, by opening the callback link
    // through the desktop's opener with `token`; or one that fails to start, as where no
    // browser opens. Either writes the address it was given to "browser.asked" in the data folder.
    enum class NewcomerBrowser { signsIn, fails };
    void startNewcomer(const QString& token, NewcomerBrowser browser = NewcomerBrowser::signsIn);
    void focusWindow();
    // Holds the hotkey, feeds the speech into the microphone once recording has begun, releases.
    void dictate(const std::function<void()>& whileHolding = {});
    // The same with the on-device engine, which has no connection: holds the hotkey until the
    // microphone is open, feeds the speech `repeats` times in a row, releases. Since the input is
    // opened on a thread of its own, the first seconds fed can be gone before it reads: feed twice.
    void dictateOnDevice(int repeats = 1);
    // Holds the hotkey until the recogniser has a connection for it (its index), feeds the speech
    // and waits until `audioSeconds` of it arrived (0: not at all); the key stays held.
    int holdAndSpeak(double audioSeconds);
    // The recogniser's frames: a running text and the final one.
    static QByteArray partialFrame(const QString& text);
    static QByteArray finalFrame(const QString& text);
    // The client has sent its last audio packet on that connection.
    static bool sentLastAudio(const FakeDoubaoServer::Connection& c);
    // Until a window of the application shows an element with that name (a card's text).
    static bool waitShown(const QString& name);
    // The application's top-level windows (its tray icon's among them) where the X server has
    // them; with onlyVisible, those shown.
    struct AppWindow {
        QString id;
        QRect geometry;
    };
    static QList<AppWindow> appWindows(bool onlyVisible);
    // The tray icon clicked once it is shown: its menu is open, its rows reached with the
    // keyboard (the tray host keeps them from the accessibility bus).
    void openTrayMenu();
    // The tray menu opened and its first row that can be chosen taken.
    void openDashboard();
    // The memo skill's reply and key set up before the application starts.
    void prepareMemo();
    // A dictation into the running application with the memo skill's key tapped.
    void dictateMemoIntoRunningApp();
    // prepareMemo, startApp, dictateMemoIntoRunningApp.
    void dictateMemo();

    // The application's elements through the accessibility bus, as a screen reader sees them.
    static bool drive(const QStringList& args);
    // Every element shown, for a failure's message.
    static QString namesShown();
    // Where a showing element lies on the screen, or one character of its text (negative: from
    // the end); empty when there is none.
    static QRect extents(const QString& name, const QString& role = QString());
    static QRect characterBox(const QString& name, int index, const QString& role = QString());

    // Records in the application's store.
    int recordCount();
    QVariantMap lastRecord();
    // Every record's content, oldest first.
    QStringList recordContents();

    struct Outcome {
        bool ok = false;  // ran to its end with exit status 0
        QByteArray output, errors;
    };
    static Outcome runServing(const QString& program, const QStringList& args, int timeoutMs);
    static bool run(const QString& program, const QStringList& args, int timeoutMs = 10000);
    // The spoken phrase the session feeds into the microphone (a WAV file of this run's own).
    static QString speechFile();
    // What `strace -e trace=connect` wrote for the process and its children: each connect() to
    // another computer, or to a loopback port not in `allowed`, unix and netlink sockets (the
    // desktop's buses, the display, the sound server, the kernel) aside. A trace that holds no
    // connect() to an allowed port is named too: it would prove nothing.
    static QStringList connectionsBeyond(const QString& traceFile, const QList<quint16>& allowed);
    // The launcher that records those calls into `traceFile`.
    static QStringList connectionTracer(const QString& traceFile);
    static QString outputOf(const QString& program, const QStringList& args, int timeoutMs = 10000);
    // A reply of the chat and skill endpoints.
    static FakeResponse reply(const QString& text);
    // Seconds of 16 kHz mono 16-bit audio the recogniser received on one connection.
    static double audioSeconds(const FakeDoubaoServer::Connection& c);

private:
    QString storePath() const;
    void readStore(const std::function<void(QSqlQuery&)>& read);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeHttpServer> m_product;
    std::unique_ptr<FakeDoubaoServer> m_recogniser;
    std::unique_ptr<QTextEdit> m_window;
    std::unique_ptr<AppProcess> m_app;
    QTimer m_answerTimer;
    QSet<int> m_answered;
};
