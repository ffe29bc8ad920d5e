#pragma once

#include "records/UsageRecord.h"

#include <QAbstractListModel>
#include <QIcon>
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

// The library's records as a list model, so the view builds only the rows on screen: row i
// shows the record at position rows[i] of the view model, which reads the records of the rows
// drawn (and those after them) from the store. Dragging rows out hands over their text as plain
// text and as a plain-text file.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };
    explicit RecordListModel(QObject* parent = nullptr);

    // `source` outlives the model; after its positions change, the owner calls one of these
    // before the view reads again.
    // sourceChanged: the positions mean other records now (not only filtered differently), so
    // what is kept per position is dropped.
    void setRows(const LibraryViewModel* source, QList<int> rows, bool sourceChanged = true);
    void appendRows(const QList<int>& rows);
    // The width of the row's one-line preview in the body font, measured once per record.
    qreal previewWidth(int row) const;
    UsageRecord recordAt(int row) const;
    const QList<int>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    const LibraryViewModel* m_source = nullptr;
    QList<int> m_rows;
    mutable QList<float> m_previewWidths;  // by position; negative: not measured yet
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
    QFont m_body, m_caption;
};
