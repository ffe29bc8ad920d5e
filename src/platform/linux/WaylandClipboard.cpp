#include "platform/linux/WaylandClipboard.h"

#include "core/Log.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/WaylandProtocols.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace WaylandProtocols;

WaylandClipboard* self(void* data)
{
    return static_cast<WaylandClipboard*>(data);
}

const DataOfferListener kOfferListener = {
    [](void* data, wl_proxy* offer, const char* mimeType) {
        self(data)->handleOfferType(offer, QString::fromUtf8(mimeType));
    },
};
const DataDeviceListener kDeviceListener = {
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->handleDataOffer(offer); },
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->handleSelection(offer, false); },
    [](void* data, wl_proxy*) { self(data)->handleFinished(); },
    [](void* data, wl_proxy*, wl_proxy* offer) { self(data)->handleSelection(offer, true); },
};
const DataSourceListener kSourceListener = {
    [](void* data, wl_proxy* source, const char* mimeType, int32_t fd) {
        self(data)->handleSend(source, QString::fromUtf8(mimeType), fd);
    },
    [](void* data, wl_proxy* source) { self(data)->handleCancelled(source); },
};

bool isText(const QString& mimeType)
{
    return mimeType.startsWith(QLatin1String("text/")) || mimeType == QLatin1String("UTF8_STRING") ||
           mimeType == QLatin1String("STRING") || mimeType == QLatin1String("TEXT");
}

// The whole of `data` into `fd`, bounded; the reader may be slow or gone.
void writeAll(int fd, QByteArray data)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const QDeadlineTimer deadline(WaylandClipboard::kWriteDeadlineMs);
    qsizetype done = 0;
    while (done < data.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
    }
    ::close(fd);
}
}  // namespace

std::unique_ptr<WaylandClipboard> WaylandClipboard::create(WaylandClient& client, Which which)
{
    wl_proxy* manager = client.dataControlManager();
    if (!manager || !client.seat())
        return nullptr;
    if (which == Which::primary && wl_proxy_get_version(manager) < 2)
        return nullptr;
    wl_proxy* device = getDataDevice(manager, client.seat());
    std::unique_ptr<WaylandClipboard> board(new WaylandClipboard(client, which, device));
    // The selection of the moment arrives at once.
    client.roundtrip();
    return board;
}

WaylandClipboard::WaylandClipboard(WaylandClient& client, Which which, wl_proxy* device)
    : m_client(client), m_which(which), m_device(device)
{
    wl_proxy_add_listener(m_device,
                          reinterpret_cast<void (**)(void)>(const_cast<DataDeviceListener*>(&kDeviceListener)), this);
}

WaylandClipboard::~WaylandClipboard()
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        destroyDataOffer(it.key());
    if (m_offer)
        destroyDataOffer(m_offer);
    // What we offered stays only while we run, as with any Wayland client.
    dropSource();
    if (m_device)
        destroyDataDevice(m_device);
    m_client.flush();
}

void WaylandClipboard::handleDataOffer(wl_proxy* offer)
{
    m_pending.insert(offer, {});
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<DataOfferListener*>(&kOfferListener)),
                          this);
}

void WaylandClipboard::handleOfferType(wl_proxy* offer, const QString& mimeType)
{
    auto it = m_pending.find(offer);
    if (it != m_pending.end() && !it->contains(mimeType))
        it->append(mimeType);
}

void WaylandClipboard::handleSelection(wl_proxy* offer, bool primary)
{
    if (primary != (m_which == Which::primary)) {
        // The other selection's offer is of no use here.
        if (offer && m_pending.remove(offer))
            destroyDataOffer(offer);
        return;
    }
    if (m_offer)
        destroyDataOffer(m_offer);
    m_offer = offer;
    m_offerTypes = offer ? m_pending.take(offer) : QStringList();
    // Our own source comes back to us as an offer too.
    m_offerIsOurs = m_source != nullptr;
    ++m_changeCount;
}

void WaylandClipboard::handleFinished()
{
    qCWarning(lcPlatform).noquote() << "[Clipboard] ⚠️ The compositor withdrew the clipboard control";
    destroyDataDevice(m_device);
    m_device = nullptr;
}

void WaylandClipboard::handleSend(wl_proxy* source, const QString& mimeType, int fd)
{
    if (source != m_source) {
        ::close(fd);
        return;
    }
    QByteArray data;
    for (const Entry& e : std::as_const(m_ownEntries))
        if (e.first == mimeType) {
            data = e.second;
            break;
        }
    if (isText(mimeType))
        ++m_fetches;
    if (m_serving.active)
        m_serving.fetches.append({QDateTime::currentMSecsSinceEpoch(), true, isText(mimeType)});
    std::thread(writeAll, fd, data).detach();
}

void WaylandClipboard::handleCancelled(wl_proxy* source)
{
    if (source == m_source) {
        m_source = nullptr;
        m_ownEntries.clear();
        m_offerIsOurs = false;
        if (m_serving.active && m_serving.lostAtMs < 0)
            m_serving.lostAtMs = QDateTime::currentMSecsSinceEpoch();
    }
    destroyDataSource(source);
}

void WaylandClipboard::dropSource()
{
    if (m_source)
        destroyDataSource(m_source);
    m_source = nullptr;
    m_ownEntries.clear();
}

bool WaylandClipboard::setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others)
{
    Q_UNUSED(others);
    if (window != 0 || !m_device)
        return false;
    setItems(items);
    m_serving = Serving{};
    m_serving.active = true;
    return true;
}

void WaylandClipboard::setItems(const QList<Item>& items)
{
    m_serving = Serving{};
    if (!m_device)
        return;
    QList<Entry> entries;
    QStringList seen;
    for (const Item& item : items)
        for (const Entry& e : item.entries)
            if (!seen.contains(e.first)) {
                seen << e.first;
                entries << e;
            }
    // Plain text is UTF-8 here, as Qt serves it on X11 and Wayland alike: a reader that asks for
    // the charset by name (GTK 4 does) must not take the bytes for the locale's.
    const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");
    if (!seen.contains(utf8Text))
        for (const Entry& e : std::as_const(entries))
            if (e.first == QLatin1String("text/plain")) {
                entries.append({utf8Text, e.second});
                break;
            }
    dropSource();
    m_fetches = 0;
    wl_proxy* source = nullptr;
    if (!entries.isEmpty()) {
        source = createDataSource(m_client.dataControlManager());
        wl_proxy_add_listener(
            source, reinterpret_cast<void (**)(void)>(const_cast<DataSourceListener*>(&kSourceListener)), this);
        for (const Entry& e : std::as_const(entries))
            offer(source, e.first.toUtf8().constData());
        m_source = source;
        m_ownEntries = entries;
    }
    if (m_which == Which::primary)
        setPrimarySelection(m_device, source);
    else
        setSelection(m_device, source);
    // The selection event that follows counts the change and marks it ours.
    m_client.roundtrip();
}

QList<Pasteboard::Item> WaylandClipboard::items() const
{
    return read(kReadDeadlineMs).items;
}

Pasteboard::ReadResult WaylandClipboard::read(int deadlineMs) const
{
    if (m_offerIsOurs && m_source)
        return {{Item{m_ownEntries}}, {}};
    if (!m_offer || m_offerTypes.isEmpty())
        return {};
    // Every type asked for at once, then read side by side within the one deadline.
    struct Pipe {
        QString type;
        int fd = -1;
        QByteArray data;
        bool done = false;
    };
    QList<Pipe> pipes;
    for (const QString& type : m_offerTypes) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            continue;
        receive(m_offer, type.toUtf8().constData(), fds[1]);
        ::close(fds[1]);
        pipes.append({type, fds[0]});
    }
    m_client.flush();
    const QDeadlineTimer deadline(deadlineMs);
    for (;;) {
        QList<pollfd> polls;
        for (const Pipe& p : std::as_const(pipes))
            if (!p.done)
                polls.append({p.fd, POLLIN, 0});
        if (polls.isEmpty() || deadline.hasExpired())
            break;
        if (::poll(polls.data(), nfds_t(polls.size()), int(std::max<qint64>(1, deadline.remainingTime()))) < 0 &&
            errno != EINTR)
            break;
        for (Pipe& p : pipes) {
            if (p.done)
                continue;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
                if (n > 0) {
                    p.data.append(buffer, n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    p.done = true;
                break;
            }
        }
    }
    ReadResult result;
    Item item;
    for (Pipe& p : pipes) {
        ::close(p.fd);
        if (p.done)
            item.entries.append({p.type, p.data});
        else
            result.missed << p.type;
    }
    if (!item.entries.isEmpty())
        result.items.append(item);
    return result;
}

void WaylandClipboard::readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const
{
    readItemsNamingMissed(deadlineMs, context,
                          [done = std::move(done)](ReadResult result) { done(std::move(result.items)); });
}

void WaylandClipboard::readItemsNamingMissed(int deadlineMs, QObject* context,
                                             std::function<void(ReadResult)> done) const
{
    // The reads answer within the deadline; `done` runs on the context's thread as promised.
    ReadResult result = read(deadlineMs);
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, context, [guard, done = std::move(done), result = std::move(result)]() mutable {
        if (guard)
            done(std::move(result));
    });
}
