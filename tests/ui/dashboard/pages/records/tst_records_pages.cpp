#include "RecordFixture.h"

#include "api/QuotaManager.h"
#include "core/SharedInstance.h"
#include "memosync/MemoSyncManager.h"
#include "memosync/MemoSyncService.h"
#include "memosync/SyncConfigStore.h"
#include "records/Sqlite.h"
#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/records/EnergyRingView.h"
#include "ui/dashboard/pages/records/LibraryPage.h"
#include "ui/dashboard/pages/records/MemoCard.h"
#include "ui/dashboard/pages/records/MemoPage.h"
#include "ui/dashboard/pages/records/OverviewPage.h"
#include "ui/dashboard/pages/records/RecordFormat.h"
#include "ui/dashboard/pages/records/PieChartView.h"
#include "ui/dashboard/pages/records/RecordDetailPanel.h"
#include "ui/dashboard/pages/records/RecordListItem.h"
#include "ui/dashboard/pages/records/RecordText.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QAccessible>
#include <QLineEdit>
#include <QLayout>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTextLayout>
#include <QTextEdit>
#include <QtMath>
#include <QtTest>

#include <cmath>
#include <optional>

namespace {
// The strongest contrast any pixel of the picture has against its ground: the ink as drawn,
// thin strokes and all.
qreal bestContrast(const QImage& picture, const QColor& ground)
{
    qreal best = 1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            best = std::max(best, DS::contrastRatio(QColor(picture.pixel(x, y)), ground));
    return best;
}

// What the store does on its worker (upgrading, building the index) or a search beside it: a
// bound that holds under the sanitizers on a heavily loaded machine.
constexpr int kStoreWorkMs = 60000;

UsageRecord sample(const QString& content, int minutesAgo, const QString& category, const QString& bundle,
                   const QString& app)
{
    UsageRecord r = RecordFixture::record(content, QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo), category);
    r.sourceAppBundleId = bundle;
    r.sourceApp = app;
    return r;
}

void populate(RecordFixture& f)
{
    const QStringList apps{"org.kde.kate", "firefox", "code", "slack", "thunderbird", "obsidian", "gedit"};
    const QStringList texts{
        "明天上午十点和设计团队开会，讨论新版首页的改版方案。",
        "Please send the quarterly report to the finance team before Friday.",
        "记得给客户回复邮件，确认下周的交付时间。",
        "The build is green again; the flaky test was waiting on a timer.",
        "周末去超市买牛奶、鸡蛋和面包。",
        "Draft: thanks everyone for joining today's review, notes follow.",
    };
    for (int i = 0; i < 36; ++i) {
        const QString category = i % 4 == 0 ? "memo" : i % 5 == 0 ? "translate" : "polish";
        UsageRecord r = sample(texts.at(i % texts.size()), i * 37, category, apps.at((i * i) % apps.size()),
                               apps.at((i * i) % apps.size()));
        if (i % 3 == 0)
            r.originalContent = "嗯 " + r.content;
        QVERIFY(f.add(r));
    }
    // Long memos, the newest: whole on their cards, two lines and an ellipsis on the overview.
    QVERIFY(f.add(sample(QStringList{"Call the venue about Saturday's booking.", "Pick up the printed agendas.",
                                     "Ask Jenny which projector we're using.", "Bring the spare HDMI cable.",
                                     "Check the parking passes.", "Reply to the caterer's quote.",
                                     "Confirm the guest list by Thursday.", "Pay the deposit (giving receipt)."}
                             .join(u'\n'),
                         1, "memo", "org.kde.kate", "Kate — Advanced Text Editor, Development Build (Portable)")));
    QVERIFY(f.add(sample(QStringList{"第一，周五前把季度报告发给财务。", "第二，约设计团队讨论首页改版。",
                                     "第三，给客户回邮件确认交付时间。", "第四，整理会议纪要并发给大家。",
                                     "第五，预订下周去上海的高铁票。", "第六，检查服务器的备份是否正常。",
                                     "第七，周末去超市买牛奶和鸡蛋。"}
                             .join(u'\n'),
                         2, "memo", "org.kde.kate", "Kate")));
    // One long dictation, the last in the list, for the detail's scrolling.
    QVERIFY(f.add(sample(QString("这是一段很长的口述记录，用来看详情面板在文字超出时如何滚动。").repeated(30),
                         60 * 24 * 3, "polish", "org.kde.kate", "Kate")));
}

// Counts the events of the given types a widget receives.
class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QList<QEvent::Type> types) : m_types(std::move(types))
    {
        watched->installEventFilter(this);
    }
    int count(QEvent::Type type) const { return m_counts.value(type); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (m_types.contains(event->type()))
            ++m_counts[event->type()];
        return false;
    }

private:
    QList<QEvent::Type> m_types;
    QHash<QEvent::Type, int> m_counts;
};

// The labels of a laid-out page that are shorter than their text needs at their width: a
// wrapping label against heightForWidth, any other against its size hint. Empty when none is cut.
QStringList cutLabels(QWidget* page)
{
    QStringList cut;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(page) || label->text().isEmpty())
            continue;
        const int needed =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() < needed)
            cut << QStringLiteral("%1: %2 < %3").arg(label->text().left(30)).arg(label->height()).arg(needed);
    }
    return cut;
}

// The skills as the application keeps them (the built-ins with their default keys), as
// SkillManager::shared() for as long as it lives.
struct SkillsFixture {
    SkillManager manager;
    SkillsFixture()
    {
        manager.ensureBuiltinSkills();
        manager.loadAllSkills();
        managerShared.emplace(manager);
    }
    std::optional<ScopedShared<SkillManager>> managerShared;
};

// Lines of text, each about as wide as a memo card, joined by line breaks.
QString lines(const QString& line, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << line.arg(i);
    return out.join(u'\n');
}

// A note service that answers every memo with one result, at once.
class AnsweringService : public MemoSyncService {
public:
    explicit AnsweringService(SyncResult answer) : m_answer(std::move(answer)) {}
    QString serviceName() const override { return QStringLiteral("Answering"); }
    void sync(const MemoSyncPayload&, const SyncAdapterConfig&, Done done) override
    {
        deliver(std::move(done), m_answer);
    }
    void validateConnection(const SyncAdapterConfig&, Done done) override { deliver(std::move(done), m_answer); }

private:
    SyncResult m_answer;
};

// Columns of a band of an image that hold ink: pixels far from the band's background colour.
QList<int> inkColumns(const QImage& image, const QRect& band, const QColor& ground)
{
    QList<int> columns;
    for (int x = band.left(); x <= band.right(); ++x)
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue()) > 60) {
                columns << x;
                break;
            }
        }
    return columns;
}

}  // namespace

class TestRecordsPages : public QObject {
    Q_OBJECT

    // What a page test stands on: a store of its own, the note export with no service, the skills
    // (none of them loaded), and the library page over them, made on first use.
    struct Pages : RecordFixture {
        SyncConfigStore config;
        MemoSyncManager sync{config, MemoSyncManager::AdapterMap{}};
        SkillManager skills;
        LibraryViewModel* vm = nullptr;  // the library page's
        std::unique_ptr<LibraryPageWithData> library;

        LibraryPageWithData& libraryPage()
        {
            if (!library) {
                vm = new LibraryViewModel(*store, deviceIds, skills);
                library = std::make_unique<LibraryPageWithData>(vm);
            }
            return *library;
        }
        LibraryPage* page() { return libraryPage().page(); }
        QListView* list() { return page()->recordList(); }
    };
    // Shows `page` at `size` (the dashboard's unless a test says otherwise) once it is on screen.
    static bool shown(QWidget& page, QSize size = {1000, 760})
    {
        page.resize(size);
        page.show();
        return QTest::qWaitForWindowExposed(&page);
    }
    static constexpr QSize kListSize{1000, 700};  // the list tests' window

private Q_SLOTS:
    void ring_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("color");
        QTest::newRow("below zero") << -0.2 << "0%" << int(DS::Color::text1);
        QTest::newRow("0.8 exactly") << 0.8 << "80%" << int(DS::Color::text1);
        QTest::newRow("0.81") << 0.81 << "81%" << int(DS::Color::statusWarning);
        QTest::newRow("0.95 exactly") << 0.95 << "95%" << int(DS::Color::statusWarning);
        QTest::newRow("0.951") << 0.951 << "95%" << int(DS::Color::statusError);
        QTest::newRow("0.999 truncates") << 0.999 << "99%" << int(DS::Color::statusError);
        QTest::newRow("1.7 is full") << 1.7 << "100%" << int(DS::Color::statusError);
    }
    void ring()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QFETCH(int, color);
        EnergyRingView ring;
        ring.setThresholds(0.8, 0.95);
        ring.setUsedPercentage(fraction);
        QCOMPARE(ring.percentageText(), text);
        QCOMPARE(int(ring.progressColor()), color);
    }

    // The track reaches from the widget's edge to one line width in, top and side.
    void ringStrokeIsInsideItsFrame()
    {
        TestEnv env;
        EnergyRingView ring;
        ring.setLineWidth(10);
        ring.setShowPercentageText(false);
        const int side = EnergyRingView::frameSide(70, 10);
        QCOMPARE(side, 80);
        ring.resize(side, side);
        const QImage image = ring.grab().toImage();
        const QColor track = DS::Colors::border();
        const auto painted = [&](int x, int y) { return image.pixelColor(x, y) == track; };
        for (const QPoint& inStroke : {QPoint(40, 1), QPoint(40, 8), QPoint(1, 40), QPoint(78, 40), QPoint(40, 78)})
            QVERIFY2(painted(inStroke.x(), inStroke.y()),
                     qPrintable(QStringLiteral("%1,%2").arg(inStroke.x()).arg(inStroke.y())));
        for (const QPoint& inside : {QPoint(40, 12), QPoint(40, 40)})
            QVERIFY(!painted(inside.x(), inside.y()));
    }

    // The quota's whole percent comes from the counts: 570 of 1000 is 57 %.
    void ringPercentFromCounts()
    {
        TestEnv env;
        EnergyRingView ring;
        ring.setUsedPercentage(570.0 / 1000.0);
        QCOMPARE(ring.percentageText(), QStringLiteral("56%"));  // what the fraction alone would give
        ring.setUsedPercentage(570.0 / 1000.0, 57);
        QCOMPARE(ring.percentageText(), QStringLiteral("57%"));
    }

    // "100%" in the 70-px ring keeps 2 px off its inner edge.
    void ringTextKeepsOffTheRing()
    {
        TestEnv env;
        DS::setAppearanceOverride(DS::Appearance::light);
        EnergyRingView ring;
        ring.resize(EnergyRingView::frameSide(70, 10), EnergyRingView::frameSide(70, 10));
        ring.setLineWidth(10);
        ring.setUsedPercentage(1.0, 100);
        QImage img(ring.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        ring.render(&img);
        const QPointF c(ring.width() / 2.0, ring.height() / 2.0);
        const qreal innerEdge = (ring.width() - 10) / 2.0 - 5;
        int close = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p(img.pixel(x, y));
                const qreal d = std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y());
                // Text ink is dark grey; the ring is red and the page white.
                const bool ink = p.red() < 160 && std::abs(p.red() - p.green()) < 40;
                if (ink && d > innerEdge - 2 && d < innerEdge + 1)
                    ++close;
            }
        DS::setAppearanceOverride(std::nullopt);
        QCOMPARE(close, 0);
    }

    void donutSelection()
    {
        TestEnv env;
        QList<AppUsage> rows;
        for (int i = 0; i < 5; ++i)
            rows << AppUsage{QStringLiteral("app.%1").arg(i), QStringLiteral("App %1").arg(i), 1, 1.0 / 6, 6};
        rows << AppUsage{AppUsage::otherBundleId, "其他", 1, 1.0 / 6, 6};
        PieChartView chart(rows, true);
        QCOMPARE(chart.colorAt(0), PieChartView::palette(DS::currentAppearance()).at(0));
        QCOMPARE(chart.colorAt(4), PieChartView::palette(DS::currentAppearance()).at(4));
        QCOMPARE(chart.colorAt(5), DS::Colors::text2());
        chart.toggleSelection("app.2");
        QCOMPARE(chart.selectedBundleId(), std::optional<QString>("app.2"));
        chart.toggleSelection("app.3");
        QCOMPARE(chart.selectedBundleId(), std::optional<QString>("app.3"));
        chart.toggleSelection("app.3");
        QVERIFY(!chart.selectedBundleId());
    }

    // A pick eases the other sectors to half opacity and back; sector corners are rounded.
    void donutSelectionEasesAndSectorsAreRounded()
    {
        TestEnv env;
        DS::setAppearanceOverride(DS::Appearance::light);
        QList<AppUsage> rows;
        for (int i = 0; i < 4; ++i)
            rows << AppUsage{QStringLiteral("app.%1").arg(i), QStringLiteral("App %1").arg(i), 1, 0.25, 25};
        PieChartView chart(rows, false);
        chart.resize(240, 240);
        chart.show();
        QVERIFY(!chart.selectionTransition()->isRunning());
        chart.toggleSelection("app.2");
        Transition* motion = chart.selectionTransition();
        QVERIFY(motion->isRunning());
        QCOMPARE(motion->animation()->duration(), Motion::kSelectionMs);
        QCOMPARE(chart.sectorOpacity(0), 1.0);
        motion->animation()->setCurrentTime(Motion::kSelectionMs / 2);
        QVERIFY(qAbs(chart.sectorOpacity(0) - 0.75) < 0.01);
        QCOMPARE(chart.sectorOpacity(2), 1.0);
        motion->animation()->setCurrentTime(Motion::kSelectionMs);
        QCOMPARE(chart.sectorOpacity(0), 0.5);
        QVERIFY(!motion->isRunning());
        chart.toggleSelection("app.2");  // cleared: back to full, eased again
        motion->animation()->setCurrentTime(Motion::kSelectionMs / 2);
        QVERIFY(qAbs(chart.sectorOpacity(0) - 0.75) < 0.01);
        motion->animation()->setCurrentTime(Motion::kSelectionMs);

        // The corner point is outside the rounded shape, points well inside are in both.
        const QPointF c(100, 100);
        const QPainterPath rounded = PieChartView::sectorPath(c, 80, 40, 90, -90, PieChartView::kSectorCornerRadius);
        const QPainterPath sharp = PieChartView::sectorPath(c, 80, 40, 90, -90, 0);
        const QPointF outerCorner = c + QPointF(0.3, -79.7);  // just inside twelve o'clock's outer corner
        const QPointF innerCorner = c + QPointF(0.3, -40.3);
        for (const QPointF& corner : {outerCorner, innerCorner}) {
            QVERIFY(sharp.contains(corner));
            QVERIFY(!rounded.contains(corner));
        }
        const QPointF middle = c + QPointF(42, -42);
        QVERIFY(rounded.contains(middle) && sharp.contains(middle));
        QVERIFY(rounded.contains(c + QPointF(3, -78)));  // the edge just past the rounding
        DS::setAppearanceOverride(std::nullopt);
    }

    void libraryEmptyStates()
    {
        Pages p;
        QCOMPARE(p.page()->emptyStateTitle(), L::Library::emptyTitle());
        QVERIFY(p.add(RecordFixture::record("hello", QDateTime::currentDateTimeUtc())));
        p.vm->loadRecords();
        QCOMPARE(p.page()->emptyStateTitle(), QString());
        QCOMPARE(p.list()->model()->rowCount(), 1);
        p.vm->setSearchText("absent");
        QCOMPARE(p.page()->emptyStateTitle(), L::Library::emptySearchTitle());
        p.vm->clearSearch();
        p.vm->selectTab("__legacy_memo");
        QCOMPARE(p.page()->emptyStateTitle(), L::Library::emptyCategoryTitle());
    }

    // The empty state's symbol, drawn in one look, is drawn again in the other after a switch.
    void libraryEmptySymbolFollowsALookSwitch()
    {
        const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
        for (const bool dark : {false, true}) {
            DS::setAppearanceOverride(dark ? DS::Appearance::light : DS::Appearance::dark);
            Pages p;
            QVERIFY(shown(p.libraryPage()));
            QCOMPARE(p.page()->emptyStateTitle(), L::Library::emptyTitle());
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            const QLabel* icon = p.page()->findChild<QLabel*>(QStringLiteral("listEmptyIcon"));
            QVERIFY(icon);
            QCOMPARE(icon->pixmap().toImage(),
                     DS::symbolPixmap(QStringLiteral("doc.text"), 36, DS::Colors::text3(), icon->devicePixelRatioF())
                         .toImage());
        }
    }

    // A store of a newer version shows nothing here: the page says why, where the list would be.
    void libraryTellsOfANewerStore()
    {
        Pages p;
        const QString path = p.store->storePath();
        QVERIFY(p.add(RecordFixture::record("hello", QDateTime::currentDateTimeUtc())));
        p.store.reset();
        {
            SqliteDatabase db;
            QVERIFY(db.open(path));
            QVERIFY(db.exec("ALTER TABLE UsageRecord ADD COLUMN mood TEXT"));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("newer version of the application"));
        p.store = std::make_unique<PersistenceController>(path, nullptr);
        QVERIFY(p.store->isNewerStore());
        LibraryPageWithData library(new LibraryViewModel(*p.store, p.deviceIds, p.skills));
        QCOMPARE(library.page()->emptyStateTitle(), L::Library::storeNewerTitle());
        // The product as every other text and the window title write it.
        for (const AppLanguage language : {AppLanguage::english, AppLanguage::chinese}) {
            p.env.localization().setCurrentLanguage(language);
            QVERIFY(L::Library::storeNewerMsg().contains(QStringLiteral("ORLUNE")));
            QVERIFY(!L::Library::storeNewerMsg().contains(QStringLiteral("Orlune")));
        }
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            return;
        for (int shot = 0; shot < 4; ++shot) {
            const AppLanguage language = shot % 2 ? AppLanguage::english : AppLanguage::chinese;
            const bool dark = shot >= 2;
            p.env.localization().setCurrentLanguage(language);
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            LibraryPageWithData page(new LibraryViewModel(*p.store, p.deviceIds, p.skills));
            QVERIFY(shown(page));
            QCoreApplication::processEvents();
            const QString tag = QString(language == AppLanguage::chinese ? "zh" : "en") + (dark ? "-dark" : "-light");
            QVERIFY(page.grab().save(dir + "/library-newer-store-" + tag + ".png"));
        }
        DS::setAppearanceOverride(std::nullopt);
    }

    // More tabs than the page is wide: every tab keeps its whole name and the row scrolls sideways.
    void libraryTabRowScrollsInsteadOfCuttingTabs_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::newRow("chinese names") << QString::fromUtf8("会议纪要整理助手");
        QTest::newRow("latin names") << QStringLiteral("Meeting notes helper");
    }
    void libraryTabRowScrollsInsteadOfCuttingTabs()
    {
        QFETCH(QString, stem);
        Pages p;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        constexpr int skills = 8;
        for (int i = 0; i < skills; ++i) {
            UsageRecord r = RecordFixture::record(QStringLiteral("text %1").arg(i), now.addSecs(-i));
            r.skillId = QStringLiteral("custom-%1").arg(i);
            r.skillName = stem + QString::number(i);
            p.store->insert(r);
        }
        QVERIFY(p.store->save());
        QVERIFY(shown(p.libraryPage(), {700, 600}));
        auto* row = p.library->findChild<QScrollArea*>(QStringLiteral("libraryTabRow"));
        QVERIFY(row);
        const QList<SkillTabButton*> tabs = row->widget()->findChildren<SkillTabButton*>();
        QCOMPARE(tabs.size(), skills + 1);
        for (SkillTabButton* tab : tabs)
            QVERIFY2(tab->width() >= tab->sizeHint().width(), qPrintable(tab->tab().displayName));
        QScrollBar* bar = row->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // An ordinary (vertical) wheel turns the row sideways.
        const QPoint at = row->viewport()->rect().center();
        QWheelEvent wheel(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(row->viewport(), &wheel);
        QVERIFY(bar->value() > 0);
        // The last tab, once chosen, is drawn whole inside the row.
        SkillTabButton* last = nullptr;
        for (SkillTabButton* tab : tabs)
            if (!last || tab->x() > last->x())
                last = tab;
        p.vm->selectTab(last->tab().id);
        QTRY_VERIFY([&] {
            const QList<SkillTabButton*> now = row->widget()->findChildren<SkillTabButton*>();
            const SkillTabButton* shown = nullptr;
            for (SkillTabButton* tab : now)
                if (tab->isTabSelected())
                    shown = tab;
            if (!shown)
                return false;
            const QRect inView(shown->mapTo(row->viewport(), QPoint(0, 0)), shown->size());
            return row->viewport()->rect().contains(inView);
        }());
    }

    // The view takes rows a window at a time down to the bottom; the page keeps a window of records.
    void libraryListHoldsAWindowOfRecords()
    {
        Pages p;
        const int total = LibraryViewModel::keptRecords * 3;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < total; ++i)
            p.store->insert(RecordFixture::record(QStringLiteral("record %1").arg(i), now.addSecs(-i)));
        QVERIFY(p.store->save());
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_VERIFY(p.vm->isFullyLoaded());
        QCOMPARE(list->model()->rowCount(), RecordListModel::fetchWindow);
        QVERIFY(p.vm->keptRecordCount() <= LibraryViewModel::keptRecords);
        int windows = 0;
        while (list->model()->rowCount() < total && windows < total) {
            const int before = list->model()->rowCount();
            list->scrollToBottom();
            QTRY_VERIFY(list->model()->rowCount() > before);
            QCOMPARE(list->model()->rowCount(), qMin(total, before + RecordListModel::fetchWindow));
            ++windows;
        }
        QCOMPARE(windows, (total - 1) / RecordListModel::fetchWindow);
        const auto bottomRow = [list] {
            list->scrollToBottom();
            return list->indexAt(QPoint(10, list->viewport()->height() - 12)).row();
        };
        QTRY_COMPARE(bottomRow(), total - 1);
        QCOMPARE(list->model()->index(total - 1, 0).data().toString(), QStringLiteral("record %1").arg(total - 1));
        (void)list->viewport()->grab();
        QVERIFY2(p.vm->keptRecordCount() <= LibraryViewModel::keptRecords,
                 qPrintable(QString::number(p.vm->keptRecordCount())));
        // A row far from the window is read when it is selected.
        list->setCurrentIndex(list->model()->index(0, 0));
        QCOMPARE(p.vm->selectedRecord()->content, QStringLiteral("record 0"));
    }

    // A grown query finding the same records keeps the list's scrolling and current row.
    void librarySearchFindingTheSameRowsKeepsTheList()
    {
        Pages p;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 40; ++i)
            QVERIFY(p.add(RecordFixture::record(QStringLiteral("alpha %1").arg(i), now.addSecs(-i))));
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("beta"), now.addSecs(-100))));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        p.vm->setSearchText(QStringLiteral("al"));
        QTRY_COMPARE(list->model()->rowCount(), 40);
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        list->setCurrentIndex(list->model()->index(30, 0));
        const int scrolled = list->verticalScrollBar()->value();
        QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
        p.vm->setSearchText(QStringLiteral("alph"));
        QCoreApplication::processEvents();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
        QCOMPARE(list->currentIndex().row(), 30);
        p.vm->setSearchText(QStringLiteral("alpha 3"));
        QTRY_COMPARE(list->model()->rowCount(), 11);  // 3 and 30 to 39
        QCOMPARE(resets.size(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("alpha 3"));
    }

    // First rows at once; then the count (never of those alone) and every match to scroll to.
    void librarySearchListsItsFirstRowsFirst()
    {
        Pages p;
        const int total = 3000;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < total; ++i)
            p.store->insert(RecordFixture::record(QStringLiteral("record %1%2").arg(i).arg(i % 3 ? "" : " needle"),
                                                  now.addSecs(-i)));
        QVERIFY(p.store->save());
        QVERIFY(shown(p.libraryPage(), kListSize));
        QTRY_VERIFY(p.vm->isFullyLoaded());
        const auto countShown = [&p](int n) {
            const QString text = L::format(L::plural(n, L::Library::recordCountOne(), L::Library::recordCount()), n);
            for (const QLabel* label : p.library->findChildren<QLabel*>())
                if (label->text() == text)
                    return true;
            return false;
        };
        QVERIFY(countShown(total));
        QListView* list = p.list();
        QSignalSpy completed(p.vm, &LibraryViewModel::filterCompleted);
        p.vm->setSearchText(QStringLiteral("NEEDLE"));
        QVERIFY(!p.vm->isFilterComplete());
        QCOMPARE(list->model()->rowCount(), RecordListModel::fetchWindow);
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("record 3 needle"));
        QVERIFY(!countShown(int(p.vm->leadingFilteredRows().size())));
        QVERIFY(completed.wait(5000));
        const int matches = (total + 2) / 3;
        QVERIFY(countShown(matches));
        QCOMPARE(list->model()->rowCount(), RecordListModel::fetchWindow);
        while (list->model()->rowCount() < matches) {
            const int before = list->model()->rowCount();
            list->scrollToBottom();
            QTRY_VERIFY(list->model()->rowCount() > before);
        }
        QCOMPARE(list->model()->index(matches - 1, 0).data().toString(),
                 QStringLiteral("record %1 needle").arg((total - 1) / 3 * 3));
    }

    // A million records whose search index is still to be built (a store of an earlier build,
    // or one that lost its index): each key shows in the field and the window goes on answering
    // while the search runs; then the newest query's records, and only those.
    void librarySearchOfAStoreBeingIndexedKeepsTheWindowAnswering()
    {
        Pages p;
        constexpr int total = 1000000;
        constexpr int every = 1000;  // one record in this many holds the word
        const qint64 newest = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("first"), QDateTime::currentDateTimeUtc())));
        // Written past the store's own code, as an earlier build or another writer leaves it.
        const QString seed =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QString::number(total) +
            ") INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId,"
            " timestamp, deviceId) SELECT printf('%08x-0000-4000-8000-%012x', i, i),"
            " CASE WHEN i % " +
            QString::number(every) + " = 0 THEN 'needle ' || i ELSE 'note ' || i END, 'polish', 'Unknown', '', " +
            QString::number(newest) + " - i * 1000, '" + QLatin1String(RecordFixture::device) + "' FROM n";
        QVERIFY(p.otherWriter({"DROP TRIGGER RecordSearch_insert", "DROP TRIGGER RecordSearch_update",
                               "DROP TRIGGER RecordSearch_delete", "DROP TABLE RecordSearchIndex",
                               "DROP TABLE RecordSearchPending", "DROP TABLE RecordSearchRule",
                               "DELETE FROM UsageRecord", seed}));
        p.store = std::make_unique<PersistenceController>(p.store->storePath(), nullptr);
        QVERIFY(p.store->isUpgrading());
        QVERIFY(shown(p.libraryPage(), kListSize));
        QTRY_VERIFY_WITH_TIMEOUT(p.vm->isFullyLoaded(), kStoreWorkMs);
        QLineEdit* field = p.page()->searchField();
        field->setFocus();
        // Ticks only while the event loop turns; whether one came while the search was running.
        bool tickedWhileSearching = false;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            ++ticks;
            tickedWhileSearching = tickedWhileSearching || !p.vm->isFilterComplete();
        });
        ticker.start();
        const QString word = QStringLiteral("needle");
        for (qsizetype i = 0; i < word.size(); ++i) {
            QTest::keyClick(field, word.at(i).toLatin1());
            QCOMPARE(field->text(), word.left(i + 1));
            // The key's handler left the search to run beside the window, reading nothing of the
            // store itself (its statements wait on the index builder's commits): even "n", which
            // every record holds, is answered by the worker, and the list says it is searching.
            QVERIFY(!p.vm->isFilterComplete());
            QVERIFY(p.vm->leadingFilteredRows().isEmpty());
            QCOMPARE(p.page()->emptyStateTitle(), L::Library::searchingTitle());
            const int before = ticks;
            QTRY_VERIFY(ticks > before);
        }
        QTRY_VERIFY_WITH_TIMEOUT(p.vm->isFilterComplete(), kStoreWorkMs);
        QVERIFY(tickedWhileSearching);
        QCOMPARE(p.vm->filteredCount(), total / every);
        QCOMPARE(p.vm->recordAt(p.vm->filteredRows().constFirst()).content, QStringLiteral("needle %1").arg(every));
        QCOMPARE(p.vm->recordAt(p.vm->filteredRows().constLast()).content, QStringLiteral("needle %1").arg(total));
        QTRY_COMPARE(p.list()->model()->index(0, 0).data().toString(), QStringLiteral("needle %1").arg(every));
    }

    void libraryRowsAreAsTallAsTheirPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("English with kerning pairs and ligatures")
            << "AVAWAY Toyota WAVE Tea, LTA office affluent fjord. ";
        QTest::newRow("Chinese") << "明天上午十点和设计团队开会，讨论新版首页的改版方案。";
        QTest::newRow("English and Chinese") << "会议 meeting 项目 report, 进度 tomorrow; ";
        QTest::newRow("Cyrillic and Greek") << "Привет, мир! Γειά σου κόσμε. ";
        QTest::newRow("emoji with joiners and skin tones") << "👨‍👩‍👧 family 👍🏽 ok ";
        QTest::newRow("Arabic") << "مرحبا بالعالم، هذا نص طويل ";
        QTest::newRow("combining marks") << "e\u0301te\u0301 cafe\u0301 nai\u0308ve ";
    }
    // Rows are one or two lines tall as their previews need, tried around the wrapping width.
    void libraryRowsAreAsTallAsTheirPreview()
    {
        QFETCH(QString, text);
        Pages p;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("hi"), now)));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_COMPARE(list->model()->rowCount(), 1);
        int area = RecordListItem::previewArea(list->viewport()->width());
        const QFontMetricsF body(DS::Typography::body());
        // A short and a long preview give the heights of one and of two lines.
        QStringList contents{QStringLiteral("hi"), QString(RecordListItem::maxPreviewLength, u'W')};
        const QString long_ = text.repeated(1 + 3 * area / qMax(1, int(body.horizontalAdvance(text))));
        for (qsizetype n = 1; n <= long_.size(); ++n) {
            const QString cut = long_.left(n).trimmed();
            const qreal w = body.horizontalAdvance(RecordText::previewLine(cut, RecordListItem::maxPreviewLength));
            if (qAbs(w - area) < area * 0.25 && !cut.isEmpty() && !cut.at(cut.size() - 1).isHighSurrogate())
                contents << cut;
        }
        QVERIFY(contents.size() > 4);
        for (int i = 1; i < contents.size(); ++i)
            p.store->insert(RecordFixture::record(contents.at(i), now.addSecs(-i)));
        QVERIFY(p.store->save());
        p.vm->loadRecords();
        // Every row, though the list takes them a window at a time.
        const auto fetchAll = [list] {
            while (list->model()->canFetchMore({}))
                list->model()->fetchMore({});
            return list->model()->rowCount();
        };
        QTRY_COMPARE(fetchAll(), int(contents.size()));
        // The list's scroll bar takes its part of the width.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        area = RecordListItem::previewArea(list->viewport()->width());
        const int oneLine = list->visualRect(list->model()->index(0, 0)).height();
        const int twoLines = list->visualRect(list->model()->index(1, 0)).height();
        QVERIFY(twoLines > oneLine);
        int wrapped = 0;
        for (int i = 2; i < contents.size(); ++i) {
            const QString preview = RecordText::previewLine(contents.at(i), RecordListItem::maxPreviewLength);
            const bool wraps = body.horizontalAdvance(preview) > area;
            wrapped += wraps;
            QVERIFY2(
                list->visualRect(list->model()->index(i, 0)).height() == (wraps ? twoLines : oneLine),
                qPrintable(
                    QStringLiteral("%1 (%2 px of %3)").arg(preview).arg(body.horizontalAdvance(preview)).arg(area)));
        }
        // Both sides of the width are among the rows.
        QVERIFY(wrapped > 0 && wrapped < contents.size() - 2);
    }

    void libraryPreviewOfOneLongWordStaysInItsSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Latin word") << QString("Pneumonoultramicroscopicsilicovolcanoconiosis").repeated(2);
        QTest::newRow("address") << "https://example.com/" + QString("a1b2c3d4").repeated(10);
        QTest::newRow("Chinese, no break") << QString("测试文字").repeated(25);
    }
    // A preview without a break point wraps where it must and is elided on its second line,
    // never drawn into the gap before the badge or past the row.
    void libraryPreviewOfOneLongWordStaysInItsSpace()
    {
        QFETCH(QString, text);
        Pages p;
        DS::setAppearanceOverride(DS::Appearance::light);
        QVERIFY(p.add(RecordFixture::record(text, QDateTime::currentDateTimeUtc())));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_COMPARE(list->model()->rowCount(), 1);
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const int area = RecordListItem::previewArea(list->viewport()->width());
        const int textLeft = row.left() + 12 + RecordListItem::iconSize + 12;
        const int badgeLeft = row.right() - 12 - 20 + 1;
        QCOMPARE(textLeft + area + 12, badgeLeft);
        const QImage image = list->viewport()->grab().toImage();
        const QColor page = image.pixelColor(row.left() + 2, row.center().y());
        const auto inked = [&](int x0, int x1, int y0, int y1) {
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    n += image.pixelColor(x, y) != page;
            return n;
        };
        const QFontMetrics body(DS::Typography::body());
        const int top = row.top() + 4 + 12;
        // Two lines of text, the second one there too.
        QVERIFY(inked(textLeft, textLeft + area - 1, top + body.lineSpacing(), top + 2 * body.lineSpacing() - 1) > 0);
        // Nothing in the gap before the badge, nor beside the badge on the second line.
        QCOMPARE(inked(textLeft + area, badgeLeft - 1, top, top + 2 * body.lineSpacing() - 1), 0);
        QCOMPARE(inked(badgeLeft, row.right(), top + 20, top + 2 * body.lineSpacing() - 1), 0);
        if (const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR"); !dir.isEmpty())
            image.copy(row).save(dir + QStringLiteral("/library-long-word-%1.png")
                                           .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        DS::setAppearanceOverride(std::nullopt);
    }

    // A tab or row selection eases the new highlight in and the old one out over 0.15 s.
    void librarySelectionEases()
    {
        Pages p;
        DS::setAppearanceOverride(DS::Appearance::light);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("one"), now)));
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("two"), now.addSecs(-1), QStringLiteral("memo"))));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_COMPARE(list->model()->rowCount(), 2);

        const auto tabs = [&p] { return p.page()->findChildren<SkillTabButton*>(); };
        QVERIFY(tabs().size() >= 2);
        for (SkillTabButton* b : tabs())
            QVERIFY(!b->selectionTransition()->isRunning());  // nothing eases at rest
        const QString next = tabs().at(1)->tab().id;
        tabs().at(1)->click();
        QCOMPARE(p.vm->selectedTabId(), next);
        for (SkillTabButton* b : tabs()) {
            const bool involved = b->tab().id == next || b->tab().id == QLatin1String(SkillTab::allTabId);
            QCOMPARE(b->selectionTransition()->isRunning(), involved);
            if (!involved)
                continue;
            QCOMPARE(b->selectionTransition()->animation()->duration(), Motion::kSelectionMs);
            b->selectionTransition()->animation()->setCurrentTime(Motion::kSelectionMs / 2);
            QVERIFY(qAbs(b->selectionTransition()->value() - 0.5) < 0.01);
            b->selectionTransition()->animation()->setCurrentTime(Motion::kSelectionMs);
            QCOMPARE(b->selectionTransition()->value(), b->isTabSelected() ? 1.0 : 0.0);
        }
        p.vm->selectTab(QString::fromLatin1(SkillTab::allTabId));
        QTRY_COMPARE(list->model()->rowCount(), 2);

        Transition* rows = p.page()->rowSelectionTransition();
        QVERIFY(!rows->isRunning());
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const auto fillAt = [list](const QRect& r) {
            return list->viewport()->grab().toImage().pixelColor(r.left() + 3, r.center().y());
        };
        const QColor idle = fillAt(first);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(p.vm->selectedRecord());
        QVERIFY(rows->isRunning());
        QCOMPARE(rows->animation()->duration(), Motion::kSelectionMs);
        rows->animation()->setCurrentTime(Motion::kSelectionMs / 2);
        const QColor half = fillAt(first);
        rows->animation()->setCurrentTime(Motion::kSelectionMs);
        const QColor full = fillAt(first);
        QVERIFY(half != idle && half != full);
        QVERIFY(!rows->isRunning());
        DS::setAppearanceOverride(std::nullopt);
    }

    // Rows are selected by a click, by the arrow keys and by a screen reader's select action.
    void libraryRowsSelectFromKeysAndScreenReaders()
    {
        Pages p;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 3; ++i)
            QVERIFY(p.add(RecordFixture::record(QStringLiteral("record %1").arg(i), now.addSecs(-i))));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_COMPARE(list->model()->rowCount(), 3);
        const auto selected = [&p] { return p.vm->selectedRecord() ? p.vm->selectedRecord()->content : QString(); };

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(selected(), QStringLiteral("record 0"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("record 1"));

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(2, 0);
        QVERIFY(cell && cell->actionInterface());
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(selected(), QStringLiteral("record 2"));

        // A new search resets the list: the selection stays the user's.
        p.vm->setSearchText("record");
        QCOMPARE(selected(), QStringLiteral("record 2"));
    }

    // The detail's Delete, confirmed: the box goes with the replaced panel; the page goes on.
    void libraryDeleteButtonAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Return takes the default button") << int(Qt::Key_Return) << true;
        QTest::newRow("the Delete button") << 0 << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
    }
    void libraryDeleteButtonAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        Pages p;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("keep me"), now.addSecs(-10))));
        QVERIFY(p.add(RecordFixture::record(QStringLiteral("delete me"), now)));
        QVERIFY(shown(p.libraryPage(), kListSize));
        QListView* list = p.list();
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(p.vm->selectedRecord());
        QCOMPARE(p.vm->selectedRecord()->content, QStringLiteral("delete me"));

        QPointer<QWidget> panel = p.page()->detailPart();
        QAbstractButton* del = nullptr;
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
            if (b->text() == L::Common::delete_())
                del = b;
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        QPointer<QMessageBox> box;
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        QVERIFY(box->isVisible());
        if (answer) {
            QTest::keyClick(box, Qt::Key(answer));
        } else {
            QAbstractButton* confirm = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == L::Common::delete_())
                    confirm = b;
            QVERIFY(confirm);
            QTest::mouseClick(confirm, Qt::LeftButton);
        }
        QTRY_VERIFY(box.isNull());
        const QStringList expected = deleted ? QStringList{"keep me"} : QStringList{"delete me", "keep me"};
        const auto stored = [&p] {
            QStringList contents;
            for (const UsageRecord& r : p.stored())
                contents << r.content;
            return contents;
        };
        QTRY_COMPARE(stored(), expected);
        if (deleted) {
            QTRY_VERIFY(panel.isNull());
            QVERIFY(!p.vm->selectedRecord());
            QTRY_COMPARE(list->model()->rowCount(), 1);
        } else {
            QVERIFY(!panel.isNull());
            QCOMPARE(p.vm->selectedRecord()->content, QStringLiteral("delete me"));
        }
        // The page still answers: the remaining row can be selected.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(p.vm->selectedRecord());
    }

    // A refused save keeps the sheet open with what was typed; blanks disable Save.
    void memoSheet()
    {
        TestEnv env;
        UsageRecord memo = RecordFixture::record("note", QDateTime::currentDateTimeUtc(), "memo");
        bool accept = false;
        int saves = 0;
        MemoDetailSheet sheet(
            memo,
            [&](const QString&) {
                ++saves;
                return accept;
            },
            {}, [] { return true; });
        sheet.show();
        sheet.setEditedContent(" \n ");
        QVERIFY(!sheet.isSaveEnabled());
        sheet.setEditedContent("e\u0301 👨‍👩‍👧\n");
        QCOMPARE(sheet.characterCountText(), QStringLiteral("4 ") + L::Memo::charCount());
        sheet.save();
        QCOMPARE(saves, 1);
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.editedContent(), QStringLiteral("e\u0301 👨‍👩‍👧\n"));
        accept = true;
        sheet.save();
        QVERIFY(!sheet.isVisible());
    }

    void memoCardIconsReadAtRest_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // The memo card's Copy and Delete, at rest (not hovered): their symbols as drawn, thin
    // strokes and all, stand out from the card at 3:1.
    void memoCardIconsReadAtRest()
    {
        QFETCH(bool, dark);
        TestEnv env;
        DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
        const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
        const UsageRecord memo =
            RecordFixture::record(QStringLiteral("Buy milk."), QDateTime::currentDateTimeUtc(), "memo");
        MemoCard card(memo, false, nullptr);
        card.resize(300, 160);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QEvent leave(QEvent::Leave);  // wherever the pointer is
        QCoreApplication::sendEvent(&card, &leave);
        const QImage image = card.grab().toImage();
        for (const QString& name : {L::Library::copyBtn(), L::Common::delete_()}) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* b : card.findChildren<QAbstractButton*>())
                if (b->accessibleName() == name)
                    button = b;
            QVERIFY2(button, qPrintable(name));
            const QRect box(button->mapTo(&card, QPoint(0, 0)), button->size());
            const QImage icon =
                image.copy(QRect(box.topLeft() * image.devicePixelRatio(), box.size() * image.devicePixelRatio()));
            const qreal drawn = bestContrast(icon, QColor(icon.pixel(0, 0)));
            QVERIFY2(drawn >= 3.0, qPrintable(QStringLiteral("%1: %2").arg(name).arg(drawn)));
        }
    }

    void openWindowsFollowALookSwitch_data()
    {
        QTest::addColumn<bool>("fromDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }
    // The memo sheet and the record detail open while the look switches: the memo's text and the
    // Copy button's label read on their own faces as they do in a window opened after it.
    void openWindowsFollowALookSwitch()
    {
        QFETCH(bool, fromDark);
        TestEnv env;
        const DS::Appearance before = fromDark ? DS::Appearance::dark : DS::Appearance::light;
        const DS::Appearance after = fromDark ? DS::Appearance::light : DS::Appearance::dark;
        DS::setAppearanceOverride(before);
        const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
        const UsageRecord memo = RecordFixture::record("note to read", QDateTime::currentDateTimeUtc(), "memo");
        MemoDetailSheet sheet(
            memo, [](const QString&) { return true; }, {}, [] { return true; });
        sheet.show();
        RecordDetailPanel panel(RecordFixture::record(QStringLiteral("hello"), QDateTime::currentDateTime()), nullptr);
        panel.resize(420, 500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet) && QTest::qWaitForWindowExposed(&panel));
        DS::setAppearanceOverride(after);
        QCoreApplication::processEvents();

        // The memo's text against the editor's face.
        auto* editor = sheet.findChild<QPlainTextEdit*>();
        QVERIFY(editor);
        const QImage text = sheet.grab(QRect(editor->mapTo(&sheet, QPoint(0, 0)), editor->size())).toImage();
        const qreal memoText = bestContrast(text, QColor(text.pixel(text.width() - 4, text.height() - 4)));
        QVERIFY2(memoText >= 4.5, qPrintable(QString::number(memoText)));
        // The Copy button's label against its own face.
        DSButton* copy = nullptr;
        for (DSButton* b : panel.findChildren<DSButton*>())
            if (b->text() == L::Library::copyBtn())
                copy = b;
        QVERIFY(copy);
        const QImage button = copy->grab().toImage();
        const QColor face(button.pixel(3, button.height() / 2));
        QCOMPARE(face.lightnessF() < 0.5, after == DS::Appearance::dark);
        const qreal label = bestContrast(button, face);
        QVERIFY2(label >= 4.5, qPrintable(QString::number(label)));
        // The application's fallback tile in the header takes the new look too.
        const QColor tile(panel.grab().toImage().pixel(20, 20));
        QVERIFY2((tile.lightnessF() < 0.5) == (after == DS::Appearance::dark), qPrintable(tile.name()));
    }

    void memoDeleteQuestionWhilePageIsRebuilt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("memosLeft");
        QTest::newRow("page rebuilt while asked") << "rebuild" << 1;
        QTest::newRow("confirmed") << "delete" << 0;
        QTest::newRow("cancelled") << "cancel" << 1;
    }
    // The delete question has no event loop of its own: a page rebuilt under it (a language
    // switch) takes it along, and nothing is deleted.
    void memoDeleteQuestionWhilePageIsRebuilt()
    {
        QFETCH(QString, answer);
        QFETCH(int, memosLeft);
        Pages p;
        QVERIFY(p.add(RecordFixture::record("keep me", QDateTime::currentDateTimeUtc(), "memo")));
        QPointer<MemoPage> page = new MemoPage(*p.store, p.deviceIds, p.skills, &p.sync);
        QVERIFY(shown(*page));
        MemoCard* card = nullptr;
        QTRY_VERIFY((card = page->findChild<MemoCard*>()));
        QTest::mouseClick(card, Qt::LeftButton);
        QPointer<MemoDetailSheet> sheet = page->findChild<MemoDetailSheet*>();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QAbstractButton* del = nullptr;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
            if (b->text() == L::Common::delete_())
                del = b;
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        // The click has returned: nothing waits inside it for the answer.
        QPointer<QMessageBox> box = sheet->deleteConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        if (answer == "rebuild") {
            page->deleteLater();
            QTRY_VERIFY(!page);
            QVERIFY(!sheet);
            QVERIFY(!box);
        } else {
            QAbstractButton* choice = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == (answer == "delete" ? L::Common::delete_() : L::Common::cancel()))
                    choice = b;
            QVERIFY(choice);
            QTest::mouseClick(choice, Qt::LeftButton);
            QTRY_VERIFY(!box);
            // Deleting closes the editor; cancelling leaves it open.
            if (answer == "delete")
                QTRY_VERIFY(!sheet);
            else
                QVERIFY(sheet && sheet->isVisible());
            delete page;
        }
        QCOMPARE(p.scalar("SELECT COUNT(*) FROM UsageRecord").toInt(), memosLeft);
    }

    void memoCardsShowTheirWholeText_data()
    {
        QTest::addColumn<QStringList>("memos");
        const QString sentence = QStringLiteral("Sentence %1 of the memo, then a few more words. ");
        const auto sentences = [&sentence](int count) {
            QString out;
            for (int i = 1; i <= count; ++i)
                out += sentence.arg(i);
            return out.trimmed();
        };
        QTest::newRow("a row of 8, 10 and 3 sentences") << QStringList{sentences(8), sentences(10), sentences(3)};
        QTest::newRow("one card alone") << QStringList{sentences(6) + " Call the plumber before Friday."};
        QTest::newRow("eight English lines and a short one")
            << QStringList{lines("Line %1 of a memo, with descenders: gjpqy.", 8), "short"};
        QTest::newRow("seven Chinese lines and a short one")
            << QStringList{lines("第%1行：明天上午十点和设计团队开会讨论。", 7), "short"};
        QTest::newRow("a long Chinese paragraph and a short one")
            << QStringList{QString("这是一段很长的备忘录，要在卡片里折成很多行。").repeated(10), "short"};
    }
    // At the dashboard's size every card is as tall as its text: no line below the footer, no
    // label cut.
    void memoCardsShowTheirWholeText()
    {
        QFETCH(QStringList, memos);
        Pages p;
        for (int i = 0; i < memos.size(); ++i)
            QVERIFY(
                p.add(RecordFixture::record(memos.at(i), QDateTime::currentDateTimeUtc().addSecs(-60 * i), "memo")));
        MemoPage page(*p.store, p.deviceIds, p.skills, &p.sync);
        QVERIFY(shown(page, {800, 700}));
        QCoreApplication::processEvents();
        const QList<MemoCard*> cards = page.findChildren<MemoCard*>();
        QCOMPARE(cards.size(), memos.size());
        for (MemoCard* card : cards) {
            auto* label = card->findChild<ClampedLabel*>("memoText");
            QVERIFY(label);
            QCOMPARE(label->text(), card->memo().content);
            QVERIFY2(!label->isClipped(label->width()), qPrintable(card->memo().content.left(20)));
            QTRY_COMPARE(label->height(), label->heightForWidth(label->width()));
            // The whole label lies inside its card, above the footer's date.
            QVERIFY(card->rect().contains(label->geometry()));
            QLabel* date = nullptr;
            for (QLabel* l : card->findChildren<QLabel*>())
                if (l != label && l->text().contains(u'/'))
                    date = l;
            QVERIFY(date);
            QVERIFY2(date->geometry().top() >= label->geometry().bottom(),
                     qPrintable(QStringLiteral("%1: date at %2, text to %3")
                                    .arg(card->memo().content.left(20))
                                    .arg(date->geometry().top())
                                    .arg(label->geometry().bottom())));
            // One third of the grid each (to the pixel), whatever the texts.
            QVERIFY2(qAbs(card->width() - cards.first()->width()) <= 1, qPrintable(QString::number(card->width())));
        }
        QStringList cut = cutLabels(&page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    void memoCardSyncDotKeepsApartFromTheDate_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("synced");
        QTest::newRow("English, light, synced") << AppLanguage::english << false << true;
        QTest::newRow("English, dark, failed") << AppLanguage::english << true << false;
        QTest::newRow("Chinese, light, failed") << AppLanguage::chinese << false << false;
        QTest::newRow("Chinese, dark, synced") << AppLanguage::chinese << true << true;
    }
    // The footer of a synced memo's card: its date, then the sync badge's dot a stack gap (8 px)
    // to its right. Measured on the card's pixels: from the date's last ink to the dot's first.
    void memoCardSyncDotKeepsApartFromTheDate()
    {
        QFETCH(AppLanguage, language);
        QFETCH(bool, dark);
        QFETCH(bool, synced);
        RecordFixture f;
        f.env.localization().setCurrentLanguage(language);
        DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
        const auto restore = qScopeGuard([] { DS::setAppearanceOverride(std::nullopt); });
        SyncConfigStore config;
        config.setEnabled(true, SyncServiceType::obsidian);
        f.env.defaults().set(SyncConfigStore::enabledSinceKey(SyncServiceType::obsidian),
                             double(QDateTime::currentDateTime().addSecs(-3600).toMSecsSinceEpoch()) / 1000.0);
        config.save(SyncAdapterConfig::makeDefault(), SyncServiceType::obsidian);
        const SyncResult answer = synced ? SyncResult::success() : SyncError::networkError(QStringLiteral("down"));
        MemoSyncManager sync(config, MemoSyncManager::AdapterMap{
                                         {SyncServiceType::obsidian, std::make_shared<AnsweringService>(answer)}});
        const UsageRecord memo =
            RecordFixture::record(QStringLiteral("Buy milk."), QDateTime::currentDateTimeUtc(), "memo");
        sync.syncMemo(memo.content, memo.timestamp);
        QTRY_VERIFY(sync.status(memo.timestamp).has_value());
        MemoCard card(memo, false, &sync);
        card.resize(300, card.heightForWidth(300) > 0 ? card.heightForWidth(300) : card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QTRY_VERIFY(!card.syncBadgeText().isEmpty());
        auto* dot = card.findChild<StatusDot*>();
        QVERIFY(dot && dot->isVisible());
        QLabel* date = nullptr;
        for (QLabel* l : card.findChildren<QLabel*>())
            if (l->text() == RecordFormat::memoCardDate(memo.timestamp))
                date = l;
        QVERIFY(date);
        const QImage image = card.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect dateBox(date->mapTo(&card, QPoint(0, 0)), date->size());
        const QRect dotBox(dot->mapTo(&card, QPoint(0, 0)), dot->size());
        // One band across both, from the date's left edge to the dot's right one.
        const QRect band = QRect(QPoint(dateBox.left(), std::min(dateBox.top(), dotBox.top())),
                                 QPoint(dotBox.right(), std::max(dateBox.bottom(), dotBox.bottom())));
        const QRect pixels(band.topLeft() * ratio, band.size() * ratio);
        const QList<int> ink = inkColumns(image, pixels, image.pixelColor(pixels.left(), pixels.top()));
        // The date's ink lies left of the dot's widget; the dot's from its widget's left on.
        int dateEnd = -1, dotStart = -1;
        for (int x : ink) {
            if (x < dotBox.left() * ratio)
                dateEnd = x;
            else if (dotStart < 0)
                dotStart = x;
        }
        QVERIFY2(dateEnd >= 0 && dotStart >= 0,
                 qPrintable(QStringLiteral("date ink to %1, dot ink from %2").arg(dateEnd).arg(dotStart)));
        const qreal gap = (dotStart - dateEnd - 1) / ratio;
        QVERIFY2(gap >= 6, qPrintable(QStringLiteral("%1 px between the date and the dot").arg(gap)));
    }

    void recentNotesShowTwoWholeLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<bool>("ellipsis");
        QTest::newRow("short English") << "Buy milk." << 1 << false;
        QTest::newRow("long English, descenders")
            << QString("Typing quickly jogs your memory of gpqy descenders. ").repeated(6) << 2 << true;
        QTest::newRow("short Chinese") << "买牛奶。" << 1 << false;
        QTest::newRow("long Chinese") << QString("明天上午十点和设计团队开会，讨论新版首页的改版方案。").repeated(5)
                                      << 2 << true;
        QTest::newRow("three short paragraphs") << "one\ntwo\nthree" << 2 << true;
        QTest::newRow("two short paragraphs") << "一\n二" << 2 << false;
    }
    void overviewQuotaOnlyForAnAccount_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in: the ring and its figures") << true;
        QTest::newRow("signed out: that the quota is an account's") << false;
    }
    void overviewQuotaOnlyForAnAccount()
    {
        QFETCH(bool, signedIn);
        QuotaInfo quota;
        quota.usedPercentage = 0.25;
        quota.wholePercent = 25;
        quota.formattedUsedTime = QStringLiteral("25 / 100 characters");
        quota.signedIn = signedIn;
        OverviewPage page(OverviewFigures{}, quota);
        page.resize(800, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* noQuota = page.findChild<QLabel*>("noQuota");
        QVERIFY(noQuota);
        QCOMPARE(noQuota->isVisible(), !signedIn);
        QCOMPARE(page.findChild<EnergyRingView*>()->isVisible(), signedIn);
        if (!signedIn)
            QCOMPARE(noQuota->text(), L::Account::deviceIdHint());
    }

    // A recent note shows two whole lines at most, an ellipsis when it goes on.
    void recentNotesShowTwoWholeLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lineCount);
        QFETCH(bool, ellipsis);
        Pages p;
        QVERIFY(p.add(RecordFixture::record(text, QDateTime::currentDateTimeUtc(), "memo")));
        OverviewPageWithData page(std::make_unique<StatsCalculator>(*p.store, p.deviceIds), QuotaManager::shared());
        QVERIFY(shown(page));
        QCoreApplication::processEvents();
        auto* note = page.findChild<ClampedLabel*>("recentNote");
        QVERIFY(note);
        QCOMPARE(note->text(), text);
        const QStringList shown = note->shownLines(note->width());
        QCOMPARE(shown.size(), lineCount);
        QCOMPARE(shown.constLast().endsWith(QChar(0x2026)), ellipsis);
        QCOMPARE(note->isClipped(note->width()), ellipsis);
        QCOMPARE(note->height(), note->heightForWidth(note->width()));
        // Measured apart from the label: the lines it shows, one under the other, in its font.
        qreal needed = 0;
        for (const QString& line : shown) {
            QTextLayout layout(line, note->font());
            layout.beginLayout();
            QTextLine l = layout.createLine();
            l.setLineWidth(1e6);
            needed += l.ascent() + l.descent();
            layout.endLayout();
            QVERIFY2(l.naturalTextWidth() <= note->width() + 0.5, qPrintable(line));
        }
        QVERIFY2(note->height() >= needed, qPrintable(QString::number(needed)));
        QStringList cut = cutLabels(&page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    void memoHintNamesTheMemoKeys_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<bool>("rebind");
        QTest::addColumn<std::optional<ModifierKeyBinding>>("key");
        QTest::addColumn<std::optional<ComboHotkey>>("combo");
        QTest::addColumn<QString>("hint");
        const std::optional<ModifierKeyBinding> none;
        const std::optional<ComboHotkey> noCombo;
        const std::optional<ComboHotkey> ctrlK = ComboHotkey{59, 40};
        // The bindings keep the display texts the Mac names; the page never shows them.
        const std::optional<ModifierKeyBinding> super = ModifierKeyBinding{55, true, QStringLiteral("⌘")};
        const std::optional<ModifierKeyBinding> rightAlt = ModifierKeyBinding{61, true, QStringLiteral("⌥")};
        auto row = [](const char* name, AppLanguage language, bool rebind, const std::optional<ModifierKeyBinding>& key,
                      const std::optional<ComboHotkey>& combo, const char* hint) {
            QTest::newRow(name) << language << rebind << key << combo << QString::fromUtf8(hint);
        };
        const AppLanguage en = AppLanguage::english;
        const AppLanguage zh = AppLanguage::chinese;
        row("default key", en, false, none, noCombo, "Hold hotkey + Shift to speak\nand create a voice note");
        row("default key, Chinese", zh, false, none, noCombo, "按住快捷键 + Shift 键说话\n即可创建语音便签");
        row("Super", en, true, super, noCombo, "Hold hotkey + Super to speak\nand create a voice note");
        row("right Alt, Chinese", zh, true, rightAlt, noCombo, "按住快捷键 + 右 Alt 键说话\n即可创建语音便签");
        row("two keys only", en, true, none, ctrlK, "Hold Ctrl+K to speak\nand create a voice note");
        row("two keys only, Chinese", zh, true, none, ctrlK, "按住 Ctrl+K 键说话\n即可创建语音便签");
        row("no key", en, true, none, noCombo, "Give Quick Memo a key on the Skills page\nto create voice notes");
        row("no key, Chinese", zh, true, none, noCombo, "在「技能」页面为快速笔记设置按键\n即可创建语音便签");
    }
    // The empty memo page names the memo skill's keys as a PC keyboard prints them, and follows
    // a change.
    void memoHintNamesTheMemoKeys()
    {
        QFETCH(AppLanguage, language);
        QFETCH(bool, rebind);
        QFETCH(std::optional<ModifierKeyBinding>, key);
        QFETCH(std::optional<ComboHotkey>, combo);
        QFETCH(QString, hint);
        Pages p;
        p.env.localization().setCurrentLanguage(language);
        SkillsFixture skills;
        MemoPage page(*p.store, p.deviceIds, skills.manager);
        QVERIFY(shown(page));
        const auto hintLabel = [&page]() -> QLabel* {
            for (QLabel* label : page.findChildren<QLabel*>())
                if (label->isVisible() && label->wordWrap() && !label->text().isEmpty())
                    return label;
            return nullptr;
        };
        QVERIFY(hintLabel());
        if (rebind) {
            const QString memo = QString::fromLatin1(BuiltinSkillId::memo);
            QVERIFY(!skills.manager.rebindKey(memo, key));
            QVERIFY(!skills.manager.rebindComboKey(memo, combo));
        }
        QTRY_COMPARE(hintLabel()->text(), hint);
        // What a screen reader reads is the same text.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(hintLabel());
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), hint);
        QCOMPARE(cutLabels(&page), QStringList());
    }

    void emptyStatesAreCentred_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("overview") << "overview";
        QTest::newRow("history detail") << "library";
    }
    // An empty state's symbol stands over the middle of its text, in the middle of its card.
    void emptyStatesAreCentred()
    {
        QFETCH(QString, page);
        Pages p;
        std::unique_ptr<QWidget> overview;
        if (page == "overview")
            overview = std::make_unique<OverviewPageWithData>(std::make_unique<StatsCalculator>(*p.store, p.deviceIds),
                                                              QuotaManager::shared());
        QWidget* w = overview ? overview.get() : &p.libraryPage();
        QVERIFY(shown(*w));
        QCoreApplication::processEvents();
        QList<QLabel*> icons;
        for (QLabel* icon : w->findChildren<QLabel*>("emptyIcon"))
            if (icon->isVisible())
                icons << icon;
        QCOMPARE(icons.size(), page == "overview" ? 2 : 1);
        for (QLabel* icon : icons) {
            QWidget* box = icon->parentWidget();
            const int middle = box->contentsRect().center().x();
            QVERIFY2(qAbs(icon->geometry().center().x() - middle) <= 1,
                     qPrintable(QString("%1 in %2").arg(icon->geometry().center().x()).arg(middle)));
            for (QLabel* text : box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (text == icon || text->text().isEmpty())
                    continue;
                const QRect drawn =
                    text->fontMetrics().boundingRect(text->contentsRect(), int(text->alignment()), text->text());
                QVERIFY2(qAbs(text->mapTo(box, drawn.center()).x() - middle) <= 2, qPrintable(text->text()));
            }
        }
    }

    void searchFieldKeepsItsHeight_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("history") << "library";
        QTest::newRow("memo") << "memo";
    }
    // The clear button shows inside the field; nothing below moves.
    void searchFieldKeepsItsHeight()
    {
        QFETCH(QString, page);
        Pages p;
        QVERIFY(p.add(RecordFixture::record("hello", QDateTime::currentDateTimeUtc(), "memo")));
        std::unique_ptr<QWidget> memo;
        if (page == "memo")
            memo = std::make_unique<MemoPage>(*p.store, p.deviceIds, p.skills, &p.sync);
        QWidget* w = memo ? memo.get() : &p.libraryPage();
        QVERIFY(shown(*w));
        auto* field = w->findChild<QLineEdit*>();
        auto* clear = w->findChild<QAbstractButton*>("clearSearch");
        QVERIFY(field && clear);
        QWidget* frame = field->parentWidget();
        QVERIFY(!clear->isVisible());
        const QRect before = frame->geometry();
        QTest::keyClicks(field, "he");
        QTRY_VERIFY(clear->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(frame->geometry(), before);
        QVERIFY(frame->rect().contains(clear->geometry()));
        QTest::mouseClick(clear, Qt::LeftButton);
        QTRY_VERIFY(!clear->isVisible());
        QVERIFY(field->text().isEmpty());
        QCOMPARE(frame->geometry(), before);
    }

    // A long application name ends in an ellipsis inside the detail panel, whole in its tooltip.
    void longApplicationNameStaysInsideTheDetail()
    {
        Pages p;
        UsageRecord r = RecordFixture::record("text", QDateTime::currentDateTimeUtc());
        r.sourceApp = QString("A Very Long Application Name That Goes On ").repeated(4) + "长长的应用名称";
        QVERIFY(p.add(r));
        QVERIFY(shown(p.libraryPage()));
        p.vm->selectRecord(p.vm->allRecords().at(0));
        QCoreApplication::processEvents();
        ClampedLabel* name = nullptr;
        QTRY_VERIFY((name = p.library->findChild<ClampedLabel*>("appName")) && name->isVisible());
        QWidget* panel = p.page()->detailPart();
        const QRect inPanel(name->mapTo(panel, QPoint(0, 0)), name->size());
        QVERIFY2(panel->rect().contains(inPanel),
                 qPrintable(QString("%1 wide in %2").arg(inPanel.right()).arg(panel->width())));
        const QStringList shown = name->shownLines(name->width());
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().endsWith(QChar(0x2026)));
        QCOMPARE(name->toolTip(), r.sourceApp);
    }

    void detailScrollBarOnlyForLongText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one line") << "短短一句话。" << QString() << false;
        QTest::newRow("with its original, markup kept as text")
            << "Send <b>the report</b> &amp; notes\n  before Friday."
            << "嗯 send <i>the</i> report" << false;
        QTest::newRow("long") << QString("很长的一段文字，要折成许多行。").repeated(200) << QString() << true;
        // Wider than the panel with nowhere to break between words: broken inside the word.
        QTest::newRow("one long word") << QString("Supercalifragilistic").repeated(8) << QString() << false;
        QTest::newRow("one long word, long enough to scroll")
            << QString("https://example.com/").repeated(120) << QString() << true;
    }
    // A record kept by an older version may hold control characters the window never got: Copy
    // hands out what was typed.
    void detailCopyHandsOutWhatWasTyped()
    {
        RecordDetailPanel panel(RecordFixture::record(QStringLiteral("\x1b[200~echo hi\x1b[201~\r\nnext\x07"),
                                                      QDateTime::currentDateTime()),
                                nullptr);
        panel.resize(420, 500);
        panel.show();
        panel.copyToClipboard();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[200~echo hi[201~\nnext"));
    }

    // The copied toast rises and fades in, rests 50 px up, then sinks away; at rest it draws
    // without an opacity effect.
    void detailCopiedToastRisesAndFades()
    {
        RecordFixture f;
        RecordDetailPanel panel(RecordFixture::record(QStringLiteral("hello"), QDateTime::currentDateTime()), nullptr);
        panel.resize(420, 500);
        panel.show();
        panel.copyToClipboard();
        QVERIFY(panel.isCopiedToastShown());
        FadeController* fade = panel.copiedToastFade();
        auto* toast = qobject_cast<QWidget*>(fade->parent());
        QVERIFY(toast && toast->isVisible());
        QVERIFY(fade->transition()->isRunning());
        QCOMPARE(fade->transition()->animation()->duration(), Motion::kToastMs);
        const int resting = panel.height() - RecordDetailPanel::kToastBottomGap - toast->height();
        fade->transition()->animation()->setCurrentTime(0);
        QCOMPARE(toast->y(), panel.height());
        fade->transition()->animation()->setCurrentTime(Motion::kToastMs / 2);
        QVERIFY(toast->y() > resting && toast->y() < panel.height());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        QVERIFY(effect && qAbs(effect->opacity() - 0.5) < 0.01);
        const QString shots = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(panel.grab().save(QDir(shots).filePath("library-toast-rising.png")));
        fade->transition()->animation()->setCurrentTime(Motion::kToastMs);
        if (!shots.isEmpty())
            QVERIFY(panel.grab().save(QDir(shots).filePath("library-toast.png")));
        QCOMPARE(toast->y(), resting);
        QVERIFY(!toast->graphicsEffect());
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isCopiedToastShown(), RecordDetailPanel::copiedToastMs * 2);
        QVERIFY(toast->isVisible());  // still sinking away
        fade->transition()->animation()->setCurrentTime(Motion::kToastMs);
        QVERIFY(!toast->isVisible());
        QVERIFY(!fade->transition()->isRunning());
    }

    void detailScrollBarOnlyForLongText()
    {
        QFETCH(QString, text);
        QFETCH(QString, original);
        QFETCH(bool, scrolls);
        Pages p;
        UsageRecord r = RecordFixture::record(text, QDateTime::currentDateTimeUtc());
        if (!original.isEmpty())
            r.originalContent = original;
        QVERIFY(p.add(r));
        QVERIFY(shown(p.libraryPage()));
        p.vm->selectRecord(p.vm->allRecords().at(0));
        auto* scroll = p.page()->detailPart()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        EventCounter barEvents(bar, {QEvent::Show, QEvent::Hide});
        // The turn that shows the new panel is the one that paints it first.
        QCoreApplication::processEvents();
        QVERIFY(p.page()->detailPart()->isVisible());
        QCOMPARE(bar->isVisible(), scrolls);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(bar->isVisible(), scrolls);
        QCOMPARE(barEvents.count(QEvent::Show), scrolls ? 1 : 0);
        if (scrolls)
            QCOMPARE(barEvents.count(QEvent::Hide), 0);
        QCOMPARE(bar->maximum() > 0, scrolls);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // The texts wrap at the width they are shown at.
        QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
        // Shown and selected as typed, markup and line breaks included.
        const QStringList expected = original.isEmpty() ? QStringList{text} : QStringList{original, text};
        QStringList shown;
        for (QTextEdit* body : scroll->widget()->findChildren<QTextEdit*>()) {
            QVERIFY(body->textInteractionFlags() & Qt::TextSelectableByMouse);
            body->selectAll();
            // Line breaks come back as paragraph separators, as a text cursor gives them.
            shown << body->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
            // Every line inside the text's own width: nothing runs past the panel's edge.
            QVERIFY2(body->document()->size().width() <= body->viewport()->width() + 1,
                     qPrintable(QStringLiteral("%1 wide in %2")
                                    .arg(body->document()->size().width())
                                    .arg(body->viewport()->width())));
            QVERIFY(body->height() >= qCeil(body->document()->size().height()));
        }
        QCOMPARE(shown, expected);
    }

    // Pictures of the three pages in both languages, into ORLUNE_SHOT_DIR when set.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("ORLUNE_SHOT_DIR not set");
        QDir().mkpath(dir);
        Pages p;
        populate(p);
        for (int shot = 0; shot < 4; ++shot) {
            const AppLanguage language = shot % 2 ? AppLanguage::english : AppLanguage::chinese;
            const bool dark = shot >= 2;
            p.env.localization().setCurrentLanguage(language);
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            const QString tag = QString(language == AppLanguage::chinese ? "zh" : "en") + (dark ? "-dark" : "-light");
            QList<QPair<QString, QWidget*>> pages{
                {"overview", new OverviewPageWithData(std::make_unique<StatsCalculator>(*p.store, p.deviceIds),
                                                      QuotaManager::shared())},
                {"library", new LibraryPageWithData(new LibraryViewModel(*p.store, p.deviceIds, p.skills))},
                {"memo", new MemoPage(*p.store, p.deviceIds, p.skills, &p.sync)}};
            for (auto& [name, w] : pages) {
                QVERIFY(shown(*w));
                auto* lib = qobject_cast<LibraryPageWithData*>(w);
                // The pictures show a selection once it has eased in.
                const auto settle = [lib] {
                    Transition* t = lib->page()->rowSelectionTransition();
                    t->animation()->setCurrentTime(t->animation()->duration());
                    QCoreApplication::processEvents();
                };
                if (lib) {
                    lib->page()->viewModel()->selectRecord(lib->page()->viewModel()->allRecords().at(0));
                    settle();
                }
                QCoreApplication::processEvents();
                QVERIFY(w->grab().save(dir + "/" + name + "-" + tag + ".png"));
                if (lib) {
                    lib->page()->viewModel()->selectRecord(lib->page()->viewModel()->allRecords().constLast());
                    settle();
                    QVERIFY(w->grab().save(dir + "/" + name + "-long-" + tag + ".png"));
                    lib->page()->viewModel()->selectRecord(lib->page()->viewModel()->allRecords().at(1));
                    settle();
                    QVERIFY(w->grab().save(dir + "/" + name + "-appname-" + tag + ".png"));
                }
                // With a search typed: the clear button inside the field.
                if (auto* field = w->findChild<QLineEdit*>(); field && name != "overview") {
                    field->insert(language == AppLanguage::chinese ? QStringLiteral("明天") : QStringLiteral("the"));
                    QCoreApplication::processEvents();
                    QVERIFY(w->grab().save(dir + "/" + name + "-search-" + tag + ".png"));
                }
                delete w;
            }
        }
        // The empty states, over an empty store.
        Pages empty;
        SkillsFixture skills;
        for (int shot = 0; shot < 4; ++shot) {
            const AppLanguage language = shot % 2 ? AppLanguage::english : AppLanguage::chinese;
            const bool dark = shot >= 2;
            empty.env.localization().setCurrentLanguage(language);
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            const QString tag = QString(language == AppLanguage::chinese ? "zh" : "en") + (dark ? "-dark" : "-light");
            OverviewPageWithData overview(std::make_unique<StatsCalculator>(*empty.store, empty.deviceIds),
                                          QuotaManager::shared());
            LibraryPageWithData library(new LibraryViewModel(*empty.store, empty.deviceIds, skills.manager));
            MemoPage memo(*empty.store, empty.deviceIds, skills.manager);
            for (QWidget* w :
                 {static_cast<QWidget*>(&overview), static_cast<QWidget*>(&library), static_cast<QWidget*>(&memo)}) {
                QVERIFY(shown(*w));
                QCoreApplication::processEvents();
            }
            QVERIFY(overview.grab().save(dir + "/overview-empty-" + tag + ".png"));
            QVERIFY(library.grab().save(dir + "/library-empty-" + tag + ".png"));
            QVERIFY(memo.grab().save(dir + "/memo-empty-" + tag + ".png"));
        }
        DS::setAppearanceOverride(std::nullopt);
    }
};

QTEST_MAIN(TestRecordsPages)
#include "tst_records_pages.moc"
