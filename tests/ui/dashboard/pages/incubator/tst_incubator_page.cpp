#include "ManualAnimationClock.h"
#include "PersonaTestSupport.h"

#include "core/FileLogger.h"
#include "persona/PersonaFile.h"
#include "ui/dashboard/pages/incubator/DotMatrixView.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "ui/dashboard/pages/incubator/IncubatorViewModel.h"
#include "ui/dashboard/pages/incubator/PixelStyle.h"
#include "ui/dashboard/pages/incubator/ReceiptSlipView.h"
#include "ui/dashboard/pages/incubator/ScreenWidgets.h"
#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"

#include <QAccessible>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <numbers>

Q_DECLARE_METATYPE(IncubatorPage::DialogRow)

namespace {
constexpr int kWaitMs = 5000;
const QString kExecute = QString::fromLatin1(OrluneAPIClient::kSkillExecutePath);


const QByteArray kChallenge =
    "{\"scenario\": \"朋友临时约你出门，你会？\", \"options\": [\"马上出发\", \"看心情\", \"婉拒，在家充电\"], \"target_field\": \"神\"}";
const QByteArray kAnalysis =
    "{\"profile_diff\": {\"layer\": \"神\", \"description\": \"随性\"}, \"kestrin_response\": \"随性而为，也挺好。\", \"analysis\": \"随性\"}";
}  // namespace

class TestIncubatorPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void dialogRows_data();
    void dialogRows();
    void errorBoxWinsAndTapClearsIt();
    void statusStrip_data();
    void statusStrip();
    void calibrationThroughThePage();
    void ceremonyLightsEverythingThenNothing();
    void levelBarProgress_data();
    void levelBarProgress();
    void scanLines_data();
    void scanLines();
    void dotMatrixBoot();
    void dotMatrixOpacities();
    void litCellsTakeTheirOpacitysStep_data();
    void litCellsTakeTheirOpacitysStep();
    void slip();
    void dialogCutsAfterTwoLines();
    void dialogKeepsLineFeeds_data();
    void dialogKeepsLineFeeds();
    void slipScrollsNoFurtherThanItsContent_data();
    void slipScrollsNoFurtherThanItsContent();
    void summaryIsPlainText_data();
    void summaryIsPlainText();
    void timersWaitWhileTheWindowIsMinimisedOrHidden();
    void screenIsPaintedByOneView();
    void screenshots();

private:
    std::unique_ptr<IncubatorPage> showPage();

    std::unique_ptr<PersonaFixture> m_fx;
};

void TestIncubatorPage::init()
{
    m_fx = std::make_unique<PersonaFixture>();
    QVERIFY(m_fx->start());
    m_fx->env->localization().setCurrentLanguage(AppLanguage::chinese);
}

void TestIncubatorPage::cleanup()
{
    m_fx.reset();
}

std::unique_ptr<IncubatorPage> TestIncubatorPage::showPage()
{
    auto page = std::make_unique<IncubatorPage>(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults());
    page->resize(760, 700);
    page->show();
    return page;
}

void TestIncubatorPage::dialogRows_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("profileText");
    QTest::addColumn<int>("recordsToday");
    QTest::addColumn<IncubatorPage::DialogRow>("row");
    QTest::newRow("level 0: cold start") << 0 << QStringLiteral("报告") << 0 << IncubatorPage::DialogRow::coldStart;
    QTest::newRow("report and calibrations left: prompt")
        << 2 << QStringLiteral("报告") << 0 << IncubatorPage::DialogRow::calibratePrompt;
    QTest::newRow("no report yet: idle line") << 2 << QStringLiteral(" \n") << 0 << IncubatorPage::DialogRow::idleText;
    QTest::newRow("none left today: idle line")
        << 3 << QStringLiteral("报告") << 3 << IncubatorPage::DialogRow::idleText;
}

void TestIncubatorPage::dialogRows()
{
    QFETCH(int, level);
    QFETCH(QString, profileText);
    QFETCH(int, recordsToday);
    QFETCH(IncubatorPage::DialogRow, row);
    seedProfile(level, level == 0 ? 1234 : 2000 + (level - 1) * 10000, profileText);
    CalibrationRecordStore records;
    for (int i = 0; i < recordsToday; ++i) {
        CalibrationRecord r;
        r.id = QUuid::createUuid();
        r.createdAt = PersonaFile::now();
        records.append(r);
    }
    m_fx->server->on("POST", kExecute, FakeResponse::json(QJsonObject{{"error", "x"}}, 500));
    auto page = showPage();
    QTRY_VERIFY(!page->viewModel().idleText().isEmpty() || row != IncubatorPage::DialogRow::idleText);
    QCOMPARE(page->dialogRow(), row);
    const QString text = page->dialog()->content().text;
    if (row == IncubatorPage::DialogRow::coldStart)
        QCOMPARE(text, QStringLiteral("说 2000 字即可激活你的 Kestrin Twin"));
    if (row == IncubatorPage::DialogRow::calibratePrompt) {
        QCOMPARE(text, L::Incubator::tapToCalibrate());
        QVERIFY(page->dialog()->content().isInteractive && page->dialog()->content().isBlinking);
    }
    if (row == IncubatorPage::DialogRow::idleText)
        QVERIFY(!page->dialog()->content().isInteractive);
}

void TestIncubatorPage::errorBoxWinsAndTapClearsIt()
{
    seedProfile(2, 13000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, FakeResponse::json(QJsonObject{{"error", "busy"}}, 500));
    auto page = showPage();
    QCOMPARE(page->dialogRow(), IncubatorPage::DialogRow::calibratePrompt);
    QTest::mouseClick(page->dialog(), Qt::LeftButton, {}, page->dialog()->boxRect().center());
    QTRY_COMPARE_WITH_TIMEOUT(page->dialogRow(), IncubatorPage::DialogRow::error, kWaitMs);
    QVERIFY(page->dialog()->content().text.startsWith(QStringLiteral("⚠ 服务器错误")));
    const int sent = m_fx->server->countTo(kExecute);
    QTest::mouseClick(page->dialog(), Qt::LeftButton, {}, page->dialog()->boxRect().center());
    QCOMPARE(page->dialogRow(), IncubatorPage::DialogRow::calibratePrompt);  // dismissed, nothing asked
    QCOMPARE(m_fx->server->countTo(kExecute), sent);
}

void TestIncubatorPage::statusStrip_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<qint64>("totalXP");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("level 0, no summary, Chinese")
        << 0 << qint64(1234) << QString() << false << QStringList{"Lv.0", "1234/2000", "3", "暂无"};
    QTest::newRow("level 0, no summary, English")
        << 0 << qint64(0) << QString() << true << QStringList{"Lv.0", "0/2000", "3", "None"};
    QTest::newRow("just levelled") << 1 << qint64(2000) << QStringLiteral("安静的观察者") << false
                                   << QStringList{"Lv.1", "0/10000", "3", "安静的观察者"};
    QTest::newRow("level 10 surplus") << 10 << qint64(107000) << QStringLiteral("x") << true
                                      << QStringList{"Lv.10", "15000/10000", "3", "x"};
}

void TestIncubatorPage::statusStrip()
{
    QFETCH(int, level);
    QFETCH(qint64, totalXP);
    QFETCH(QString, summary);
    QFETCH(bool, english);
    QFETCH(QStringList, values);
    m_fx->env->localization().setCurrentLanguage(english ? AppLanguage::english : AppLanguage::chinese);
    seedProfile(level, totalXP, QStringLiteral("报告"), summary);
    m_fx->server->on("POST", kExecute, skillAnswer("{\"summary\": \"x\"}"));
    auto page = showPage();
    QCOMPARE(page->statusValues(), values);
}

void TestIncubatorPage::calibrationThroughThePage()
{
    seedProfile(1, 9000, QStringLiteral("报告"));
    m_fx->server->onSequence("POST", kExecute, {skillAnswer(kChallenge), skillAnswer(kAnalysis)});
    auto page = showPage();
    QTest::mouseClick(page->dialog(), Qt::LeftButton, {}, page->dialog()->boxRect().center());
    QTRY_VERIFY_WITH_TIMEOUT(page->slip(), kWaitMs);
    // Its fade-in starts after its first paint and ends with the slip drawn directly.
    QTRY_VERIFY_WITH_TIMEOUT(!page->slip()->graphicsEffect(), kWaitMs);
    QCOMPARE(page->slip()->optionRows().size(), 3);
    QCOMPARE(page->dialogRow(), IncubatorPage::DialogRow::none);  // neither prompt nor idle line under the slip
    QTest::mouseClick(page->slip()->optionRows().at(2), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->dialogRow(), IncubatorPage::DialogRow::reply, kWaitMs);
    QCOMPARE(page->dialog()->content().text, QStringLiteral("随性而为，也挺好。"));
    QCOMPARE(CalibrationRecordStore().loadAll().at(0).selectedOption, 2);
    QCOMPARE(page->statusValues().mid(1, 2), (QStringList{"7300/10000", "2"}));
    QTRY_VERIFY_WITH_TIMEOUT(!page->slip(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(page->dialogRow(), IncubatorPage::DialogRow::calibratePrompt, 3000);  // after 2 s
    QTRY_VERIFY_WITH_TIMEOUT(!page->dialog()->isCrossFading(), kWaitMs);  // the fade from the reply ends
    QVERIFY(!page->viewModel().kestrinResponse());
}

void TestIncubatorPage::ceremonyLightsEverythingThenNothing()
{
    // The flash fades on the animations' clock, the phases follow timers: the flash is checked
    // at moments of its own fade, however late the phases' timers come.
    ManualAnimationClock clock;
    seedProfile(3, 22000, QStringLiteral("报告"));
    auto page = showPage();
    page->viewModel().performLevelUpCeremony();
    QCOMPARE(page->viewModel().levelUpPhase(), 1);
    clock.advance(IncubatorPage::fadeMs / 2);
    QVERIFY2(page->flashLevel() > 0 && page->flashLevel() < IncubatorPage::flashOpacity,
             qPrintable(QString::number(page->flashLevel())));
    clock.advance(IncubatorPage::fadeMs / 2);
    QCOMPARE(page->flashLevel(), IncubatorPage::flashOpacity);
    QCOMPARE(page->viewModel().levelUpPhase(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(page->viewModel().levelUpPhase(), 2, kWaitMs);
    QCOMPARE(page->flashLevel(), IncubatorPage::flashOpacity);
    clock.advance(IncubatorPage::fadeMs);
    QCOMPARE(page->flashLevel(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(page->viewModel().levelUpPhase(), 0, kWaitMs);
}

void TestIncubatorPage::levelBarProgress_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("clamped");
    QTest::addColumn<QString>("percent");
    QTest::newRow("empty") << 0.0 << 0.0 << "0%";
    QTest::newRow("half") << 0.5 << 0.5 << "50%";
    QTest::newRow("full") << 1.0 << 1.0 << "100%";
    QTest::newRow("level 10 surplus") << 1.5 << 1.0 << "100%";
    QTest::newRow("negative") << -0.2 << 0.0 << "0%";
    QTest::newRow("truncated, not rounded") << 0.999 << 0.999 << "99%";
}

void TestIncubatorPage::levelBarProgress()
{
    QFETCH(double, fraction);
    QFETCH(double, clamped);
    QFETCH(QString, percent);
    QCOMPARE(LevelInfoBar::clampedProgress(fraction), clamped);
    QCOMPARE(LevelInfoBar::percentText(fraction), percent);
}

void TestIncubatorPage::scanLines_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("7") << 7 << QList<int>{0, 3, 6};
    QTest::newRow("6") << 6 << QList<int>{0, 3};
    QTest::newRow("0") << 0 << QList<int>{};
}

void TestIncubatorPage::scanLines()
{
    QFETCH(int, height);
    QFETCH(QList<int>, rows);
    QCOMPARE(CRTEffectsView::scanLineRows(height), rows);
}

void TestIncubatorPage::dotMatrixBoot()
{
    QList<bool> none(KestrinMatrixModel::pixelCount, false);
    DotMatrixView view;
    view.resize(320, 240);
    view.setFigure(none, none);
    QVERIFY(view.pixelParams().isEmpty());  // only the figure before the first appearance
    view.show();
    QCOMPARE(view.pixelParams().size(), KestrinMatrixModel::bgCellCount);
    QVERIFY(view.bootComplete());  // nothing active at appear: done at once
    QSet<int> hundred, twoHundred;
    for (int i = 0; i < 200; ++i)
        (i < 100 ? hundred : twoHundred).insert(i * 2);
    twoHundred.unite(hundred);
    view.setActivePixels(hundred);  // the first change after a finished boot replays from 0
    QVERIFY(!view.bootComplete());
    QCOMPARE(view.bootProgress(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(view.bootComplete(), kWaitMs);
    view.setActivePixels(twoHundred);
    QCOMPARE(view.bootProgress(), 0.5);
    QTRY_VERIFY_WITH_TIMEOUT(view.bootComplete(), kWaitMs);
    view.setActivePixels(hundred);  // shrinking changes only the count
    QVERIFY(view.bootComplete());
    QCOMPARE(view.lastActiveCount(), 100);
    view.hide();
    QVERIFY(!view.isAnimating());
}

void TestIncubatorPage::dotMatrixOpacities()
{
    QCOMPARE(DotMatrixView::easedProgress(0.5), 0.75);
    DotMatrixView::PixelParams p;
    p.freq1 = 1.5, p.freq2 = 3, p.freq3 = 0.7;
    for (double t = 0; t < 40; t += 0.013) {
        p.flickerOffset = t * 7;
        const double a = DotMatrixView::litOpacity(p, t);
        QVERIFY(a >= 0.35 && a <= 0.95);
        const double low = DotMatrixView::figureOpacity(0, t), high = DotMatrixView::figureOpacity(1, t);
        QVERIFY(low >= 0.05 && low <= 0.08 + 1e-9);
        QVERIFY(high >= 0.92 - 1e-9 && high <= 1.0);
    }
    p.flickerOffset = 0;
    QCOMPARE(DotMatrixView::litOpacity(p, 0), 0.35);  // the flicker step dips to the floor
}

void TestIncubatorPage::slip()
{
    QList<int> chosen;
    QStringList submitted;
    LocalCalibrationChallenge challenge{QStringLiteral("情景"), {"一", "二", "三"}, QStringLiteral("神")};
    ReceiptSlipView view(
        challenge, [&](int k) { chosen << k; }, [&](const QString& t) { submitted << t; }, [] {});
    view.resize(300, 204);
    view.show();
    QCOMPARE(view.optionRows().size(), 3);
    QCOMPARE(ReceiptSlipView::optionLetter(0), QStringLiteral("A"));
    QCOMPARE(ReceiptSlipView::optionLetter(2), QStringLiteral("C"));
    QTest::mouseClick(view.optionRows().at(1), Qt::LeftButton);
    QCOMPARE(chosen, QList<int>{1});

    QVERIFY(!view.isCustomInputShown());
    QTest::mouseClick(view.customAnswerRow(), Qt::LeftButton);
    QVERIFY(view.isCustomInputShown());
    QLineEdit* field = view.customAnswerField();
    field->setText(QStringLiteral(" \t"));
    QVERIFY(!view.submitButton()->isEnabled());
    field->setText(QStringLiteral("  我自己的想法 \n"));
    QVERIFY(view.submitButton()->isEnabled());
    QTest::mouseClick(view.submitButton(), Qt::LeftButton);
    QCOMPARE(submitted, QStringList{QStringLiteral("我自己的想法")});
    QCOMPARE(field->text(), QStringLiteral("  我自己的想法 \n"));  // the field keeps its text
    QTest::mouseClick(view.customAnswerRow(), Qt::LeftButton);
    QTest::mouseClick(view.customAnswerRow(), Qt::LeftButton);
    QCOMPARE(view.customAnswerField()->text(), QStringLiteral("  我自己的想法 \n"));

    ReceiptSlipView empty(LocalCalibrationChallenge{QStringLiteral("只有情景"), {}, {}}, {}, {}, {});
    QVERIFY(empty.optionRows().isEmpty());
    QVERIFY(empty.customAnswerRow());
}

void TestIncubatorPage::dialogCutsAfterTwoLines()
{
    RPGDialogView view;
    view.resize(324, 244);
    RPGDialogView::Content c;
    c.textColor = Qt::green;
    c.text = QString(400, QLatin1Char('x'));
    view.setContent(c);
    QCOMPARE(view.shownLines().size(), 2);
    const int twoLines = view.boxRect().height();
    c.text = QStringLiteral("short");
    view.setContent(c);
    QCOMPARE(view.shownLines().size(), 1);
    QVERIFY(view.boxRect().height() < twoLines);
    QCOMPARE(view.boxRect().bottom(), 244 - 5 - 1);
    c.text = QString();
    c.text = QStringLiteral("");
    c.isTyping = true;
    view.setContent(c);
    QVERIFY(view.shownLines().isEmpty());  // the cursor alone
    // Screen readers hear a typed line once it is whole, not at every character.
    QCOMPARE(view.accessibleName(), QStringLiteral("short"));
    c.text = QStringLiteral("hel");
    view.setContent(c);
    QCOMPARE(view.accessibleName(), QStringLiteral("short"));
    c.text = QStringLiteral("hello");
    c.isTyping = false;
    view.setContent(c);
    QCOMPARE(view.accessibleName(), QStringLiteral("hello"));
}

void TestIncubatorPage::dialogKeepsLineFeeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("the parse error's two lines")
        << QStringLiteral("⚠ JSON 解析失败: bad\n原始文本: hello")
        << QStringList{QStringLiteral("⚠ JSON 解析失败: bad"), QStringLiteral("原始文本: hello")};
    QTest::newRow("a Windows line end") << QStringLiteral("one\r\ntwo") << QStringList{"one", "two"};
    QTest::newRow("a third line is cut") << QStringLiteral("one\ntwo\nthree")
                                         << QStringList{"one", QStringLiteral("two three")};
}

void TestIncubatorPage::dialogKeepsLineFeeds()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    RPGDialogView view;
    view.resize(324, 244);
    RPGDialogView::Content c;
    c.textColor = Qt::green;
    c.text = text;
    view.setContent(c);
    QCOMPARE(view.shownLines(), lines);
    const QFontMetrics fm(PixelStyle::monoFont(9, QFont::Medium));
    QCOMPARE(view.boxRect().height(), int(lines.size()) * fm.height() + 12);
}

void TestIncubatorPage::slipScrollsNoFurtherThanItsContent_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("openEditor");
    QTest::newRow("short question") << 2 << false;
    QTest::newRow("long question") << 6 << false;
    QTest::newRow("long question, editor opened and closed") << 6 << true;
}

void TestIncubatorPage::slipScrollsNoFurtherThanItsContent()
{
    QFETCH(int, options);
    QFETCH(bool, openEditor);
    LocalCalibrationChallenge challenge{
        QStringLiteral("周末的早晨，你醒来发现窗外下着小雨，你会怎么度过这一天？"), {}, {}};
    for (int i = 0; i < options; ++i)
        challenge.options << QStringLiteral("第 %1 个选项，写得长一些，好让它折成两行来看看").arg(i + 1);
    ReceiptSlipView view(challenge, {}, {}, {});
    view.resize(IncubatorPage::screenWidth - 24, IncubatorPage::screenHeight - 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (openEditor) {
        QTest::mouseClick(view.customAnswerRow(), Qt::LeftButton);
        QTRY_VERIFY(view.customAnswerField()->isVisible());
        QTest::mouseClick(view.customAnswerRow(), Qt::LeftButton);
        QTRY_VERIFY(!view.customAnswerField()->isVisible());
    }
    auto* scroll = view.findChild<QScrollArea*>();
    QVERIFY(scroll);
    QCoreApplication::processEvents();
    // The last thing on the slip is the custom-answer row (the editor closed): scrolled to the end,
    // its bottom plus the column's margin meets the viewport's bottom, or nothing scrolls.
    const QWidget* content = scroll->widget();
    const int contentBottom = view.customAnswerRow()->geometry().bottom() + 1 + 3;
    const int viewport = scroll->viewport()->height();
    QCOMPARE(scroll->verticalScrollBar()->maximum(), std::max(0, contentBottom - viewport));
    QCOMPARE(content->height(), std::max(viewport, contentBottom));
}

void TestIncubatorPage::summaryIsPlainText_data()
{
    QTest::addColumn<QString>("summary");
    QTest::newRow("bold and colour") << QStringLiteral("<b>安静</b>的<font color=red>观察者</font>");
    QTest::newRow("an image") << QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\"> calm");
    QTest::newRow("an entity") << QStringLiteral("calm &amp; careful");
}

void TestIncubatorPage::summaryIsPlainText()
{
    QFETCH(QString, summary);
    seedProfile(2, 15000, QStringLiteral("报告"), summary);
    m_fx->server->on("POST", kExecute, skillAnswer("{\"summary\": \"x\"}"));
    auto page = showPage();
    QCOMPARE(page->statusValues().at(3), summary);
    auto* value = page->findChildren<QLabel*>().at(0);
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text() == summary)
            value = label;
    QCOMPARE(value->text(), summary);
    QCOMPARE(value->textFormat(), Qt::PlainText);
    // The tooltip renders markup, so it carries the summary escaped: read back, it is the text.
    QTextDocument tip;
    tip.setHtml(value->toolTip());
    QCOMPARE(tip.toPlainText(), summary);
    QVERIFY(!value->toolTip().contains(QLatin1String("<b>")) && !value->toolTip().contains(QLatin1String("<img")));
}

void TestIncubatorPage::timersWaitWhileTheWindowIsMinimisedOrHidden()
{
    seedProfile(5, 47000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, skillAnswer("{\"summary\": \"x\"}"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new IncubatorPage(*m_fx->flows, FileLogger::shared(), m_fx->env->defaults(), &window);
    layout->addWidget(page);
    window.resize(760, 700);
    window.show();
    QVERIFY(page->dotMatrix()->isAnimating());
    QVERIFY(page->viewModel().isTypingIdle());  // the first idle line types at once

    window.setWindowState(Qt::WindowMinimized);
    QVERIFY(page->isPaused());
    QVERIFY(!page->dotMatrix()->isAnimating());
    QVERIFY(!page->viewModel().isTypingIdle());

    window.setWindowState(Qt::WindowNoState);
    QVERIFY(!page->isPaused());
    QVERIFY(page->dotMatrix()->isAnimating());
    QVERIFY(page->viewModel().isTypingIdle());  // a new line when it comes back

    window.hide();
    QVERIFY(!page->dotMatrix()->isAnimating());
    QVERIFY(!page->viewModel().isTypingIdle());
    window.show();
    QVERIFY(page->dotMatrix()->isAnimating());
}

// A frame works out its lit cells' sprites two at a time; each comes out as litOpacity() says,
// to the step, at any time (the flicker's dips included) and for any number of cells.
void TestIncubatorPage::litCellsTakeTheirOpacitysStep_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("cells");
    QTest::newRow("the reference date") << 0.0 << 64;
    QTest::newRow("an hour in, odd count") << 3600.0 << 257;
    QTest::newRow("today") << 8.2e8 << 4801;
    QTest::newRow("a flicker dip") << 50.0 / 3 << 33;
    QTest::newRow("decades on") << 2.1e9 << 1000;
    QTest::newRow("before the reference date") << -12.5 << 99;
}

void TestIncubatorPage::litCellsTakeTheirOpacitysStep()
{
    QFETCH(double, t);
    QFETCH(int, cells);
    QRandomGenerator random{quint32(cells)};
    QVector<DotMatrixView::PixelParams> params(cells);
    for (int i = 0; i < cells; ++i) {
        DotMatrixView::PixelParams& p = params[i];
        p.phase1 = random.generateDouble() * 2 * std::numbers::pi;
        p.phase2 = random.generateDouble() * 2 * std::numbers::pi;
        p.phase3 = random.generateDouble() * 2 * std::numbers::pi;
        p.freq1 = 1.5 + random.generateDouble() * 2;
        p.freq2 = 3 + random.generateDouble() * 4;
        p.freq3 = 0.7 + random.generateDouble();
        // Every third cell on a dip's edge: its step a multiple of 50 at t, or just before one.
        p.flickerOffset =
            i % 3 == 0 ? (50.0 * (i % 7) - t * 3.0 + (i % 2 ? 0 : -1e-7)) / 3.0 : random.generateDouble() * 1000;
    }
    const QVector<int> steps = DotMatrixView::litSteps(params, t);
    QCOMPARE(steps.size(), cells);
    for (int i = 0; i < cells; ++i) {
        const int expected = int(DotMatrixView::litOpacity(params[i], t) * (DotMatrixView::kOpacitySteps - 1) + 0.5);
        if (steps[i] != expected)
            QFAIL(qPrintable(QStringLiteral("cell %1: step %2, expected %3").arg(i).arg(steps[i]).arg(expected)));
    }
}

// The screen's layers are drawn by the matrix view in one paint; the dialog box and the level
// bar keep their views for the mouse, the keys and a screen reader, and a change of the box
// repaints only the box.
void TestIncubatorPage::screenIsPaintedByOneView()
{
    seedProfile(2, 13000, QStringLiteral("报告"));
    m_fx->server->on("POST", kExecute, FakeResponse::json(QJsonObject{{"error", "busy"}}, 500));
    auto page = showPage();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    PaintRecorder matrix, dialog, bar;
    page->dotMatrix()->installEventFilter(&matrix);
    page->dialog()->installEventFilter(&dialog);
    page->levelBar()->installEventFilter(&bar);
    QTRY_VERIFY_WITH_TIMEOUT(matrix.regions.size() >= 3, kWaitMs);  // frames go on
    QVERIFY(dialog.regions.isEmpty());
    QVERIFY(bar.regions.isEmpty());

    // What a screen reader meets: the prompt is a visible button with a press action.
    QCOMPARE(page->dialogRow(), IncubatorPage::DialogRow::calibratePrompt);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(page->dialog());
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::Button);
    QCOMPARE(box->text(QAccessible::Name), L::Incubator::tapToCalibrate());
    QVERIFY(!box->state().invisible);
    QVERIFY(box->actionInterface() &&
            box->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // A click on the screen over the box reaches the box through the picture above it.
    const QPoint centre = page->dialog()->mapTo(page.get(), page->dialog()->boxRect().center());
    QCOMPARE(page->childAt(centre), page->dialog());
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, centre);
    QTRY_COMPARE_WITH_TIMEOUT(page->dialogRow(), IncubatorPage::DialogRow::error, kWaitMs);

    // Without frames, a new text in the box repaints the box and nothing else of the screen.
    page->dotMatrix()->setPaused(true);
    // The pause stops the frames' timers; a frame drawn before it is painted with the posted
    // events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    matrix.regions.clear();
    RPGDialogView::Content c = page->dialog()->content();
    c.text = QStringLiteral("⚠ x");
    page->dialog()->setContent(c);
    QTRY_VERIFY(!matrix.regions.isEmpty());
    // Both views lie over the whole screen, so their coordinates are the same.
    QCOMPARE(page->dialog()->geometry(), page->dotMatrix()->geometry());
    QRegion painted;
    for (const QRegion& r : matrix.regions)
        painted += r;
    QVERIFY(painted.boundingRect().height() < page->dotMatrix()->height() / 2);
    QVERIFY(painted.boundingRect().contains(page->dialog()->boxRect()));
    QVERIFY(dialog.regions.isEmpty());
}

// Pictures for a person to look at: ORLUNE_SHOT_DIR=/some/folder runs them.
void TestIncubatorPage::screenshots()
{
    const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set ORLUNE_SHOT_DIR to write screenshots");
    QDir().mkpath(dir);
    struct Shot {
        const char* name;
        int level;
        qint64 xp;
        const char* summary;
    };
    m_fx->server->onSequence("POST", kExecute, {skillAnswer(kChallenge)});
    for (AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
        const QString lang = language == AppLanguage::chinese ? "zh" : "en";
        m_fx->env->localization().setCurrentLanguage(language);
        for (bool dark : {false, true}) {
            DS::setAppearanceOverride(dark ? DS::Appearance::dark : DS::Appearance::light);
            for (const Shot& s :
                 {Shot{"level0", 0, 1300, ""}, Shot{"level3", 3, 27500, "安静而好奇的观察者"},
                  Shot{"level7", 7, 69000, "Calm, curious, careful"}, Shot{"level10", 10, 97000, "我即是你"}}) {
                const QString only = qEnvironmentVariable("ORLUNE_SHOTS_ONLY");  // e.g. "zh-light-level3"
                if (!only.isEmpty() &&
                    !QStringLiteral("%1-%2-%3").arg(lang, dark ? "dark" : "light", s.name).contains(only))
                    continue;
                seedProfile(s.level, s.xp, QStringLiteral("报告"), QString::fromUtf8(s.summary));
                auto page = showPage();
                QTRY_VERIFY_WITH_TIMEOUT(page->dotMatrix()->bootComplete(), 4 * kWaitMs);  // the reveal runs 3.75 s
                page->grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(dir, lang, dark ? "dark" : "light", s.name));
                if (s.level == 3 && !dark) {
                    page->viewModel().performLevelUpCeremony();
                    QTest::qWait(250);
                    page->grab().save(QStringLiteral("%1/%2-ceremony.png").arg(dir, lang));
                    QTRY_COMPARE_WITH_TIMEOUT(page->viewModel().levelUpPhase(), 0, kWaitMs);
                    m_fx->server->onSequence("POST", kExecute, {skillAnswer(kChallenge)});
                    page->viewModel().startCalibration();
                    QTRY_VERIFY_WITH_TIMEOUT(page->slip(), kWaitMs);
                    QTest::qWait(400);
                    page->grab().save(QStringLiteral("%1/%2-receipt.png").arg(dir, lang));
                    page->slip()->grab().save(QStringLiteral("%1/%2-receipt-slip.png").arg(dir, lang));
                    QTest::mouseClick(page->slip()->customAnswerRow(), Qt::LeftButton);
                    page->slip()->customAnswerField()->setText(QStringLiteral("看情况"));
                    QTest::qWait(300);
                    page->grab().save(QStringLiteral("%1/%2-receipt-custom.png").arg(dir, lang));
                    RecoveryManager().clearCalibrationFlowState();  // the next pictures without the open question
                    page->viewModel().dismissReceiptSlip();
                    QTest::qWait(400);
                    m_fx->server->on("POST", kExecute, skillAnswer("Here you are: {\"scenario\": 1}"));
                    page->viewModel().startCalibration();
                    QTRY_VERIFY_WITH_TIMEOUT(page->viewModel().isError(), kWaitMs);
                    QTest::qWait(100);
                    page->grab().save(QStringLiteral("%1/%2-error.png").arg(dir, lang));
                    page->viewModel().dismissError();
                }
            }
        }
    }
    DS::setAppearanceOverride(std::nullopt);
}

QTEST_MAIN(TestIncubatorPage)
#include "tst_incubator_page.moc"
