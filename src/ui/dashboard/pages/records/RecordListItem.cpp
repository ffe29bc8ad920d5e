#include "RecordListItem.h"

#include "LibraryViewModel.h"
#include "RecordDrag.h"
#include "RecordFormat.h"
#include "RecordLooks.h"
#include "RecordText.h"
#include "RecordsPaint.h"

#include "ai/AIPolishViewModel.h"
#include "overlay/OverlayColors.h"
#include "skills/SkillManager.h"
#include "ui/dashboard/components/DS.h"

#include <QAbstractItemView>
#include <QMimeData>
#include <QPainter>
#include <QTextLayout>

namespace {
constexpr int kPadding = 12;
constexpr int kSpacing = 12;
constexpr int kBadge = 20;
constexpr int kRowGap = 8;  // the list's spacing between rows

// The texts of up to `lines` lines of text laid out in `width`, the last one elided.
QStringList layOutLines(const QString& text, const QFont& font, qreal width, int lines)
{
    const QFontMetricsF fm(font);
    QStringList out;
    QTextLayout layout(text, font);
    // A word wider than the line (a long address, a run of letters) breaks where it must, so
    // the last line is elided inside the width instead of running past it.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (n == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            out << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}
}  // namespace

QIcon AppIconCache::icon(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return {};
    const auto it = m_icons.constFind(bundleId);
    if (it != m_icons.constEnd())
        return *it;
    const auto info = AIPolishViewModel::installedAppInfo(bundleId);
    const QIcon icon = info ? info->icon : QIcon();
    m_icons.insert(bundleId, icon);
    return icon;
}

RecordListModel::RecordListModel(QObject* parent) : QAbstractListModel(parent) {}

void RecordListModel::setRows(const LibraryViewModel* source, QList<int> rows, bool sourceChanged)
{
    beginResetModel();
    if (sourceChanged || source != m_source)
        m_previewWidths.clear();
    m_source = source;
    m_rows = std::move(rows);
    m_fetched = qMin<qsizetype>(m_rows.size(), fetchWindow);
    endResetModel();
}

void RecordListModel::fetchUpTo(qsizetype count)
{
    count = qMin(count, m_rows.size());
    if (count <= m_fetched)
        return;
    beginInsertRows({}, int(m_fetched), int(count - 1));
    m_fetched = count;
    endInsertRows();
}

bool RecordListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_fetched < m_rows.size();
}

void RecordListModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        fetchUpTo(m_fetched + fetchWindow);
}

UsageRecord RecordListModel::recordAt(int row) const
{
    const int at = m_rows.at(row);
    if (!m_source->isKept(at)) {
        // The rows the view draws or measures next come from the same read: these after it
        // (the view goes down the list) and a few before.
        constexpr int kBefore = 16, kAfter = 112;
        QList<int> around;
        for (int r = qMax(0, row - kBefore); r < qMin<qsizetype>(row + kAfter, m_fetched); ++r)
            around.append(m_rows.at(r));
        m_source->prefetch(around);
    }
    return m_source->recordAt(at);
}

int RecordListModel::previewLines(int row, qreal area) const
{
    const int at = m_rows.at(row);
    auto it = m_previewWidths.constFind(at);
    if (it == m_previewWidths.constEnd()) {
        if (!m_metrics)
            m_metrics.emplace(DS::Typography::body());
        const QString preview = RecordText::previewLine(recordAt(row).content, RecordListItem::maxPreviewLength);
        it = m_previewWidths.insert(at, float(m_metrics->horizontalAdvance(preview)));
    }
    return *it > area ? 2 : 1;
}

void RecordListModel::appendRows(const QList<int>& rows)
{
    m_rows.append(rows);
    // A list shorter than a window shows the new rows at once; a longer one when scrolled to.
    fetchUpTo(fetchWindow);
}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fetched);
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_fetched)
        return {};
    const UsageRecord r = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return RecordText::previewLine(r.content, RecordListItem::maxPreviewLength);
    case RecordRole: return QVariant::fromValue(index.row());
    default: return {};
    }
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList RecordListModel::mimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list")};
}

QMimeData* RecordListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty() || indexes.first().row() >= m_fetched)
        return nullptr;
    return RecordDrag::mimeData(recordAt(indexes.first().row()));
}

RecordListItem::RecordListItem(AppIconCache& icons, std::function<std::optional<QUuid>()> selectedId,
                               QAbstractItemView* view)
    : QStyledItemDelegate(view),
      m_icons(icons),
      m_selectedId(std::move(selectedId)),
      m_view(view),
      m_body(DS::Typography::body()),
      m_caption(DS::Typography::caption()),
      m_bodyLineSpacing(QFontMetrics(m_body).lineSpacing()),
      m_captionHeight(QFontMetrics(m_caption).height())
{}

int RecordListItem::previewArea(int rowWidth)
{
    return rowWidth - 2 * kPadding - iconSize - 2 * kSpacing - kBadge;
}

const RecordListItem::PreviewLayout& RecordListItem::previewLayout(const QString& preview, qreal width) const
{
    auto it = m_layouts.find(preview);
    if (it != m_layouts.end() && it->width == width)
        return *it;
    if (it == m_layouts.end()) {
        if (m_layouts.size() >= keptLayouts)
            m_layouts.remove(m_layoutOrder.takeFirst());
        m_layoutOrder.append(preview);
        it = m_layouts.insert(preview, {});
    }
    it->width = width;
    it->lines.clear();
    it->offsets.clear();
    const qreal ascent = QFontMetricsF(m_body).ascent();
    for (const QString& line : layOutLines(preview, m_body, width, 2)) {
        QStaticText drawn(line);
        drawn.setTextFormat(Qt::PlainText);
        drawn.prepare(QTransform(), m_body);
        it->lines.append(drawn);
        // A static text hangs from the tallest font of its line (a fallback font's may be taller);
        // the row's lines stand on the body font's baseline.
        QTextLayout measured(line, m_body);
        measured.beginLayout();
        QTextLine l = measured.createLine();
        l.setLineWidth(1e6);
        measured.endLayout();
        it->offsets.append(ascent - l.ascent());
    }
    return *it;
}

QSize RecordListItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const RecordListModel*>(index.model());
    const int area = previewArea(m_view->viewport()->width());
    const int lines = model ? model->previewLines(index.row(), area) : 1;
    const int text = m_bodyLineSpacing * lines + 4 + m_captionHeight;
    // No width of its own: the row is as wide as the list, which never scrolls sideways.
    return {1, kPadding * 2 + qMax(iconSize, text) + kRowGap};
}

void RecordListItem::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const RecordListModel*>(index.model());
    if (!model)
        return;
    const UsageRecord r = model->recordAt(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, kRowGap / 2, 0, -kRowGap / 2);
    const std::optional<QUuid> selected = m_selectedId();
    const bool isSelected = selected && *selected == r.id;
    const bool isHovered = option.state & QStyle::State_MouseOver;
    const qreal level = m_selectionLevel ? m_selectionLevel(r.id) : (isSelected ? 1.0 : 0.0);
    const qreal fillLevel = level + (1.0 - level) * (isHovered ? 0.5 : 0.0);
    if (fillLevel > 0.0) {
        QColor fill = DS::Colors::highlight();
        fill.setAlphaF(float(fill.alphaF() * fillLevel));
        RecordsPaint::roundedFrame(*p, row, fill, QColor());
    }
    const QRect inner = row.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // Icon, or the "app" tile.
    const QRect iconRect(inner.left(), inner.top(), iconSize, iconSize);
    const QIcon appIcon = m_icons.icon(r.sourceAppBundleId);
    if (!appIcon.isNull()) {
        appIcon.paint(p, iconRect);
    } else {
        RecordsPaint::roundedFrame(*p, iconRect, DS::Colors::bg2(), QColor());
        const QPixmap app =
            DS::symbolPixmap(QStringLiteral("app"), iconSize / 2, DS::Colors::icon(), p->device()->devicePixelRatioF());
        if (!app.isNull())
            p->drawPixmap(iconRect.center() - QPoint(iconSize / 4, iconSize / 4), app);
    }
    // Badge.
    const RecordLook look = RecordLooks::lookFor(r, SkillManager::shared());
    const QRect badge(inner.right() - kBadge + 1, inner.top(), kBadge, kBadge);
    QColor tint = colorFromHex(look.colorHex);
    tint.setAlphaF(0.15);
    RecordsPaint::roundedFrame(*p, badge, tint, QColor());
    p->setFont(DS::systemFont(10));
    p->setPen(DS::Colors::text1());
    p->drawText(badge, Qt::AlignCenter, look.glyph);
    // Preview and time.
    const QRectF text(iconRect.right() + 1 + kSpacing, inner.top(), previewArea(row.width()), inner.height());
    const QFont body = DS::Typography::body();
    p->setFont(body);
    p->setPen(DS::Colors::text1());
    const QString preview = RecordText::previewLine(r.content, maxPreviewLength);
    const QFontMetricsF bm(body);
    const PreviewLayout& laidOut = previewLayout(preview, text.width());
    for (qsizetype n = 0; n < laidOut.lines.size(); ++n)
        p->drawStaticText(QPointF(text.left(), text.top() + n * bm.lineSpacing() + laidOut.offsets.at(n)),
                          laidOut.lines.at(n));
    const int lines = model->previewLines(index.row(), text.width());
    const QFont caption = DS::Typography::caption();
    p->setFont(caption);
    p->setPen(DS::Colors::text2());
    const qreal timeTop = text.top() + bm.lineSpacing() * lines + 4;
    p->drawText(QRectF(text.left(), timeTop, text.width(), QFontMetricsF(caption).height()),
                Qt::AlignLeft | Qt::AlignTop, RecordFormat::relativeTime(r.timestamp));
    p->restore();
}
