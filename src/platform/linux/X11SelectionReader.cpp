#include "platform/linux/X11SelectionReader.h"

#include <QElapsedTimer>
#include <QString>

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Targets that describe the selection or act on it rather than hold its contents.
bool isMetaTarget(const QByteArray& name)
{
    static const char* const kMeta[] = {"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "_QT_SELECTION"};
    for (const char* meta : kMeta) {
        if (name == meta)
            return true;
    }
    return false;
}

// Text in the order we prefer to fetch it; all of it is offered again as "text/plain" on restore.
int textRank(const QByteArray& name)
{
    if (name == "UTF8_STRING")
        return 0;
    if (name == "text/plain;charset=utf-8")
        return 1;
    if (name == "text/plain")
        return 2;
    if (name == "STRING")
        return 3;
    if (name == "TEXT" || name == "COMPOUND_TEXT")
        return 4;
    return -1;
}

class Session {
public:
    Session(const QByteArray& selection, int deadlineMs) : m_selectionName(selection)
    {
        m_clock.start();
        m_deadlineMs = deadlineMs;
    }
    ~Session()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    X11SelectionReader::Result run()
    {
        X11SelectionReader::Result result;
        m_c = xcb_connect(nullptr, nullptr);
        if (!m_c || xcb_connection_has_error(m_c))
            return result;
        result.connected = true;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return result;
        m_selection = atom(m_selectionName);
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_property = atom("ORLUNE_SELECTION_BACKUP");
        m_string = atom("STRING");

        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) {
            result.complete = true;
            return result;
        }

        m_window = xcb_generate_id(m_c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

        QByteArray raw;
        xcb_atom_t type = XCB_NONE;
        if (fetch(m_targets, &raw, &type) != Fetch::data)
            return result;
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(raw.constData());
        const int count = int(raw.size() / int(sizeof(xcb_atom_t)));
        QList<xcb_atom_t> listed;
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (int i = 0; i < count; ++i) {
            listed.append(atoms[i]);
            cookies.append(xcb_get_atom_name(m_c, atoms[i]));
        }
        // The types to fetch, in the owner's order; text once, in its best form.
        struct Wanted {
            xcb_atom_t atom;
            QByteArray name;
        };
        QList<Wanted> wanted;
        int textIndex = -1;
        int bestText = 99;
        for (int i = 0; i < listed.size(); ++i) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_c, cookies[i], nullptr));
            if (!name)
                continue;
            const QByteArray n(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
            if (isMetaTarget(n))
                continue;
            if (const int rank = textRank(n); rank >= 0) {
                if (textIndex < 0) {
                    textIndex = int(wanted.size());
                    wanted.append({listed[i], n});
                } else if (rank < bestText) {
                    wanted[textIndex] = {listed[i], n};
                }
                bestText = qMin(bestText, rank);
                continue;
            }
            // Window, pixmap and other ids mean nothing once the owner is gone; MIME types hold data.
            if (n.contains('/'))
                wanted.append({listed[i], n});
        }

        result.complete = true;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const Wanted& w = wanted.at(i);
            const Fetch f = fetch(w.atom, &raw, &type);
            if (f == Fetch::timedOut || f == Fetch::failed) {
                result.complete = false;
                for (qsizetype j = i; j < wanted.size(); ++j)
                    result.missed.append(textRank(wanted.at(j).name) >= 0 ? QStringLiteral("text/plain")
                                                                          : QString::fromLatin1(wanted.at(j).name));
                break;
            }
            if (f == Fetch::refused)
                continue;
            if (textRank(w.name) >= 0) {
                // STRING is Latin-1 by definition; the others are UTF-8 in practice.
                const QByteArray utf8 = type == m_string ? QString::fromLatin1(raw).toUtf8() : raw;
                result.entries.append({QStringLiteral("text/plain"), utf8});
            } else {
                result.entries.append({QString::fromLatin1(w.name), raw});
            }
        }
        return result;
    }

private:
    enum class Fetch { data, refused, timedOut, failed };

    xcb_atom_t atom(const QByteArray& name)
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(name.size()), name.constData()), nullptr));
        return r ? r->atom : XCB_NONE;
    }

    qint64 remainingMs() const { return m_deadlineMs - m_clock.elapsed(); }

    // The next event within the deadline; nullptr once it has passed or the connection broke.
    xcb_generic_event_t* nextEvent()
    {
        for (;;) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
                return e;
            if (xcb_connection_has_error(m_c))
                return nullptr;
            const qint64 left = remainingMs();
            if (left <= 0)
                return nullptr;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

    bool readProperty(QByteArray* out, xcb_atom_t* type)
    {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
        if (!r)
            return false;
        *type = r->type;
        const int bytes = xcb_get_property_value_length(r.get());
        *out = QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), bytes);
        return true;
    }

    Fetch fetch(xcb_atom_t target, QByteArray* out, xcb_atom_t* type)
    {
        out->clear();
        xcb_convert_selection(m_c, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, FreeDeleter> e(nextEvent());
            if (!e)
                return xcb_connection_has_error(m_c) ? Fetch::failed : Fetch::timedOut;
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e.get());
            if (n->requestor != m_window || n->target != target)
                continue;
            if (n->property == XCB_NONE)
                return Fetch::refused;
            break;
        }
        if (!readProperty(out, type))
            return Fetch::failed;
        if (*type != m_incr)
            return Fetch::data;
        // Large data comes in chunks, each announced by a new value of the property; the
        // deletion above asked for the first, an empty chunk ends it.
        out->clear();
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, FreeDeleter> e(nextEvent());
            if (!e)
                return xcb_connection_has_error(m_c) ? Fetch::failed : Fetch::timedOut;
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
            if (p->window != m_window || p->atom != m_property || p->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            QByteArray chunk;
            xcb_atom_t chunkType = XCB_NONE;
            if (!readProperty(&chunk, &chunkType))
                return Fetch::failed;
            if (chunk.isEmpty())
                return Fetch::data;
            *type = chunkType;
            out->append(chunk);
        }
    }

    QByteArray m_selectionName;
    QElapsedTimer m_clock;
    qint64 m_deadlineMs = 0;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE, m_targets = XCB_NONE, m_incr = XCB_NONE, m_property = XCB_NONE;
    xcb_atom_t m_string = XCB_NONE;
};
}  // namespace

X11SelectionReader::Result X11SelectionReader::read(const QByteArray& selection, int deadlineMs)
{
    Session session(selection, deadlineMs);
    return session.run();
}
