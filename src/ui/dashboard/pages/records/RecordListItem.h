#pragma once

#include "records/UsageRecord.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QIcon>
#include <QStaticText>
#include <QStyledItemDelegate>

class QAbstractItemView;

#include <functional>
#include <optional>

class SkillManager;
class LibraryViewModel;

// Looked up once per page: reading the desktop entries is slow.
class AppIconCache {
public:
    QIcon icon(const QString& bundleId);

private:
    QHash<QString, QIcon> m_icons;
};

// The view takes the rows a window at a time (fetchMore), so it lays out and measures only as far
// as it was scrolled.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };
    static constexpr int fetchWindow = 64;
    explicit RecordListModel(QObject* parent = nullptr);

    // `source` outlives the model. `sourceChanged`: positions now mean other records.
    void setRows(const LibraryViewModel* source, QList<int> rows, bool sourceChanged = true);
    void appendRows(const QList<int>& rows);
    // 1 or 2; each record's width is measured once.
    int previewLines(int row, qreal area) const;
    UsageRecord recordAt(int row) const;
    const QList<int>& rows() const { return m_rows; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    void fetchUpTo(qsizetype count);

    const LibraryViewModel* m_source = nullptr;
    QList<int> m_rows;
    qsizetype m_fetched = 0;
    mutable QHash<int, float> m_previewWidths;  // by position in the source
    mutable std::optional<QFontMetricsF> m_metrics;
};

// A row is as tall as its preview needs: one line or two.
class RecordListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxPreviewLength = 100;
    static constexpr int iconSize = 28;

    RecordListItem(AppIconCache& icons, std::function<std::optional<QUuid>()> selectedId, QAbstractItemView* view);
    static int previewArea(int rowWidth);

    // 0 to 1, so a selection change can ease in and out.
    void setSelectionLevel(std::function<qreal(const QUuid&)> level) { m_selectionLevel = std::move(level); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AppIconCache& m_icons;
    std::function<std::optional<QUuid>()> m_selectedId;
    std::function<qreal(const QUuid&)> m_selectionLevel;
    QAbstractItemView* m_view;
    // Kept for rows drawn again (a repaint, a query that still finds the record); oldest go first.
    static constexpr int keptLayouts = 96;
    struct PreviewLayout {
        qreal width = -1;
        QList<QStaticText> lines;
        QList<qreal> offsets;
    };
    const PreviewLayout& previewLayout(const QString& preview, qreal width) const;
    mutable QHash<QString, PreviewLayout> m_layouts;
    mutable QList<QString> m_layoutOrder;

    QFont m_body, m_caption;
    // Asked for every row laid out.
    int m_bodyLineSpacing, m_captionHeight;
};
