#include "core/Log.h"
#include "platform/FocusedElementReader.h"
#include "platform/FrontmostApplication.h"
#include "platform/linux/AtspiFocusMemory.h"
#include "platform/linux/LinuxPlatform.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDebug>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>

#include <atspi/atspi-constants.h>

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");

struct Ref {
    QString service;
    QString path;
};

bool hasState(const QList<uint>& states, int bit)
{
    const int word = bit / 32;
    return word < states.size() && (states[word] & (1u << (bit % 32)));
}

QString camel(const QString& roleName)
{
    QString out = QStringLiteral("AX");
    for (const QString& w : roleName.split(' ', Qt::SkipEmptyParts))
        out += w.left(1).toUpper() + w.mid(1);
    return out;
}

// One per worker thread: QDBusConnection is per-thread safe by name.
class AtspiSession {
public:
    AtspiSession(const QString& address, int callTimeoutMs, QDeadlineTimer deadline)
        : m_conn(QDBusConnection::connectToBus(
              address, QStringLiteral("orlune-atspi-%1").arg(quintptr(QThread::currentThreadId())))),
          m_callTimeoutMs(callTimeoutMs),
          m_deadline(deadline)
    {}

    bool connected() const { return m_conn.isConnected(); }
    bool expired() const { return m_deadline.hasExpired(); }

    QDBusMessage call(const Ref& r, const QString& iface, const QString& method, const QVariantList& args = {})
    {
        if (expired())
            return QDBusMessage::createError(QStringLiteral("org.orlune.Timeout"), QString());
        QDBusMessage m = QDBusMessage::createMethodCall(r.service, r.path, iface, method);
        m.setArguments(args);
        const int left = int(qMin<qint64>(m_callTimeoutMs, qMax<qint64>(1, m_deadline.remainingTime())));
        return m_conn.call(m, QDBus::Block, left);
    }

    QList<Ref> children(const Ref& r)
    {
        QList<Ref> out;
        const QDBusMessage reply = call(r, kAccessible, QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString service;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> service >> path;
            arg.endStructure();
            out.append({service, path.path()});
        }
        arg.endArray();
        return out;
    }

    QList<uint> states(const Ref& r)
    {
        const QDBusMessage reply = call(r, kAccessible, QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<uint>>(reply.arguments().first());
    }

    QString roleName(const Ref& r)
    {
        const QDBusMessage reply = call(r, kAccessible, QStringLiteral("GetRoleName"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().toString();
    }

    QString name(const Ref& r)
    {
        const QDBusMessage reply = call({r.service, r.path}, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    QStringList interfaces(const Ref& r)
    {
        const QDBusMessage reply = call(r, kAccessible, QStringLiteral("GetInterfaces"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().toStringList();
    }

    qint64 pid(const QString& service)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        m.setArguments({service});
        const QDBusMessage reply = m_conn.call(m, QDBus::Block, m_callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        return reply.arguments().first().toLongLong();
    }

    std::optional<QString> selection(const Ref& r)
    {
        const QDBusMessage n = call(r, kText, QStringLiteral("GetNSelections"));
        if (n.type() != QDBusMessage::ReplyMessage || n.arguments().isEmpty())
            return std::nullopt;
        const int count = n.arguments().first().toInt();
        QString text;
        for (int i = 0; i < count; ++i) {
            const QDBusMessage sel = call(r, kText, QStringLiteral("GetSelection"), {i});
            if (sel.type() != QDBusMessage::ReplyMessage || sel.arguments().size() < 2)
                return std::nullopt;
            const int start = sel.arguments()[0].toInt(), end = sel.arguments()[1].toInt();
            if (end <= start)
                continue;
            const QDBusMessage t = call(r, kText, QStringLiteral("GetText"), {start, end});
            if (t.type() != QDBusMessage::ReplyMessage || t.arguments().isEmpty())
                return std::nullopt;
            text += t.arguments().first().toString();
        }
        return text;
    }

private:
    QDBusConnection m_conn;
    int m_callTimeoutMs;
    QDeadlineTimer m_deadline;
};

// No session-wide focused-element query exists: look for the focused state in the front
// application's active window.
class AtspiFocusedElementReader : public FocusedElementReader {
public:
    // A hung accessibility peer costs the caller at most this.
    static constexpr int kReadTimeoutMs = 500;
    // Per accessibility-bus call.
    static constexpr int kCallTimeoutMs = 200;
    // Elements visited looking for the focus.
    static constexpr int kMaxVisitedElements = 3000;

    explicit AtspiFocusedElementReader(FrontmostApplication& frontmost) : m_frontmost(frontmost)
    {
        m_pool.setMaxThreadCount(2);
        m_pool.setExpiryTimeout(30000);
    }

    bool isTrusted() const override { return !busAddress().isEmpty(); }

    FocusedElementQuery focusedElement() const override
    {
        const QString address = busAddress();
        if (address.isEmpty())
            return {errorApiDisabled, std::nullopt};
        const std::optional<RunningApplication> front = m_frontmost.current();
        const qint64 frontPid = front ? front->pid : 0;
        auto promise = std::make_shared<std::promise<FocusedElementQuery>>();
        std::future<FocusedElementQuery> result = promise->get_future();
        const QDeadlineTimer deadline(kReadTimeoutMs);
        const bool started = m_pool.tryStart(
            [promise, address, frontPid, deadline] { promise->set_value(read(address, frontPid, deadline)); });
        if (!started)
            return {errorCannotComplete, std::nullopt};  // earlier reads still hang
        if (result.wait_for(std::chrono::milliseconds(kReadTimeoutMs + 50)) != std::future_status::ready) {
            qCWarning(lcPlatform).noquote()
                << "[AX] the accessibility bus did not answer within" << kReadTimeoutMs << "ms";
            return {errorCannotComplete, std::nullopt};
        }
        return result.get();
    }

private:
    static FocusedElementQuery read(const QString& address, qint64 frontPid, QDeadlineTimer deadline)
    {
        AtspiSession s(address, kCallTimeoutMs, deadline);
        if (!s.connected())
            return {errorApiDisabled, std::nullopt};
        const QList<Ref> apps = s.children({kRegistry, kRootPath});
        if (s.expired())
            return {errorCannotComplete, std::nullopt};
        // The front application first: the focus may belong to another process (embedded windows,
        // launchers, sandboxes). Only an active window holds it.
        QList<std::pair<Ref, qint64>> order;
        for (const Ref& app : apps) {
            const qint64 pid = s.pid(app.service);
            if (frontPid != 0 && pid == frontPid)
                order.prepend({app, pid});
            else
                order.append({app, pid});
        }
        int visited = 0;
        for (const auto& [app, pid] : order) {
            QList<Ref> stack;
            for (const Ref& w : s.children(app)) {
                if (hasState(s.states(w), ATSPI_STATE_ACTIVE))
                    stack.append(w);
            }
            while (!stack.isEmpty() && visited < kMaxVisitedElements && !s.expired()) {
                const Ref r = stack.takeLast();
                ++visited;
                const QList<uint> st = s.states(r);
                if (hasState(st, ATSPI_STATE_FOCUSED)) {
                    AtspiFocusMemory::remember(r.service, r.path);
                    FocusedElement e = describe(s, r, st, pid);
                    e.applicationName = s.name(app);
                    return {errorSuccess, e};
                }
                if (!hasState(st, ATSPI_STATE_SHOWING) && visited > 1)
                    continue;
                const QList<Ref> kids = s.children(r);
                for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                    stack.append(*it);
            }
            // The front application without a focused element: a keyboard grab (the hotkey's own)
            // has taken the focus from it, and the keys go back to its last focused element. The
            // grab may come while the windows are walked (Control+K: the read starts at Control,
            // the grab at K), so an active window seen before it says nothing.
            if (frontPid != 0 && pid == frontPid && !s.expired()) {
                if (std::optional<FocusedElement> e = lastFocused(s, app, pid))
                    return {errorSuccess, *e};
            }
        }
        if (s.expired())
            return {errorCannotComplete, std::nullopt};
        return {errorNoValue, std::nullopt};
    }

    // Only an element of this application that is still on screen; selection and editability
    // are read as they are now.
    static std::optional<FocusedElement> lastFocused(AtspiSession& s, const Ref& app, qint64 pid)
    {
        const std::optional<AtspiFocusMemory::Element> last = AtspiFocusMemory::last();
        if (!last || last->service != app.service)
            return std::nullopt;
        const Ref r{last->service, last->path};
        const QList<uint> st = s.states(r);
        if (!hasState(st, ATSPI_STATE_SHOWING) || hasState(st, ATSPI_STATE_DEFUNCT))
            return std::nullopt;
        qCDebug(lcPlatform).noquote() << "[AX] no element of the front application has the focus: its last focused"
                                      << "element is read";
        FocusedElement e = describe(s, r, st, pid);
        e.applicationName = s.name(app);
        return e;
    }

    static FocusedElement describe(AtspiSession& s, const Ref& r, const QList<uint>& st, qint64 pid)
    {
        FocusedElement e;
        e.pid = pid;
        const QString role = s.roleName(r);
        const bool editable = hasState(st, ATSPI_STATE_EDITABLE) && !hasState(st, ATSPI_STATE_READ_ONLY);
        e.valueSettable = editable;
        static const QStringList textRoles = {QStringLiteral("text"),          QStringLiteral("entry"),
                                              QStringLiteral("password text"), QStringLiteral("paragraph"),
                                              QStringLiteral("document text"), QStringLiteral("terminal")};
        if (role.isEmpty())
            e.role = std::nullopt;
        else if (textRoles.contains(role))
            e.role = !editable                              ? QStringLiteral("AXStaticText")
                     : hasState(st, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                            : QStringLiteral("AXTextField");
        else if (role == QLatin1String("combo box"))
            e.role = QStringLiteral("AXComboBox");
        else if (role == QLatin1String("label") || role == QLatin1String("static"))
            e.role = QStringLiteral("AXStaticText");
        else if (role == QLatin1String("push button"))
            e.role = QStringLiteral("AXButton");
        else if (role == QLatin1String("document web"))
            e.role = QStringLiteral("AXWebArea");
        else
            e.role = camel(role);
        if (s.interfaces(r).contains(kText))
            e.selectedText = s.selection(r);
        return e;
    }

    static QString busAddress()
    {
        static QMutex mutex;
        static QString cached;
        static bool tried = false;
        QMutexLocker lock(&mutex);
        if (tried)
            return cached;
        tried = true;
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return cached;
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage reply = session.call(m, QDBus::Block, kReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            cached = reply.arguments().first().toString();
        if (cached.isEmpty())
            qCInfo(lcPlatform).noquote() << "[AX] no accessibility bus: focus context is unknown";
        return cached;
    }

    FrontmostApplication& m_frontmost;
    mutable QThreadPool m_pool;
};

}  // namespace

std::unique_ptr<FocusedElementReader> LinuxPlatform::makeFocusedElementReader(FrontmostApplication& frontmost)
{
    return std::make_unique<AtspiFocusedElementReader>(frontmost);
}
