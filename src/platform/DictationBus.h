#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The dictation verbs as methods on the session bus (Start, Stop, Toggle), for a compositor
// binding or script that calls there instead of running `orlune --dictation VERB`. Each call
// hands its verb ("start", "stop", "toggle") to the handler, on the GUI thread.
class DictationBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brevane.orlune.Dictation")

public:
    static constexpr const char* kObjectPath = "/com/brevane/orlune/Dictation";
    static constexpr const char* kInterface = "com.brevane.orlune.Dictation";
    using Handler = std::function<void(const QString& verb)>;

    // The bus name of the instance with this key: the default key is a bus name itself; any
    // other (a test's) gets one of its own below it.
    static QString busName(const QString& instanceKey, const QString& defaultKey);
    // Takes the name and exports the methods; null (logged) when the bus or the name is not to
    // be had: the command over the instance socket still works then.
    static DictationBus* create(const QString& busName, Handler handler, QObject* parent);

public Q_SLOTS:
    Q_SCRIPTABLE void Start() { m_handler(QStringLiteral("start")); }
    Q_SCRIPTABLE void Stop() { m_handler(QStringLiteral("stop")); }
    Q_SCRIPTABLE void Toggle() { m_handler(QStringLiteral("toggle")); }

private:
    DictationBus(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}
    Handler m_handler;
};
