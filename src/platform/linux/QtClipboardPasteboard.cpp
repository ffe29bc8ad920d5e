#include "platform/linux/QtClipboardPasteboard.h"

#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/WaylandClipboard.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/linux/X11SelectionServer.h"

#include <QClipboard>
#include <QDebug>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {
// The owner of the clipboard sees each request for its contents: Qt asks the data object for
// every conversion another program wants. Our own reads are not counted.
class FetchCountingMimeData : public QMimeData {
public:
    FetchCountingMimeData(std::shared_ptr<qint64> fetches, std::shared_ptr<bool> readingOwn)
        : m_fetches(std::move(fetches)), m_readingOwn(std::move(readingOwn))
    {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (!*m_readingOwn && mimeType.startsWith(QLatin1String("text/plain")))
            ++*m_fetches;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<qint64> m_fetches;
    std::shared_ptr<bool> m_readingOwn;
};

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

QList<Pasteboard::Item> toItems(const QList<Pasteboard::Entry>& entries)
{
    if (entries.isEmpty())
        return {};
    return {Pasteboard::Item{entries}};
}

// One data object holds one item: written items merge their types, the first wins.
QList<Pasteboard::Entry> merged(const QList<Pasteboard::Item>& items)
{
    QList<Pasteboard::Entry> entries;
    QSet<QString> seen;
    for (const Pasteboard::Item& item : items) {
        for (const Pasteboard::Entry& entry : item.entries) {
            if (seen.contains(entry.first))
                continue;
            seen.insert(entry.first);
            entries.append(entry);
        }
    }
    return entries;
}
}  // namespace

std::unique_ptr<Pasteboard> LinuxPlatform::makeClipboard()
{
    // A Wayland client without a focused window can set the clipboard only through the
    // compositor's data control; where there is none, XWayland's clipboard as on X11.
    if (WaylandClient* wayland = WaylandClient::instance())
        if (std::unique_ptr<Pasteboard> board = WaylandClipboard::create(*wayland, WaylandClipboard::Which::clipboard))
            return board;
    return std::make_unique<QtClipboardPasteboard>(QGuiApplication::clipboard());
}

std::unique_ptr<Pasteboard> LinuxPlatform::makeSelection()
{
    if (WaylandClient* wayland = WaylandClient::instance())
        if (std::unique_ptr<Pasteboard> board = WaylandClipboard::create(*wayland, WaylandClipboard::Which::primary))
            return board;
    return std::make_unique<QtClipboardPasteboard>(QGuiApplication::clipboard(), QClipboard::Selection, nullptr);
}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard* clipboard, QObject* parent)
    : QtClipboardPasteboard(clipboard, QClipboard::Clipboard, parent)
{}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard* clipboard, int mode, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_mode(mode)
{
    // A read ends by its own deadline; a second one may be asked for before the first gave up.
    m_readers.setMaxThreadCount(2);
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed != QClipboard::Mode(m_mode))
            return;
        // Qt hears late of our own owner taking over.
        if (servingOwn() && serverOwner() == m_server->window())
            return;
        ++m_changeCount;
        m_ownerAfterWrite = 0;
    });
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

bool QtClipboardPasteboard::servingOwn() const
{
    return m_serving && m_server && m_server->owns();
}

bool QtClipboardPasteboard::ownsContents() const
{
    if (servingOwn())
        return true;
    // Qt learns of a new owner from an event it may not have read yet; the server knows now.
    if (m_ownWindow != 0)
        return serverOwner() == m_ownWindow;
    return m_mode == QClipboard::Selection ? m_clipboard->ownsSelection() : m_clipboard->ownsClipboard();
}

quint32 QtClipboardPasteboard::serverOwner() const
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return 0;
    const char* name = m_mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    if (!atom)
        return 0;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const quint32 window = owner ? owner->owner : 0;
    free(owner);
    free(atom);
    return window;
}

qint64 QtClipboardPasteboard::changeCount() const
{
    // Another program's copy reaches us as an event; the server knows the new owner at once.
    if (m_ownerAfterWrite != 0 && serverOwner() != m_ownerAfterWrite) {
        ++m_changeCount;
        m_ownerAfterWrite = 0;
    }
    return m_changeCount;
}

QList<Pasteboard::Item> QtClipboardPasteboard::ownItems() const
{
    if (servingOwn())
        return toItems(m_server->entries());
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Mode(m_mode));
    if (!data)
        return {};
    // Our own markers are empty on purpose.
    *m_readingOwn = true;
    Item item;
    for (const QString& format : data->formats())
        item.entries.append({format, data->data(format)});
    *m_readingOwn = false;
    if (item.entries.isEmpty())
        return {};
    return {item};
}

QList<Pasteboard::Item> QtClipboardPasteboard::items() const
{
    if (ownsContents())
        return ownItems();
    if (x11Connection()) {
        const char* name = m_mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
        return toItems(X11SelectionReader::read(name, kForeignReadDeadlineMs).entries);
    }
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Mode(m_mode));
    if (!data)
        return {};
    // From another owner an empty answer means the type could not be converted.
    Item item;
    for (const QString& format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            item.entries.append({format, bytes});
    }
    if (item.entries.isEmpty())
        return {};
    return {item};
}

void QtClipboardPasteboard::readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const
{
    readItemsNamingMissed(deadlineMs, context, [done = std::move(done)](const ReadResult& read) { done(read.items); });
}

void QtClipboardPasteboard::readItemsNamingMissed(int deadlineMs, QObject* context,
                                                  std::function<void(ReadResult)> done) const
{
    if (ownsContents() || !x11Connection()) {
        done({items(), {}});
        return;
    }
    // QClipboard waits for each type in turn on this thread; the reader has a connection of its own.
    const QByteArray name = m_mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD";
    auto* watcher = new QFutureWatcher<X11SelectionReader::Result>(context);
    QObject::connect(
        watcher, &QFutureWatcher<X11SelectionReader::Result>::finished, context,
        [watcher, name, done = std::move(done)] {
            const X11SelectionReader::Result result = watcher->result();
            watcher->deleteLater();
            if (!result.complete)
                qCWarning(lcPlatform).noquote()
                    << "[Clipboard]" << name << "owner did not answer in time; kept the types that came"
                    << (result.missed.isEmpty() ? QString() : "(left out: " + result.missed.join(", ") + ')');
            done({toItems(result.entries), result.missed});
        });
    watcher->setFuture(
        QtConcurrent::run(&m_readers, [name, deadlineMs] { return X11SelectionReader::read(name, deadlineMs); }));
}

qint64 QtClipboardPasteboard::fetchCount() const
{
    return x11Connection() ? *m_fetches : -1;
}

void QtClipboardPasteboard::setItems(const QList<Item>& items)
{
    // Emptied while our own owner serves: nobody is to get what it holds, nor Qt's owner later.
    if (items.isEmpty() && servingOwn())
        m_server->disown();
    stopServing();
    const qint64 before = m_changeCount;
    m_ownerAfterWrite = 0;
    if (items.isEmpty()) {
        m_clipboard->clear(QClipboard::Mode(m_mode));
    } else {
        m_fetches = std::make_shared<qint64>(0);
        auto* data = new FetchCountingMimeData(m_fetches, m_readingOwn);
        for (const Entry& entry : merged(items))
            data->setData(entry.first, entry.second);
        m_clipboard->setMimeData(data, QClipboard::Mode(m_mode));
        m_ownerAfterWrite = serverOwner();
        const bool qtOwns =
            m_mode == QClipboard::Selection ? m_clipboard->ownsSelection() : m_clipboard->ownsClipboard();
        if (qtOwns && m_ownerAfterWrite != 0)
            m_ownWindow = m_ownerAfterWrite;
    }
    if (m_changeCount == before)
        ++m_changeCount;
}

bool QtClipboardPasteboard::setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others)
{
    if (!x11Connection() || items.isEmpty())
        return false;
    if (!m_server)
        m_server = std::make_unique<X11SelectionServer>(m_mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD");
    const qint64 before = m_changeCount;
    m_serving = true;
    if (!m_server->own(merged(items), window, merged(others))) {
        m_serving = false;
        return false;
    }
    m_ownerAfterWrite = m_server->window();
    if (m_changeCount == before)
        ++m_changeCount;
    return true;
}

void QtClipboardPasteboard::setRecipient(quint64 window)
{
    if (m_serving && m_server)
        m_server->setRecipient(window);
}

Pasteboard::Serving QtClipboardPasteboard::serving() const
{
    if (!m_serving || !m_server)
        return {};
    return Serving{true, m_server->fetches(), m_server->lostAtMs()};
}

void QtClipboardPasteboard::stopServing()
{
    if (m_serving && m_server)
        m_server->release();
    m_serving = false;
}

void QtClipboardPasteboard::endServing()
{
    if (!servingOwn()) {
        m_serving = false;
        return;
    }
    // Qt's own owner keeps it from now on, for every program and for a clipboard manager at quit.
    setItems(toItems(m_server->entries()));
}
