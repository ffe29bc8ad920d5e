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

// Installed applications' icons by application id, looked up once per page (desktop entries).
class AppIconCache {
public:
    QIcon icon(const QString& bundleId);

private:
    QHash<QString, QIcon> m_icons;
};

// The library's records as a list model: row i shows the record at position rows[i] of the view
// model, which reads the records of the rows drawn from the store. The view takes the rows a
// window at a time (fetchMore), so it lays out and measures only as far as it was scrolled.
// Dragging a row out hands over its text as plain text and as a plain-text file.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };
    static constexpr int fetchWindow = 64;
    explicit RecordListModel(QObject* parent = nullptr);

    // `source` outlives the model. sourceChanged: the positions mean other records now, so what
    // is kept per position is dropped.
    void setRows(const LibraryViewModel* source, QList<int> rows, bool sourceChanged = true);
    void appendRows(const QList<int>& rows);
    // How many lines (1 or 2) the row's one-line preview takes in `area` pixels of the body font
    // (its width measured once per record).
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
    qsizetype m_fetched = 0;  // rows the view has
    mutable QHash<int, float> m_previewWidths;  // by position in the source
    mutable std::optional<QFontMetricsF> m_metrics;
};

// One row of the record list: the application's icon (or the "app" tile), a two-line preview,
// the relative time and the producer's badge; highlighted when selected, half when hovered.
// A row is as tall as its preview needs: one line or two.
class RecordListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int maxPreviewLength = 100;
    static constexpr int iconSize = 28;

    // The view's viewport width decides where previews wrap.
    RecordListItem(AppIconCache& icons, std::function<std::optional<QUuid>()> selectedId, QAbstractItemView* view);
    // The width the preview has in a row `rowWidth` wide.
    static int previewArea(int rowWidth);

    // How selected a row looks now, 0 to 1 (a selection change eases in and out); without one a
    // row is fully selected or not.
    void setSelectionLevel(std::function<qreal(const QUuid&)> level) { m_selectionLevel = std::move(level); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AppIconCache& m_icons;
    std::function<std::optional<QUuid>()> m_selectedId;
    std::function<qreal(const QUuid&)> m_selectionLevel;
    QAbstractItemView* m_view;
    // The preview's lines at a width, laid out once for the rows drawn again (a repaint, a
    // query that still finds the record); at most keptLayouts previews, the oldest go first.
    static constexpr int keptLayouts = 96;
    struct PreviewLayout {
        qreal width = -1;
        QList<QStaticText> lines;
        QList<qreal> offsets;  // of each line from where it is drawn
    };
    const PreviewLayout& previewLayout(const QString& preview, qreal width) const;
    mutable QHash<QString, PreviewLayout> m_layouts;
    mutable QList<QString> m_layoutOrder;

    QFont m_body, m_caption;
    // Asked for every row laid out, so found once.
    int m_bodyLineSpacing, m_captionHeight;
};
