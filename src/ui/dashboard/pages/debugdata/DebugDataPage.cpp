#include "DebugDataPage.h"

#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/RebuildingBlock.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// The system green and red, darkened in the light look and lightened in the dark one until the
// small result text reads at 4.5:1 (WCAG AA) on the button's face. The colour aims at 5:1: the
// strokes of an 11 px text are drawn a little lighter than their colour.
QColor resultColor(bool success)
{
    return DS::readableOn(success ? QColor(52, 199, 89) : QColor(255, 59, 48), DS::Colors::highlight());
}

QLabel* monoLabel(const QString& text, int size, QFont::Weight weight, DS::Color color, bool selectable)
{
    auto* label = new DS::Label(text, DS::Font::caption, color);
    label->setFont(DS::monospacedFont(size, weight));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* infoRow(const QString& name, const QString& value)
{
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = monoLabel(name, 11, QFont::Bold, DS::Color::text2, false);
    label->setFixedWidth(100);
    l->addWidget(label, 0, Qt::AlignTop);
    l->addWidget(monoLabel(value, 11, QFont::Normal, DS::Color::text1, true), 1, Qt::AlignTop);
    return row;
}

QWidget* divider()
{
    return new MinimalDivider(false, 0);
}

QWidget* section(QVBoxLayout* l, const QString& caption, const QString& value)
{
    l->addWidget(monoLabel(caption, 11, QFont::Bold, DS::Color::text2, false));
    auto* v = monoLabel(value, 11, QFont::Normal, DS::Color::text1, true);
    l->addWidget(v);
    return v;
}

QScrollArea* scrolling(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// One calibration record in the list; the whole row is the button.
class RecordRow : public QAbstractButton {
public:
    RecordRow(const CalibrationRecord& record, bool selected) : m_record(record), m_selected(selected)
    {
        setText(record.scenario);
        setAccessibleName(record.scenario.left(60));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {300, 56}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_selected)
            p.fillRect(rect(), DS::Colors::highlight());
        const QRect inner = rect().adjusted(12, 8, -12, -8);
        p.setFont(DS::monospacedFont(11, QFont::Medium));
        p.setPen(m_selected ? DS::Colors::text1() : DS::Colors::text2());
        const QFontMetrics fm(p.font());
        // At most two lines of the scenario.
        QString first = m_record.scenario;
        QString second;
        int fit = 0;
        while (fit < first.size() && fm.horizontalAdvance(first.left(fit + 1)) <= inner.width())
            ++fit;
        if (fit < first.size()) {
            second = fm.elidedText(first.mid(fit), Qt::ElideRight, inner.width());
            first = first.left(fit);
        }
        p.drawText(QPoint(inner.left(), inner.top() + fm.ascent()), first);
        if (!second.isEmpty())
            p.drawText(QPoint(inner.left(), inner.top() + fm.height() + 3 + fm.ascent()), second);
        p.setFont(DS::monospacedFont(9));
        p.setPen(DS::Colors::text3());
        QString meta = DebugDataPage::formatDate(m_record.createdAt);
        if (m_record.consumedAtLevel)
            meta += QStringLiteral("  consumed@Lv.%1").arg(*m_record.consumedAtLevel);
        p.drawText(QPoint(inner.left(), inner.bottom()), meta);
    }

private:
    CalibrationRecord m_record;
    bool m_selected;
};

}  // namespace

QString DebugDataPage::statusText(const DebugDataViewModel::ProfilingStatus& status)
{
    using Kind = DebugDataViewModel::ProfilingStatus::Kind;
    switch (status.kind) {
    case Kind::idle: return QStringLiteral("Re-Profile");
    case Kind::running: return QStringLiteral("Profiling...");
    case Kind::success: return QStringLiteral("Done");
    case Kind::error: return QStringLiteral("Failed");
    }
    return {};
}

QString DebugDataPage::formatDate(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

DebugDataPage::DebugDataPage(Reprofiler& reprofiler, SkillManager& skills, PromptAnswerer& answerer, QWidget* parent)
    : QWidget(parent), m_vm(reprofiler, skills, answerer)
{
    DS::fillWithPageColor(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    m_tabBar = new RebuildingBlock([this](QVBoxLayout* l) { buildTabBar(l); });
    layout->addWidget(m_tabBar);
    m_content = new RebuildingBlock([this](QVBoxLayout* l) { buildContent(l); });
    layout->addWidget(m_content, 1);
    connect(&m_vm, &DebugDataViewModel::profilingChanged, m_tabBar, &RebuildingBlock::scheduleRebuild);
    connect(&m_vm, &DebugDataViewModel::selectionChanged, m_tabBar, &RebuildingBlock::scheduleRebuild);
    connect(&m_vm, &DebugDataViewModel::selectionChanged, m_content, &RebuildingBlock::scheduleRebuild);
    connect(&m_vm, &DebugDataViewModel::dataChanged, m_content, &RebuildingBlock::scheduleRebuild);
}

void DebugDataPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_loaded) {
        m_loaded = true;
        m_vm.loadData();
    }
}

QWidget* DebugDataPage::buildHeader()
{
    auto* header = new QWidget;
    auto* l = new QVBoxLayout(header);
    l->setContentsMargins(16, 21, 16, 12);
    l->setSpacing(4);
    l->addWidget(new DS::Label(QStringLiteral("Debug Data"), DS::Font::largeTitle, DS::Color::text1));
    l->addWidget(new DS::Label(QStringLiteral("Raw profile & calibration records"), DS::Font::body, DS::Color::text2));
    return header;
}

void DebugDataPage::buildTabBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget;
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(16, 0, 16, 12);
    l->setSpacing(8);
    const QList<QPair<DebugDataViewModel::Tab, QString>> tabs{{DebugDataViewModel::Tab::profile, "Profile"},
                                                              {DebugDataViewModel::Tab::calibration, "Calibration"}};
    for (const auto& [tab, title] : tabs) {
        const bool selected = m_vm.selectedTab() == tab;
        auto* b = new DSButton(title, selected ? DSButton::Style::secondary : DSButton::Style::text, bar);
        b->setFontToken(DS::Font::body);
        b->setTextColorToken(selected ? DS::Color::text1 : DS::Color::text2);
        if (selected)
            b->setFillToken(DS::Color::highlight);
        b->setPadding(12, 8);
        connect(b, &QAbstractButton::clicked, this, [this, tab = tab] { m_vm.setSelectedTab(tab); });
        l->addWidget(b);
    }
    l->addStretch(1);
    const auto status = m_vm.profilingStatus();
    using Kind = DebugDataViewModel::ProfilingStatus::Kind;
    auto* run = new DSButton(statusText(status), DSButton::Style::pill, bar);
    run->setFont(DS::monospacedFont(11, QFont::Medium));
    run->setPadding(8, 4);
    if (status.kind == Kind::success || status.kind == Kind::error) {
        // Taken again at a switch of the look during the hold.
        DS::onAppearanceChange(
            run, [run, success = status.kind == Kind::success] { run->setTextColor(resultColor(success)); });
        // Held until the result has been read: shown at full strength, not faded as disabled.
        run->setDimmedWhenDisabled(false);
    } else {
        run->setTextColorToken(DS::Color::text2);
    }
    run->setSymbol("brain", 11, DS::Color::text2);
    run->setBusy(m_vm.isProfilingRunning());  // the spinner turns in the symbol's place
    run->setAccessibleName(QStringLiteral("Re-Profile"));
    run->setEnabled(!m_vm.isProfilingRunning());
    connect(run, &QAbstractButton::clicked, &m_vm, &DebugDataViewModel::runProfiling);
    l->addWidget(run);
    auto* refresh = new DSButton(QString(), DSButton::Style::symbol, bar);
    refresh->setSymbol("arrow.clockwise", 12, DS::Color::icon);
    refresh->setToolTip(QStringLiteral("Refresh"));
    connect(refresh, &QAbstractButton::clicked, &m_vm, &DebugDataViewModel::loadData);
    l->addWidget(refresh);
    layout->addWidget(bar);
}

void DebugDataPage::buildContent(QVBoxLayout* layout)
{
    if (m_vm.selectedTab() == DebugDataViewModel::Tab::profile)
        layout->addWidget(scrolling(buildProfileView()), 1);
    else
        layout->addWidget(buildCalibrationView(), 1);
}

QWidget* DebugDataPage::buildProfileView()
{
    const KestrinTwinProfile& p = m_vm.profile();
    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(12);
    l->addWidget(infoRow("Level", QStringLiteral("Lv.%1").arg(p.level)));
    l->addWidget(infoRow("Total XP", QString::number(p.totalXP)));
    l->addWidget(infoRow("Version", QStringLiteral("v%1").arg(p.version)));
    l->addWidget(infoRow("Summary", p.summary.isEmpty() ? QStringLiteral("(empty)") : p.summary));
    l->addWidget(infoRow("Updated", formatDate(p.updatedAt)));
    l->addWidget(divider());
    l->addWidget(monoLabel("profileText", 11, QFont::Bold, DS::Color::text2, false));
    if (p.profileText.isEmpty())
        l->addWidget(monoLabel("(empty)", 11, QFont::Normal, DS::Color::text3, false));
    else
        l->addWidget(monoLabel(p.profileText, 11, QFont::Normal, DS::Color::text1, true));
    l->addStretch(1);
    return view;
}

QWidget* DebugDataPage::buildCalibrationView()
{
    const auto& records = m_vm.records();
    if (records.isEmpty()) {
        auto* empty = new QWidget;
        auto* l = new QVBoxLayout(empty);
        l->setSpacing(12);
        l->addStretch(1);
        l->addWidget(DS::symbolLabel("tray", 36, DS::Color::text3, empty), 0, Qt::AlignHCenter);
        l->addWidget(new DS::Label(QStringLiteral("No calibration records"), DS::Font::body, DS::Color::text2), 0,
                     Qt::AlignHCenter);
        l->addStretch(1);
        return empty;
    }
    auto* split = new QSplitter(Qt::Horizontal);
    auto* list = new QWidget;
    list->setAutoFillBackground(true);
    QPalette pal = list->palette();
    QColor tint = DS::Colors::bg2();
    tint.setAlphaF(0.3);
    pal.setColor(QPalette::Window, tint);
    list->setPalette(pal);
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(1);
    // The store appends, so the newest record is last: list it first.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const bool selected = m_vm.selectedRecord() && m_vm.selectedRecord()->id == it->id;
        auto* row = new RecordRow(*it, selected);
        connect(row, &QAbstractButton::clicked, &m_vm, [this, record = *it] { m_vm.selectRecord(record); });
        ll->addWidget(row);
    }
    ll->addStretch(1);
    auto* left = scrolling(list);
    left->setMinimumWidth(250);
    left->setMaximumWidth(350);
    split->addWidget(left);
    if (m_vm.selectedRecord()) {
        split->addWidget(scrolling(buildRecordDetail(*m_vm.selectedRecord())));
    } else {
        auto* none = new QWidget;
        auto* nl = new QVBoxLayout(none);
        nl->addStretch(1);
        nl->addWidget(new DS::Label(QStringLiteral("Select a record"), DS::Font::body, DS::Color::text3), 0,
                      Qt::AlignHCenter);
        nl->addStretch(1);
        split->addWidget(none);
    }
    split->setStretchFactor(1, 1);
    return split;
}

QWidget* DebugDataPage::buildRecordDetail(const CalibrationRecord& r)
{
    auto* view = new QWidget;
    auto* l = new QVBoxLayout(view);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(12);
    section(l, "scenario", r.scenario);
    l->addWidget(divider());
    l->addWidget(monoLabel("options", 11, QFont::Bold, DS::Color::text2, false));
    for (int i = 0; i < r.options.size(); ++i) {
        const bool chosen = i == r.selectedOption;
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        rl->addWidget(monoLabel(chosen ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"), 11, QFont::Normal,
                                chosen ? DS::Color::text1 : DS::Color::text3, false),
                      0, Qt::AlignTop);
        rl->addWidget(monoLabel(r.options[i], 11, QFont::Normal, chosen ? DS::Color::text1 : DS::Color::text2, false),
                      1);
        l->addWidget(row);
    }
    const auto optional = [&](const char* caption, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) {
            l->addWidget(divider());
            section(l, caption, *value);
        }
    };
    optional("customAnswer", r.customAnswer);
    l->addWidget(divider());
    section(l, "kestrinResponse", r.kestrinResponse);
    optional("analysis", r.analysis);
    optional("profileDiff", r.profileDiff);
    l->addWidget(divider());
    l->addWidget(infoRow("XP Earned", QStringLiteral("+%1").arg(r.xpEarned)));
    l->addWidget(infoRow("Created", formatDate(r.createdAt)));
    if (r.consumedAtLevel)
        l->addWidget(infoRow("Consumed At", QStringLiteral("Lv.%1").arg(*r.consumedAtLevel)));
    l->addStretch(1);
    return view;
}
