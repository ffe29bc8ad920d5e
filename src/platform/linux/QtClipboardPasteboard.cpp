#include "platform/linux/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

namespace {
Pasteboard* g_override = nullptr;
Pasteboard* g_selectionOverride = nullptr;
}  // namespace

Pasteboard& Pasteboard::general()
{
    if (g_override)
        return *g_override;
    static QtClipboardPasteboard* instance = new QtClipboardPasteboard(QGuiApplication::clipboard(), qApp);
    return *instance;
}

void Pasteboard::setGeneralOverride(Pasteboard* instance)
{
    g_override = instance;
}

Pasteboard& Pasteboard::selection()
{
    if (g_selectionOverride)
        return *g_selectionOverride;
    static QtClipboardPasteboard* instance =
        new QtClipboardPasteboard(QGuiApplication::clipboard(), QClipboard::Selection, qApp);
    return *instance;
}

void Pasteboard::setSelectionOverride(Pasteboard* instance)
{
    g_selectionOverride = instance;
}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard* clipboard, QObject* parent)
    : QtClipboardPasteboard(clipboard, QClipboard::Clipboard, parent)
{}

QtClipboardPasteboard::QtClipboardPasteboard(QClipboard* clipboard, int mode, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_mode(mode)
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == QClipboard::Mode(m_mode))
            ++m_changeCount;
    });
}

QList<Pasteboard::Item> QtClipboardPasteboard::items() const
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Mode(m_mode));
    if (!data)
        return {};
    // Our own markers are empty on purpose; from another owner an empty answer means the type could
    // not be converted.
    const bool own = m_mode == QClipboard::Selection ? m_clipboard->ownsSelection() : m_clipboard->ownsClipboard();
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
        m_clipboard->clear(QClipboard::Mode(m_mode));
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
        m_clipboard->setMimeData(data, QClipboard::Mode(m_mode));
    }
    if (m_changeCount == before)
        ++m_changeCount;
}
