#include "platform/linux/SwayFrontmostApplication.h"

#include "core/Log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The i3 IPC framing sway speaks: magic, payload length and type in native byte order, payload.
constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicSize = 6;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
constexpr quint32 kSubscribe = 2;
constexpr quint32 kGetTree = 4;
constexpr quint32 kWindowEvent = 0x80000003;
// Far above any real layout tree; a peer that claims more is not answering sanely.
constexpr quint32 kMaxPayload = 64 * 1024 * 1024;

QByteArray message(quint32 type, const QByteArray& payload)
{
    QByteArray m(kMagic, kMagicSize);
    const quint32 length = quint32(payload.size());
    m.append(reinterpret_cast<const char*>(&length), 4);
    m.append(reinterpret_cast<const char*>(&type), 4);
    return m + payload;
}

// Takes one whole message off the front of `buffer`; false while it is incomplete.
bool takeMessage(QByteArray& buffer, quint32* type, QByteArray* payload, bool* bad)
{
    *bad = false;
    if (buffer.size() < kHeaderSize)
        return false;
    if (!buffer.startsWith(QByteArray(kMagic, kMagicSize))) {
        *bad = true;
        return false;
    }
    quint32 length = 0;
    std::memcpy(&length, buffer.constData() + kMagicSize, 4);
    std::memcpy(type, buffer.constData() + kMagicSize + 4, 4);
    if (length > kMaxPayload) {
        *bad = true;
        return false;
    }
    if (buffer.size() < kHeaderSize + qsizetype(length))
        return false;
    *payload = buffer.mid(kHeaderSize, length);
    buffer.remove(0, kHeaderSize + length);
    return true;
}

// One request and its answer on a connection of its own, within the deadline.
std::optional<QByteArray> ask(const QString& path, quint32 type, int timeoutMs)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> answer;
    const QByteArray request = message(type, {});
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        const QDeadlineTimer deadline(timeoutMs);
        QByteArray buffer;
        char chunk[65536];
        for (;;) {
            quint32 answerType = 0;
            QByteArray payload;
            bool bad = false;
            if (takeMessage(buffer, &answerType, &payload, &bad)) {
                if (answerType == type)
                    answer = payload;
                break;
            }
            if (bad || deadline.hasExpired())
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, n);
        }
    }
    ::close(fd);
    return answer;
}

std::optional<QJsonObject> findFocused(const QJsonObject& node)
{
    if (node.value(QLatin1String("focused")).toBool())
        return node;
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
            if (std::optional<QJsonObject> found = findFocused(child.toObject()))
                return found;
    return std::nullopt;
}
}  // namespace

std::unique_ptr<SwayFrontmostApplication> SwayFrontmostApplication::create()
{
    const QString path = qEnvironmentVariable("SWAYSOCK");
    if (path.isEmpty() || !ask(path, kGetTree, kAnswerTimeoutMs))
        return nullptr;
    qCInfo(lcPlatform).noquote() << "[Frontmost] ✅ The focused window comes from sway's IPC";
    return std::unique_ptr<SwayFrontmostApplication>(new SwayFrontmostApplication(path));
}

SwayFrontmostApplication::SwayFrontmostApplication(QString socketPath) : m_socketPath(std::move(socketPath))
{
    m_events = new QLocalSocket(this);
    connect(m_events, &QLocalSocket::readyRead, this, &SwayFrontmostApplication::readEvents);
    m_events->connectToServer(m_socketPath);
    if (m_events->waitForConnected(kAnswerTimeoutMs))
        m_events->write(message(kSubscribe, QByteArrayLiteral("[\"window\"]")));
    else
        qCWarning(lcPlatform).noquote() << "[Frontmost] ⚠️ No focus events from sway:" << m_events->errorString();
}

SwayFrontmostApplication::~SwayFrontmostApplication() = default;

std::optional<RunningApplication> SwayFrontmostApplication::current() const
{
    const std::optional<QByteArray> tree = ask(m_socketPath, kGetTree, kAnswerTimeoutMs);
    return tree ? focusedIn(*tree) : std::nullopt;
}

std::optional<RunningApplication> SwayFrontmostApplication::describe(const QJsonObject& node)
{
    QString id = node.value(QLatin1String("app_id")).toString();
    if (id.isEmpty())
        id = node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString();
    if (id.isEmpty())
        return std::nullopt;
    RunningApplication app;
    app.bundleId = id;
    app.windowClass = id;
    app.localizedName = id;
    app.pid = qint64(node.value(QLatin1String("pid")).toDouble());
    return app;
}

std::optional<RunningApplication> SwayFrontmostApplication::focusedIn(const QByteArray& tree)
{
    const QJsonDocument doc = QJsonDocument::fromJson(tree);
    if (!doc.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> focused = findFocused(doc.object());
    return focused ? describe(*focused) : std::nullopt;
}

void SwayFrontmostApplication::readEvents()
{
    m_buffer += m_events->readAll();
    for (;;) {
        quint32 type = 0;
        QByteArray payload;
        bool bad = false;
        if (!takeMessage(m_buffer, &type, &payload, &bad)) {
            if (bad) {
                qCWarning(lcPlatform).noquote()
                    << "[Frontmost] ⚠️ sway's IPC sent what is no message; no more focus events";
                m_events->abort();
                m_buffer.clear();
            }
            return;
        }
        if (type != kWindowEvent)
            continue;
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        if (event.value(QLatin1String("change")).toString() != QLatin1String("focus"))
            continue;
        if (const std::optional<RunningApplication> app = describe(event.value(QLatin1String("container")).toObject()))
            Q_EMIT activated(*app);
    }
}
