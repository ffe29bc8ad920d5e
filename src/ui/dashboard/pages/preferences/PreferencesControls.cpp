#include "PreferencesControls.h"

#include "PreferencesPage.h"
#include "PreferencesViewModel.h"
#include "platform/KeyCodes.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
int g_installedMonitors = 0;
}

ComboKeyMonitor::ComboKeyMonitor(std::function<void(quint16)> onKey, std::function<void()> onCancel, QObject* parent)
    : QObject(parent), m_onKey(std::move(onKey)), m_onCancel(std::move(onCancel))
{
    QCoreApplication::instance()->installEventFilter(this);
    ++g_installedMonitors;
}

// The application forgets a destroyed event filter by itself.
ComboKeyMonitor::~ComboKeyMonitor()
{
    --g_installedMonitors;
}

int ComboKeyMonitor::installedCount()
{
    return g_installedMonitors;
}

bool ComboKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        if (type == QEvent::KeyPress && !key->isAutoRepeat() && m_onCancel) {
            auto cancel = m_onCancel;  // the handler may delete this monitor
            cancel();
        }
        return true;
    }
    const auto code = KeyCodes::fromQtKey(key->key(), key->nativeVirtualKey(), key->nativeScanCode());
    if (!code)
        return false;
    // The shortcut pass of the same press is swallowed too, so no shortcut fires meanwhile.
    if (type == QEvent::ShortcutOverride || key->isAutoRepeat())
        return true;
    auto record = m_onKey;
    record(*code);
    return true;
}

// --- Device picker ------------------------------------------------------------------------

namespace {

// One keyboard of the picker; the whole row is the button.
class DeviceRow : public QAbstractButton {
public:
    DeviceRow(const HIDDeviceInfo& device, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_device(device), m_selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(device.name);
        setText(device.name);
        setMinimumHeight(40);
    }
    QSize sizeHint() const override { return {340, 40}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(DS::Colors::highlight());
            p.drawRoundedRect(rect(), 4, 4);
        }
        int x = 12;
        const int cy = height() / 2;
        QColor dot = m_device.isActive ? QColor(52, 199, 89) : DS::Colors::text3();
        if (!m_device.isActive)
            dot.setAlphaF(0.3);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QRectF(x, cy - 4, 8, 8));
        x += 8 + 8;
        const QPixmap icon = DS::symbolPixmap("keyboard", 14, m_selected ? DS::Colors::text1() : DS::Colors::icon(),
                                              devicePixelRatioF());
        if (!icon.isNull())
            p.drawPixmap(QPointF(x + 5, cy - 7), icon);
        x += 24 + 8;
        p.setFont(DS::Typography::body());
        p.setPen(DS::Colors::text1());
        QString trailing = m_selected ? L::Prefs::hidPressKey() : QString();
        const int trailingWidth =
            trailing.isEmpty() ? 0 : QFontMetrics(DS::Typography::caption()).horizontalAdvance(trailing) + 12;
        const QRect nameRect(x, 0, width() - x - trailingWidth - 12, height());
        p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(m_device.name, Qt::ElideRight, nameRect.width()));
        if (!trailing.isEmpty()) {
            p.setFont(DS::Typography::caption());
            p.setPen(DS::Colors::statusWarning());
            p.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, trailing);
        }
    }

private:
    HIDDeviceInfo m_device;
    bool m_selected;
};

}  // namespace

HIDDevicePickerSheet::HIDDevicePickerSheet(PreferencesViewModel& viewModel, QWidget* parent)
    : QDialog(parent), m_vm(viewModel)
{
    setWindowTitle(L::Prefs::hidPickerTitle());
    setFixedSize(380, 320);
    DS::fillWithPageColor(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->addWidget(new DS::Label(L::Prefs::hidPickerTitle(), DS::Font::body, DS::Color::text1, header));
    headerLayout->addStretch(1);
    auto* close = new DSButton(QString(), DSButton::Style::symbol, header);
    close->setSymbol("xmark.circle.fill", 16, DS::Color::text3);
    close->setToolTip(L::Common::close());
    close->setAccessibleName(L::Common::close());
    connect(close, &QAbstractButton::clicked, this, [this] { reject(); });
    headerLayout->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(new MinimalDivider(false, 0, this));

    auto* hint = new DS::Label(L::Prefs::hidPickerHint(), DS::Font::caption, DS::Color::text2, this);
    hint->setWordWrap(true);
    hint->setContentsMargins(16, 12, 16, 8);
    layout->addWidget(hint);

    m_list = new RebuildingBlock([this](QVBoxLayout* l) { buildList(l); }, this);
    layout->addWidget(m_list, 1);

    auto* note = new QWidget(this);
    auto* noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(16, 4, 16, 12);
    noteLayout->setSpacing(4);
    noteLayout->addWidget(DS::symbolLabel("info.circle", 11, DS::Color::text3, note));
    noteLayout->addWidget(
        new DS::Label(L::Prefs::hidBluetoothNotSupported(), DS::Font::caption, DS::Color::text3, note));
    noteLayout->addStretch(1);
    layout->addWidget(note);

    connect(&m_vm, &PreferencesViewModel::hidConnectedDevicesChanged, m_list, &RebuildingBlock::scheduleRebuild);
    connect(&m_vm, &PreferencesViewModel::hidPickerChanged, m_list, &RebuildingBlock::scheduleRebuild);
}

void HIDDevicePickerSheet::buildList(QVBoxLayout* layout)
{
    const auto devices = m_vm.hidConnectedDevices();
    if (devices.isEmpty()) {
        auto* empty = new QWidget;
        empty->setMinimumHeight(120);
        auto* l = new QVBoxLayout(empty);
        l->setContentsMargins(16, 16, 16, 16);
        l->addStretch(1);
        auto* symbol = DS::symbolLabel("keyboard", 28, DS::Color::text3, empty);
        l->addWidget(symbol, 0, Qt::AlignHCenter);
        l->addWidget(new DS::Label(L::Prefs::hidNoDevices(), DS::Font::caption, DS::Color::text3, empty), 0,
                     Qt::AlignHCenter);
        l->addStretch(1);
        layout->addWidget(empty);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(300);
    auto* inner = new QWidget;
    auto* l = new QVBoxLayout(inner);
    l->setContentsMargins(16, 8, 16, 8);
    l->setSpacing(1);
    const auto selected = m_vm.selectedHIDDevice();
    for (const HIDDeviceInfo& device : devices) {
        auto* row = new DeviceRow(device, selected && selected->id == device.id, inner);
        connect(row, &QAbstractButton::clicked, this, [this, device] { m_vm.selectHIDDevice(device); });
        l->addWidget(row);
    }
    l->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
}

void HIDDevicePickerSheet::done(int result)
{
    // Every way out of the sheet ends the capture, not only its close button.
    if (!m_closingFromModel && m_vm.showHIDDevicePicker())
        m_vm.closeHIDDevicePicker();
    QDialog::done(result);
}

void HIDDevicePickerSheet::closeFromModel()
{
    m_closingFromModel = true;
    if (isVisible())
        QDialog::done(QDialog::Accepted);
    m_closingFromModel = false;
}

LazyRowList::LazyRowList(int count, RowBuilder build, QWidget* parent)
    : QWidget(parent), m_count(count), m_build(std::move(build))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_count > 0) {
        // The first row gives every row its height.
        QWidget* first = m_build(0, this);
        m_rowHeight = std::max(1, first->sizeHint().height());
        m_rows.insert(0, first);
    }
    setFixedHeight(m_count * m_rowHeight);
}

QSize LazyRowList::sizeHint() const
{
    const QWidget* first = m_rows.value(0);
    return QSize(first ? first->sizeHint().width() : 0, m_count * m_rowHeight);
}

QSize LazyRowList::minimumSizeHint() const
{
    const QWidget* first = m_rows.value(0);
    return QSize(first ? first->minimumSizeHint().width() : 0, m_count * m_rowHeight);
}

void LazyRowList::attachToScrollArea()
{
    if (m_scroll)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            m_scroll = area;
            break;
        }
    }
    if (!m_scroll)
        return;
    // After the area has moved its content, so the rows that come into view exist before it paints.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowList::sync);
    m_scroll->viewport()->installEventFilter(this);
}

void LazyRowList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    attachToScrollArea();
    sync();
}

void LazyRowList::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        it.value()->setGeometry(0, it.key() * m_rowHeight, width(), m_rowHeight);
    sync();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* e)
{
    if (m_scroll && watched == m_scroll->viewport() && e->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &LazyRowList::sync, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, e);
}

void LazyRowList::sync()
{
    if (m_count == 0 || m_rowHeight == 0)
        return;
    // What the view shows of this list and one view's height more on either side, and always the
    // rows of one view from the top; before the list is in a scroll area, those alone.
    const int viewHeight = m_scroll ? m_scroll->viewport()->height() : (screen() ? screen()->size().height() : 1080);
    const int perView = viewHeight / m_rowHeight + 1;
    int first = 0, last = -1;
    if (m_scroll) {
        const int top = mapFrom(m_scroll->viewport(), QPoint(0, 0)).y();
        first = std::max(0, (top - viewHeight) / m_rowHeight);
        last = std::min(m_count - 1, (top + 2 * viewHeight) / m_rowHeight);
    }
    const auto wanted = [&](int i) { return (i >= first && i <= last) || i < perView; };
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (wanted(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    const auto make = [&](int i) {
        if (m_rows.contains(i))
            return;
        QWidget* row = m_build(i, this);
        row->setGeometry(0, i * m_rowHeight, width(), m_rowHeight);
        row->show();
        m_rows.insert(i, row);
    };
    for (int i = 0; i < std::min(perView, m_count); ++i)
        make(i);
    if (first <= last)
        for (int i = first; i <= last; ++i)
            make(i);
}
