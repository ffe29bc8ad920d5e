#include "OverviewPage.h"

#include "EnergyRingView.h"
#include "PieChartView.h"
#include "RecordFormat.h"
#include "RecordsPaint.h"

#include "api/QuotaManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kNoteLines = 2;

QHBoxLayout* row(QWidget* left, QWidget* right, Qt::Alignment align = Qt::AlignVCenter)
{
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(left, 0, align);
    h->addStretch();
    h->addWidget(right, 0, align);
    return h;
}

QWidget* quotaDetailItem(const QString& label, QLabel** value, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* l = new DS::Label(label, DS::Font::caption, DS::Color::text2, w);
    l->setAlignment(Qt::AlignCenter);
    *value = new DS::Label(QString(), DS::Font::body, DS::Color::text1, w);
    (*value)->setAlignment(Qt::AlignCenter);
    // An empty value (no reset date known) keeps its line, so both items stay level.
    (*value)->setMinimumHeight(QFontMetrics(DS::Typography::body()).height());
    v->addWidget(l);
    v->addWidget(*value);
    return w;
}

}  // namespace

MinimalBentoCard::MinimalBentoCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(DS::symbolLabel(icon, 12, DS::Color::icon, this));
    titleRow->addWidget(new DS::Label(title, DS::Font::body, DS::Color::text1, this));
    titleRow->addStretch();
    v->addLayout(titleRow);
    content->setParent(this);
    v->addWidget(content, 1);
    setAccessibleName(title);
    DS::onAppearanceChange(this, [this] { update(); });
}

void MinimalBentoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    RecordsPaint::roundedFrame(p, rect(), DS::Colors::bg2(), DS::Colors::border());
}

OverviewPage::OverviewPage(const OverviewFigures& figures, const QuotaInfo& quota, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(contentPadding, 21, contentPadding, contentPadding);
    v->setSpacing(cardSpacing);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new DS::Label(L::Overview::title(), DS::Font::largeTitle, DS::Color::text1, content));
    header->addWidget(new DS::Label(L::Overview::subtitle(), DS::Font::body, DS::Color::text2, content));
    v->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(cardSpacing);
    grid->setVerticalSpacing(cardSpacing);
    QWidget* today = todayStatsCard(figures.todayStats);
    QWidget* ring = energyRingCard();
    auto* apps = new MinimalBentoCard(L::Overview::appDist(), QStringLiteral("chart.pie"),
                                      new PieChartView(figures.appDistribution, true));
    QWidget* notes = recentNotesCard(figures.recentNotes);
    today->setFixedHeight(smallCardHeight);
    ring->setFixedHeight(smallCardHeight);
    apps->setFixedHeight(largeCardHeight);
    notes->setFixedHeight(largeCardHeight);
    grid->addWidget(today, 0, 0);
    grid->addWidget(ring, 0, 1);
    grid->addWidget(apps, 1, 0);
    grid->addWidget(notes, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    v->addStretch();
    setWidget(content);
    // setWidget() turns the background on; the cards lie on the page's own.
    content->setAutoFillBackground(false);
    setQuotaInfo(quota);
}

QWidget* OverviewPage::todayStatsCard(const TodayStats& stats)
{
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(new DS::Label(L::Overview::today(), DS::Font::caption, DS::Color::text2, body), 0, Qt::AlignBottom);
    top->addStretch();
    auto* count = new QLabel(QString::number(stats.characterCount), body);
    count->setFont(DS::systemFont(32, QFont::Medium));
    DS::onAppearanceChange(count, [count] {
        QPalette pal = count->palette();
        pal.setColor(QPalette::WindowText, DS::Colors::text1());
        count->setPalette(pal);
    });
    count->setAccessibleName(QString::number(stats.characterCount));
    top->addWidget(count, 0, Qt::AlignBottom);
    top->addWidget(new DS::Label(L::plural(stats.characterCount, L::Overview::charsOne(), L::Overview::chars()),
                                 DS::Font::caption, DS::Color::text2, body),
                   0, Qt::AlignBottom);
    v->addLayout(top);
    v->addWidget(new MinimalDivider(false, 0, body));
    v->addLayout(
        row(new DS::Label(L::Overview::total(), DS::Font::caption, DS::Color::text2, body),
            new DS::Label(QString::number(stats.totalCharacterCount) + u' ' +
                              L::plural(stats.totalCharacterCount, L::Overview::charsOne(), L::Overview::chars()),
                          DS::Font::body, DS::Color::text1, body)));
    v->addLayout(row(new DS::Label(L::Overview::timeSaved(), DS::Font::caption, DS::Color::text2, body),
                     new DS::Label(StatsCalculator::formatTimeSaved(stats.estimatedTimeSaved), DS::Font::body,
                                   DS::Color::text1, body)));
    v->addStretch();
    return new MinimalBentoCard(L::Overview::wordCount(), QStringLiteral("character.cursor.ibeam"), body);
}

QWidget* OverviewPage::energyRingCard()
{
    auto* card = new QWidget;
    auto* outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    m_noQuota = new DS::Label(L::Account::deviceIdHint(), DS::Font::body, DS::Color::text2, card);
    m_noQuota->setObjectName(QStringLiteral("noQuota"));
    m_noQuota->setWordWrap(true);
    m_noQuota->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_noQuota, 1);
    auto* body = new QWidget(card);
    m_quotaFigures = body;
    outer->addWidget(body, 1);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    m_ring = new EnergyRingView(body);
    // A ring of 70 px with its stroke's outer half around it.
    const int side = EnergyRingView::frameSide(ringDiameter, ringLineWidth);
    m_ring->setFixedSize(side, side);
    m_ring->setThresholds(0.8, 0.95);
    m_ring->setLineWidth(ringLineWidth);
    m_ring->setShowPercentageText(true);
    v->addWidget(m_ring, 0, Qt::AlignHCenter);
    auto* details = new QHBoxLayout;
    details->setSpacing(24);
    details->addStretch();
    details->addWidget(quotaDetailItem(L::Overview::used(), &m_used, body));
    details->addWidget(quotaDetailItem(L::Overview::remaining(), &m_remaining, body));
    details->addStretch();
    v->addLayout(details);
    v->addStretch();
    return new MinimalBentoCard(L::Overview::energyRing(), QStringLiteral("circle.circle"), card);
}

QWidget* OverviewPage::recentNotesCard(const QList<UsageRecord>& notes)
{
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (notes.isEmpty()) {
        v->addStretch();
        auto* icon = DS::symbolLabel(QStringLiteral("note.text"), 28, DS::Color::text3, body);
        icon->setObjectName(QStringLiteral("emptyIcon"));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new DS::Label(L::Overview::noNotes(), DS::Font::body, DS::Color::text2, body);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        v->addStretch();
    } else {
        const qsizetype shown = qMin<qsizetype>(notes.size(), StatsCalculator::recentNoteLimit);
        for (qsizetype i = 0; i < shown; ++i) {
            const UsageRecord& note = notes.at(i);
            auto* item = new QVBoxLayout;
            item->setSpacing(4);
            // Two whole lines at most, the second ending in an ellipsis when the note goes on.
            auto* text = new ClampedLabel(note.content, kNoteLines, DS::Font::body, DS::Color::text1, body);
            text->setObjectName(QStringLiteral("recentNote"));
            text->setAccessibleName(note.content);
            item->addWidget(text);
            item->addWidget(
                new DS::Label(RecordFormat::relativeTime(note.timestamp), DS::Font::caption, DS::Color::text2, body));
            v->addLayout(item);
            if (i + 1 < shown)
                v->addWidget(new MinimalDivider(false, 0, body));
        }
        v->addStretch();
    }
    return new MinimalBentoCard(L::Overview::recentNotes(), QStringLiteral("note.text"), body);
}

void OverviewPage::setQuotaInfo(const QuotaInfo& quota)
{
    m_ring->setUsedPercentage(quota.usedPercentage, quota.wholePercent);
    m_used->setText(quota.formattedUsedTime);
    m_remaining->setText(quota.formattedRemainingTime);
    m_quotaFigures->setVisible(quota.signedIn);
    m_noQuota->setVisible(!quota.signedIn);
}

OverviewPageWithData::OverviewPageWithData(std::unique_ptr<StatsCalculator> statsCalculator, QuotaManager& quota,
                                           QWidget* parent)
    : QWidget(parent), m_stats(std::move(statsCalculator)), m_quota(quota)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_page = new OverviewPage(m_figures, quotaInfo(m_quota), this);
    m_layout->addWidget(m_page);
    const auto follow = [this] { m_page->setQuotaInfo(quotaInfo(m_quota)); };
    connect(&m_quota, &QuotaManager::changed, this, follow);
    DS::onAppearanceChange(this, [this] { update(); });
}

OverviewPageWithData::~OverviewPageWithData() = default;

QuotaInfo OverviewPageWithData::quotaInfo(const QuotaManager& quota)
{
    QuotaInfo info;
    info.usedPercentage = quota.usedPercentage();
    if (quota.limitCharacters() > 0)
        info.wholePercent = int(qBound(qint64(0), quota.usedCharacters() * 100 / quota.limitCharacters(), qint64(100)));
    info.formattedUsedTime = quota.formattedUsed();
    info.formattedRemainingTime = quota.formattedResetTime();
    info.signedIn = quota.isSignedIn();
    return info;
}

void OverviewPageWithData::loadData()
{
    m_figures = m_stats->loadOverview();
    auto* fresh = new OverviewPage(m_figures, quotaInfo(m_quota), this);
    delete m_layout->replaceWidget(m_page, fresh);
    m_page->deleteLater();
    m_page = fresh;
}

void OverviewPageWithData::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    loadData();
    m_quota.refresh();
}

void OverviewPageWithData::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}
