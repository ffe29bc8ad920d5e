#include "platform/linux/X11SelectionServer.h"

#include "core/Log.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {
xcb_connection_t* conn(void* c)
{
    return static_cast<xcb_connection_t*>(c);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

const QString kPlainText = QStringLiteral("text/plain");
constexpr int kMaxParentWalk = 32;
}  // namespace

// Lives on the server's thread; the state the caller reads is behind the mutex.
class X11SelectionServer::Worker : public QObject {
public:
    explicit Worker(const char* selection) : m_selectionName(selection) {}
    ~Worker() override;

    bool own(const QList<Pasteboard::Entry>& entries, quint64 recipientWindow,
             const QList<Pasteboard::Entry>& othersEntries);
    void setRecipient(quint64 window);
    void disown();

    mutable QMutex mutex;
    bool owning = false;
    qint64 lostAtMs = -1;
    quint32 window = 0;
    QList<Pasteboard::Entry> entries;
    QList<Pasteboard::Fetch> fetches;

private:
    struct Transfer {
        quint32 requestor = 0;
        quint32 property = 0;
        quint32 type = 0;
        QByteArray data;
        qint64 offset = 0;
        qint64 lastMs = 0;
    };

    bool ensureConnection();
    quint32 atom(const char* name);
    QByteArray atomName(quint32 atom);
    quint32 serverTime();
    void dropEarlierClears();
    void readEvents();
    void handleEvent(void* event);
    void answerRequest(const void* request);
    bool fromRecipient(quint32 requestor);
    quint32 clientOf(quint32 xid) const;
    qint64 pidOf(quint32 xid);
    bool focusEmbeddedInRecipient(quint32 requestorClient);
    // False when the property could not be written.
    bool writeAnswer(quint32 requestor, quint32 property, quint32 type, int format, const QByteArray& data);
    void continueTransfer(quint32 window, quint32 property);
    void dropIdleTransfers();
    void flushSoon();

    const QByteArray m_selectionName;
    void* m_connection = nullptr;  // xcb_connection_t*
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_incrTimer = nullptr;
    quint32 m_resourceMask = 0;
    bool m_hasRes = false;
    quint32 m_ownedSince = 0;
    QList<Pasteboard::Entry> m_others;
    quint64 m_recipient = 0;
    qint64 m_recipientPid = 0;
    QList<Transfer> m_transfers;
    QList<void*> m_pending;  // events read while waiting for a reply
    QHash<QByteArray, quint32> m_atoms;
    QHash<quint32, qint64> m_pids;  // client base -> pid (0: not known)
};

X11SelectionServer::X11SelectionServer(const char* selection) : m_worker(new Worker(selection))
{
    m_thread.setObjectName(qstrcmp(selection, "PRIMARY") == 0 ? QStringLiteral("orlune-primary")
                                                              : QStringLiteral("orlune-clipboard"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

X11SelectionServer::~X11SelectionServer()
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool X11SelectionServer::own(const QList<Pasteboard::Entry>& entries, quint64 recipientWindow,
                             const QList<Pasteboard::Entry>& othersEntries)
{
    bool owned = false;
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [&] { owned = worker->own(entries, recipientWindow, othersEntries); }, Qt::BlockingQueuedConnection);
    return owned;
}

void X11SelectionServer::setRecipient(quint64 window)
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, window] { worker->setRecipient(window); }, Qt::BlockingQueuedConnection);
}

void X11SelectionServer::release()
{
    QMutexLocker lock(&m_worker->mutex);
    m_worker->owning = false;
}

void X11SelectionServer::disown()
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->disown(); }, Qt::BlockingQueuedConnection);
}

bool X11SelectionServer::owns() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->owning;
}

quint32 X11SelectionServer::window() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->window;
}

QList<Pasteboard::Entry> X11SelectionServer::entries() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->entries;
}

QList<Pasteboard::Fetch> X11SelectionServer::fetches() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->fetches;
}

qint64 X11SelectionServer::lostAtMs() const
{
    QMutexLocker lock(&m_worker->mutex);
    return m_worker->lostAtMs;
}

X11SelectionServer::Worker::~Worker()
{
    for (void* event : std::as_const(m_pending))
        free(event);
    if (m_connection) {
        delete m_notifier;
        xcb_disconnect(conn(m_connection));
    }
}

bool X11SelectionServer::Worker::ensureConnection()
{
    if (m_connection)
        return !xcb_connection_has_error(conn(m_connection));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    const xcb_setup_t* setup = xcb_get_setup(c);
    m_resourceMask = setup->resource_id_mask;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    {
        QMutexLocker lock(&mutex);
        window = xcb_generate_id(c);
    }
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const char title[] = "orlune clipboard";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof(title) - 1,
                        title);
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    m_hasRes = res && res->present;
    xcb_flush(c);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11SelectionServer::Worker::readEvents);
    m_incrTimer = new QTimer(this);
    m_incrTimer->setInterval(kIncrIdleTimeoutMs);
    connect(m_incrTimer, &QTimer::timeout, this, &X11SelectionServer::Worker::dropIdleTransfers);
    return true;
}

quint32 X11SelectionServer::Worker::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.cend())
        return it.value();
    xcb_connection_t* c = conn(m_connection);
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(key.size()), key.constData()), nullptr);
    const quint32 value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
    flushSoon();
    return value;
}

QByteArray X11SelectionServer::Worker::atomName(quint32 value)
{
    for (auto it = m_atoms.cbegin(); it != m_atoms.cend(); ++it) {
        if (it.value() == value)
            return it.key();
    }
    xcb_connection_t* c = conn(m_connection);
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr);
    QByteArray name;
    if (reply)
        name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    free(reply);
    if (!name.isEmpty())
        m_atoms.insert(name, value);
    flushSoon();
    return name;
}

quint32 X11SelectionServer::Worker::serverTime()
{
    // ICCCM: a zero-length append stamps our window with the server's time.
    xcb_connection_t* c = conn(m_connection);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom("_ORLUNE_SELECTION_TIME"), XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == window && notify->atom == atom("_ORLUNE_SELECTION_TIME")) {
                const quint32 time = notify->time;
                free(event);
                flushSoon();
                return time;
            }
        }
        m_pending.append(event);
    }
    return XCB_CURRENT_TIME;
}

bool X11SelectionServer::Worker::own(const QList<Pasteboard::Entry>& served, quint64 recipientWindow,
                                     const QList<Pasteboard::Entry>& othersEntries)
{
    if (!ensureConnection())
        return false;
    m_others = othersEntries;
    m_transfers.clear();
    m_pids.clear();  // client ids are reused once their clients are gone
    setRecipient(recipientWindow);
    xcb_connection_t* c = conn(m_connection);
    const quint32 time = serverTime();
    dropEarlierClears();
    const quint32 selection = atom(m_selectionName.constData());
    xcb_set_selection_owner(c, window, selection, time);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner == window;
    free(owner);
    m_ownedSince = time;
    {
        QMutexLocker lock(&mutex);
        entries = served;
        fetches.clear();
        lostAtMs = -1;
        owning = owned;
    }
    flushSoon();
    if (!owned)
        qCWarning(lcPlatform).noquote() << "[Clipboard] Could not take" << m_selectionName;
    return owned;
}

void X11SelectionServer::Worker::disown()
{
    if (!m_connection)
        return;
    xcb_connection_t* c = conn(m_connection);
    const quint32 selection = atom(m_selectionName.constData());
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool ours = owner && owner->owner == window;
    free(owner);
    // A later time than our taking it, so the server does not ignore the change.
    if (ours)
        xcb_set_selection_owner(c, XCB_NONE, selection, serverTime());
    {
        QMutexLocker lock(&mutex);
        owning = false;
        entries.clear();
        m_others.clear();
    }
    flushSoon();
}

void X11SelectionServer::Worker::dropEarlierClears()
{
    // Events read while waiting for the time came before it: a SelectionClear among them ends an
    // ownership before this one (its text given back through Qt's owner, the next insertion
    // begun in the same turn of the event loop), never the one about to begin.
    m_pending.removeIf([this](void* raw) {
        auto* event = static_cast<xcb_generic_event_t*>(raw);
        if ((event->response_type & 0x7f) != XCB_SELECTION_CLEAR ||
            reinterpret_cast<xcb_selection_clear_event_t*>(event)->owner != window)
            return false;
        free(raw);
        return true;
    });
}

void X11SelectionServer::Worker::setRecipient(quint64 window)
{
    m_recipient = window;
    m_recipientPid = window != 0 && ensureConnection() ? pidOf(quint32(window)) : 0;
}

void X11SelectionServer::Worker::flushSoon()
{
    // Replies we waited for may have brought events that the socket no longer signals.
    QTimer::singleShot(0, this, &X11SelectionServer::Worker::readEvents);
}

void X11SelectionServer::Worker::readEvents()
{
    if (!m_connection)
        return;
    xcb_connection_t* c = conn(m_connection);
    const QList<void*> pending = std::exchange(m_pending, {});
    for (void* event : pending) {
        handleEvent(event);
        free(event);
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        handleEvent(event);
        free(event);
    }
    xcb_flush(c);
}

void X11SelectionServer::Worker::handleEvent(void* raw)
{
    auto* event = static_cast<xcb_generic_event_t*>(raw);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: answerRequest(event); break;
    case XCB_SELECTION_CLEAR: {
        auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        QMutexLocker lock(&mutex);
        // A clear stamped before this ownership began is of an earlier one (server time wraps).
        const bool earlier = m_ownedSince != XCB_CURRENT_TIME && qint32(clear->time - m_ownedSince) < 0;
        if (clear->owner == window && owning && !earlier) {
            owning = false;
            lostAtMs = nowMs();
            qCInfo(lcPlatform).noquote() << "[Clipboard] Another program took" << m_selectionName;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->state == XCB_PROPERTY_DELETE)
            continueTransfer(notify->window, notify->atom);
        break;
    }
    default: break;  // errors: a requestor window gone meanwhile
    }
}

quint32 X11SelectionServer::Worker::clientOf(quint32 xid) const
{
    // Every resource id carries its client's base in the bits outside the mask.
    return xid & ~m_resourceMask;
}

qint64 X11SelectionServer::Worker::pidOf(quint32 xid)
{
    const quint32 client = clientOf(xid);
    if (const auto it = m_pids.constFind(client); it != m_pids.cend())
        return it.value();
    qint64 pid = 0;
    if (m_hasRes) {
        xcb_connection_t* c = conn(m_connection);
        xcb_res_client_id_spec_t spec{xid, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* reply =
            xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
        if (reply) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1)
                    pid = *xcb_res_client_id_value_value(it.data);
            }
        }
        free(reply);
        flushSoon();
    }
    // Client bases are reused after a client leaves: only a known pid is kept.
    if (pid != 0)
        m_pids.insert(client, pid);
    return pid;
}

bool X11SelectionServer::Worker::focusEmbeddedInRecipient(quint32 requestorClient)
{
    // A window embedded in the recipient's (XEmbed) has the focus and belongs to another client.
    xcb_connection_t* c = conn(m_connection);
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    quint32 window = focus ? focus->focus : 0;
    free(focus);
    bool inside = false;
    if (window > XCB_INPUT_FOCUS_POINTER_ROOT && clientOf(window) == requestorClient) {
        for (int i = 0; i < kMaxParentWalk && window != 0 && !inside; ++i) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            window = tree && tree->parent != tree->root ? tree->parent : 0;
            free(tree);
            inside = window != 0 && window == m_recipient;
        }
    }
    flushSoon();
    return inside;
}

bool X11SelectionServer::Worker::fromRecipient(quint32 requestor)
{
    if (m_recipient == 0)
        return true;
    if (clientOf(requestor) == clientOf(quint32(m_recipient)))
        return true;
    // A program may read its clipboard on a connection of its own.
    const qint64 pid = pidOf(requestor);
    if (pid != 0 && pid == m_recipientPid)
        return true;
    return focusEmbeddedInRecipient(clientOf(requestor));
}

bool X11SelectionServer::Worker::writeAnswer(quint32 requestor, quint32 property, quint32 type, int format,
                                             const QByteArray& data)
{
    xcb_connection_t* c = conn(m_connection);
    if (data.size() > kChunkBytes) {
        // ICCCM INCR: the size first, then a chunk each time the requestor deletes the property.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(data.size());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
        m_transfers.append(Transfer{requestor, property, type, data, 0, nowMs()});
        if (!m_incrTimer->isActive())
            m_incrTimer->start();
        return true;
    }
    const uint32_t units = uint32_t(data.size() / (format / 8));
    const xcb_void_cookie_t cookie = xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, requestor, property, type,
                                                                 uint8_t(format), units, data.constData());
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const bool ok = error == nullptr;
    free(error);
    flushSoon();
    return ok;
}

void X11SelectionServer::Worker::continueTransfer(quint32 window, quint32 property)
{
    for (int i = 0; i < m_transfers.size(); ++i) {
        Transfer& t = m_transfers[i];
        if (t.requestor != window || t.property != property)
            continue;
        xcb_connection_t* c = conn(m_connection);
        const QByteArray chunk = t.data.mid(t.offset, kChunkBytes);
        // The last chunk is an empty one.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, t.type, 8, uint32_t(chunk.size()),
                            chunk.constData());
        t.offset += chunk.size();
        t.lastMs = nowMs();
        if (chunk.isEmpty())
            m_transfers.removeAt(i);
        xcb_flush(c);
        return;
    }
}

void X11SelectionServer::Worker::dropIdleTransfers()
{
    const qint64 now = nowMs();
    m_transfers.removeIf([now](const Transfer& t) { return now - t.lastMs >= kIncrIdleTimeoutMs; });
    if (m_transfers.isEmpty())
        m_incrTimer->stop();
}

void X11SelectionServer::Worker::answerRequest(const void* raw)
{
    const auto* request = static_cast<const xcb_selection_request_event_t*>(raw);
    xcb_connection_t* c = conn(m_connection);
    // Obsolete clients name no property: the target is used.
    const quint32 property = request->property != XCB_ATOM_NONE ? request->property : request->target;
    const bool recipient = fromRecipient(request->requestor);
    QList<Pasteboard::Entry> served;
    {
        QMutexLocker lock(&mutex);
        served = recipient ? entries : m_others;
    }
    const quint32 target = request->target;
    const QByteArray targetName = atomName(target);
    const QByteArray* plain = nullptr;
    for (const Pasteboard::Entry& entry : served) {
        if (entry.first == kPlainText) {
            plain = &entry.second;
            break;
        }
    }

    bool answered = false;
    bool data = false;
    bool text = false;
    if (request->selection != atom(m_selectionName.constData())) {
        answered = false;
    } else if (targetName == "TARGETS") {
        QList<quint32> targets{atom("TARGETS"), atom("TIMESTAMP")};
        for (const Pasteboard::Entry& entry : served) {
            if (entry.first == kPlainText)
                targets << atom("UTF8_STRING") << atom("text/plain;charset=utf-8") << atom("STRING") << atom("TEXT")
                        << atom("text/plain");
            else
                targets << atom(entry.first.toUtf8().constData());
        }
        const QByteArray list(reinterpret_cast<const char*>(targets.constData()),
                              qsizetype(targets.size() * sizeof(quint32)));
        answered = writeAnswer(request->requestor, property, XCB_ATOM_ATOM, 32, list);
    } else if (targetName == "TIMESTAMP") {
        const quint32 time = m_ownedSince;
        answered = writeAnswer(request->requestor, property, XCB_ATOM_INTEGER, 32,
                               QByteArray(reinterpret_cast<const char*>(&time), sizeof(time)));
    } else if (targetName == "UTF8_STRING" || targetName == "TEXT" || targetName == "text/plain;charset=utf-8" ||
               targetName == "text/plain" || targetName == "STRING") {
        text = data = true;
        if (plain) {
            const bool latin1 = targetName == "STRING";
            const QByteArray bytes = latin1 ? QString::fromUtf8(*plain).toLatin1() : *plain;
            const quint32 type = latin1 ? XCB_ATOM_STRING : (targetName == "TEXT" ? atom("UTF8_STRING") : target);
            answered = writeAnswer(request->requestor, property, type, 8, bytes);
        }
    } else {
        data = true;
        for (const Pasteboard::Entry& entry : served) {
            if (entry.first.toUtf8() == targetName) {
                answered = writeAnswer(request->requestor, property, target, 8, entry.second);
                break;
            }
        }
    }
    // Another program asking at all tells where the keys went, answered or not.
    if (data && (answered || !recipient)) {
        QMutexLocker lock(&mutex);
        fetches.append(Pasteboard::Fetch{nowMs(), recipient, text});
    }
    if (data)
        qCDebug(lcPlatform).noquote() << "[Clipboard] Request for" << targetName << "from window" << Qt::hex
                                      << request->requestor << (recipient ? "(recipient)" : "(other)")
                                      << (answered ? "answered" : "refused");

    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = answered ? property : XCB_ATOM_NONE;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}
