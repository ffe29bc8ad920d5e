#include "platform/linux/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

namespace {
Pasteboard* g_override = nullptr;
}

Pasteboard& Pasteboard::general()
{
    if (g_override)
        return *g_override;
    static QtClipboardPasteboard* instance =
        new QtClipboardPasteboard(QGuiApplication::clipboard(), qApp);
    return *instance;
}

void Pasteboard::setGeneralOverride(Pasteboard* instance)
{
    g_override = instance;
}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard)
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

QList<Pasteboard::Item> QtClipboardPasteboard::items() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    // Our own data may carry types whose value is empty on purpose (the markers); for another
    // owner an empty answer means the type could not be converted, so it is left out.
    const bool own = m_clipboard->ownsClipboard();
    Item item;
    for (const QString& format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isEmpty() || own)
            item.entries.append({format, bytes});
    }
    if (item.entries.isEmpty())
        return {};
    return {item};
}

void QtClipboardPasteboard::setItems(const QList<Item>& items)
{
    const qint64 before = m_changeCount;
    if (items.isEmpty()) {
        m_clipboard->clear(QClipboard::Clipboard);
    } else {
        auto* data = new QMimeData;
        QSet<QString> seen;
        for (const Item& item : items) {
            for (const Entry& entry : item.entries) {
                if (seen.contains(entry.first))
                    continue;
                seen.insert(entry.first);
                data->setData(entry.first, entry.second);
            }
        }
        m_clipboard->setMimeData(data, QClipboard::Clipboard);
    }
    if (m_changeCount == before)
        ++m_changeCount;
}
