#include "TestEnv.h"

#include "overlay/GlowRingView.h"
#include "overlay/OverlayBlur.h"
#include "overlay/OverlayColors.h"
#include "overlay/OverlayFrameClock.h"
#include "overlay/OverlayIconViews.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlaySymbols.h"
#include "overlay/OverlayView.h"
#include "core/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

using Phase = std::optional<OverlayPhase>;
using Commit = OverlayPhase::CommitType;
Q_DECLARE_METATYPE(ResultBadge)

// Stands in for the cloud recogniser: the two values the capsule follows.
class FakeRecognizer : public TranscriptSource {
    Q_OBJECT
public:
    QString transcript() const override { return m_transcript; }
    bool isRecording() const override { return m_recording; }
    void setTranscript(const QString& t)
    {
        m_transcript = t;
        Q_EMIT transcriptChanged(t);
    }
    void setRecording(bool r)
    {
        m_recording = r;
        Q_EMIT isRecordingChanged(r);
    }

private:
    QString m_transcript;
    bool m_recording = false;
};

namespace {
SkillModel skill(const QString& colorHex, const QString& icon)
{
    SkillModel s;
    s.id = QStringLiteral("s");
    s.name = QStringLiteral("Skill");
    s.colorHex = colorHex;
    s.icon = icon;
    return s;
}

const OverlaySkillInfo kPlain = OverlayStateManager::skillInfo(std::nullopt);

void applyPhase(OverlayStateManager& state, const Phase& phase)
{
    if (!phase) {
        state.hide();
    } else {
        switch (phase->kind) {
        case OverlayPhase::Kind::recording: state.setRecording(std::nullopt); break;
        case OverlayPhase::Kind::processing: state.setProcessing(std::nullopt); break;
        case OverlayPhase::Kind::committing:
            if (phase->commitType == Commit::memoSavedAndSynced) {
                state.setCommitting(Commit::memoSaved);
                state.setMemoSavedAndSynced();
            } else {
                state.setCommitting(phase->commitType);
            }
            break;
        case OverlayPhase::Kind::loginRequired: state.setLoginRequired(); break;
        }
    }
    QTRY_COMPARE(state.phase(), phase);
}

// Same hue within a few degrees: the glow is faint, so its rounded channels are coarse.
bool sameHue(const QColor& a, const QColor& b)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(d, 360 - d) <= 12 && a.hsvSaturationF() > 0.4;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage render(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

class TestOverlayView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->localization().setCurrentLanguage(AppLanguage::english);
    }
    void cleanup() { m_env.reset(); }

    void rulesPerPhase_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("badge");  // -1: none
        QTest::newRow("none") << Phase() << "Listening..." << ModeColors::defaultBlue() << -1;
        QTest::newRow("recording") << Phase(OverlayPhase::recording(kPlain)) << "Listening..."
                                   << ModeColors::polishGreen() << -1;
        QTest::newRow("processing") << Phase(OverlayPhase::processing(kPlain)) << "Thinking..."
                                    << ModeColors::polishGreen() << -1;
        QTest::newRow("text commit") << Phase(OverlayPhase::committing(Commit::textInput)) << "Thinking..."
                                     << ModeColors::defaultBlue() << -1;
        QTest::newRow("memo saved") << Phase(OverlayPhase::committing(Commit::memoSaved)) << "Saved"
                                    << ModeColors::memoOrange() << int(ResultBadge::saved);
        QTest::newRow("memo synced") << Phase(OverlayPhase::committing(Commit::memoSavedAndSynced)) << "Sync Success"
                                     << ModeColors::polishGreen() << int(ResultBadge::savedAndSynced);
        QTest::newRow("sign-in") << Phase(OverlayPhase::loginRequired()) << "Please Sign In"
                                 << ModeColors::defaultBlue() << -1;
    }
    void rulesPerPhase()
    {
        QFETCH(Phase, phase);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(int, badge);
        QCOMPARE(OverlayView::displayTextFor(phase, QString()), text);
        QCOMPARE(OverlayView::modeColorFor(phase), color);
        const auto b = OverlayView::badgeFor(phase);
        QCOMPARE(b ? int(*b) : -1, badge);
    }

    void transcriptDrivesTheLiveLine_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "Listening...";
        QTest::newRow("waiting marker") << "__listening__"
                                        << "Listening...";
        QTest::newRow("words") << "hello there"
                               << "hello there";
    }
    void transcriptDrivesTheLiveLine()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, text);
        FakeRecognizer recognizer;
        OverlayStateManager state;
        OverlayView view(&recognizer, state);
        view.resize(1000, 100);
        applyPhase(state, OverlayPhase::recording(kPlain));
        recognizer.setTranscript(transcript);
        QCOMPARE(view.displayText(), text);
        // Processing hides the transcript behind the thinking text.
        applyPhase(state, OverlayPhase::processing(kPlain));
        QCOMPARE(view.displayText(), QStringLiteral("Thinking..."));
    }

    void capsuleWidthIsBounded()
    {
        const OverlaySizeConfig c;
        const QFontMetricsF fm(overlaySystemFont(c.fontSize, QFont::Medium));
        const double chrome = c.iconSize + c.spacing + 2 * c.horizontalPadding;
        const double minimum = fm.horizontalAdvance(QStringLiteral("Listening...")) + chrome + c.minWidthExtraPadding;
        const double maximum = fm.horizontalAdvance(QString(42, QLatin1Char('M'))) + chrome + c.badgeSpace;
        QCOMPARE(OverlayView::capsuleWidthFor(c, QStringLiteral("Listening..."), false), minimum);
        QCOMPARE(OverlayView::capsuleWidthFor(c, QString(200, QLatin1Char('a')), false), maximum);
        const double mid = OverlayView::capsuleWidthFor(c, QStringLiteral("a few words said here"), false);
        QCOMPARE(mid, fm.horizontalAdvance(QStringLiteral("a few words said here")) + chrome);
        QCOMPARE(OverlayView::capsuleWidthFor(c, QStringLiteral("a few words said here"), true), mid + c.badgeSpace);
        // A minimum above the maximum: the maximum wins.
        OverlaySizeConfig narrow;
        narrow.maxCharacters = 1;
        narrow.badgeSpace = 0;
        QCOMPARE(OverlayView::capsuleWidthFor(narrow, QStringLiteral("Listening..."), false),
                 fm.horizontalAdvance(QStringLiteral("M")) + chrome);
    }

    void rendersEachPhase_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QColor>("glow");
        QTest::addColumn<QColor>("badge");  // invalid: no badge
        QTest::newRow("recording, plain polish")
            << Phase(OverlayPhase::recording(kPlain)) << ModeColors::polishGreen() << QColor();
        QTest::newRow("recording, pink skill")
            << Phase(OverlayPhase::recording(OverlayStateManager::skillInfo(skill("#FF2D55", "🎯"))))
            << QColor(0xFF, 0x2D, 0x55) << QColor();
        QTest::newRow("sign-in") << Phase(OverlayPhase::loginRequired()) << ModeColors::defaultBlue() << QColor();
        QTest::newRow("memo saved") << Phase(OverlayPhase::committing(Commit::memoSaved)) << ModeColors::memoOrange()
                                    << ModeColors::memoOrange();
        QTest::newRow("memo synced") << Phase(OverlayPhase::committing(Commit::memoSavedAndSynced))
                                     << ModeColors::polishGreen() << ModeColors::polishGreen();
    }
    void rendersEachPhase()
    {
        QFETCH(Phase, phase);
        QFETCH(QColor, glow);
        QFETCH(QColor, badge);
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (phase->kind == OverlayPhase::Kind::recording)
            state.setRecording(phase->skill.emoji ? std::optional<SkillModel>(skill("#FF2D55", "🎯")) : std::nullopt);
        else
            applyPhase(state, phase);
        QTRY_COMPARE(state.phase(), phase);

        QTRY_COMPARE(view.glow()->color(), glow);  // a colour change animates for 0.2 s
        const QRectF capsule = view.capsuleRect();
        QCOMPARE(capsule.height(), 40.0);
        QCOMPARE(capsule.center(), QPointF(500, 50));
        QCOMPARE(capsule.width(), view.capsuleWidth());
        const QImage image = render(view);
        QCOMPARE(image.size(), QSize(1000, 100));
        // Inside the capsule, beside the icon: the dark translucent backdrop.
        const QColor inside = image.pixelColor(int(capsule.left() + 6), int(capsule.center().y()));
        QVERIFY2(inside.alpha() > 150 && inside.lightness() < 60, qPrintable(inside.name(QColor::HexArgb)));
        // Just above the capsule's top edge: the glow in the mode colour.
        const QColor halo = image.pixelColor(int(capsule.center().x()), int(capsule.top() - 3));
        QVERIFY2(halo.alpha() > 10 && sameHue(halo, glow), qPrintable(halo.name(QColor::HexArgb)));
        // Far from the capsule nothing is drawn: the panel stays see-through.
        QCOMPARE(image.pixelColor(5, 5).alpha(), 0);

        auto* badgeView = view.findChild<ResultBadgeView*>();
        QVERIFY(badgeView);
        QCOMPARE(badgeView->isVisibleTo(&view), badge.isValid());
        if (badge.isValid()) {
            const QRect r(badgeView->mapTo(&view, QPoint(0, 0)), badgeView->size());
            QVERIFY(r.right() <= capsule.right() && r.left() > capsule.center().x());
            const QColor fill = image.pixelColor(r.left() + 5, r.center().y());
            QVERIFY2(near(fill, badge, 12), qPrintable(fill.name(QColor::HexArgb)));
        }
        const bool emoji = phase->kind == OverlayPhase::Kind::recording && phase->skill.emoji;
        QCOMPARE(view.findChild<EmojiIconView*>()->isVisibleTo(&view), emoji);
        QCOMPARE(view.findChild<KestrinIconView*>()->isVisibleTo(&view), !emoji);
    }

    void processingOrbitsInTheSkillColour()
    {
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.glow()->setClock([] { return 0.0; });
        state.setProcessing(skill("#AF52DE", "🌐"));
        QTRY_VERIFY(state.phase().has_value());
        QCOMPARE(view.glow()->content(), GlowRingView::Content::orbiting);
        QVERIFY(view.glow()->isTicking());
        const QRectF capsule = view.capsuleRect();
        const QImage image = render(view);
        // At t = 0 the first trail's head is at the left end of the top edge.
        const double r = capsule.height() / 2;
        const QColor head = image.pixelColor(int(capsule.left() + r), int(capsule.top()) - 1);
        QVERIFY2(head.alpha() > 10 && sameHue(head, ModeColors::translatePurple()),
                 qPrintable(head.name(QColor::HexArgb)));
        state.hide();
        QTRY_VERIFY(!view.glow()->isTicking());
    }

    // A blurred stadium stretched from its shortest straight length equals one blurred at the
    // wider length: the glow and the capsule's shadow are stretched, not blurred again, per word.
    void stretchedBlurEqualsBlurAtThatWidth_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::newRow("glow") << 4.0 << 48 << 300;
        QTest::newRow("shadow") << 2.0 << 40 << 151;
        QTest::newRow("one column longer than the shortest") << 4.0 << 48 << 75;
    }
    void stretchedBlurEqualsBlurAtThatWidth()
    {
        QFETCH(double, radius);
        QFETCH(int, height);
        QFETCH(int, width);
        const int pad = int(std::ceil(3 * radius)) + 1;
        const auto blurred = [&](int w) {
            QImage image(w + 2 * pad, height + 2 * pad, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(pad, pad, w, height), height / 2.0, height / 2.0);
                p.fillPath(path, QColor(175, 82, 222));
            }
            blurImage(image, radius);
            return image;
        };
        const int shortest = height + 2 * blurReach(radius, 1.0) + 2;
        QVERIFY(width >= shortest);
        const QImage stretched = stretchHorizontally(blurred(shortest), width + 2 * pad);
        QCOMPARE(stretched.size(), QSize(width + 2 * pad, height + 2 * pad));
        QCOMPARE(stretched, blurred(width));
    }

    // Each orbit frame repaints only where the trails are and were: whatever the trails draw
    // lies inside what the view repaints for that moment.
    void orbitRegionHoldsTheTrails_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("blur");
        QTest::newRow("heads on the top edge") << 0.0 << 1.0;
        QTest::newRow("around the right end") << 0.8 << 1.0;
        QTest::newRow("around the left end") << 2.2 << 1.0;
        QTest::newRow("no blur") << 1.3 << 0.0;
        QTest::newRow("blurred as a whole") << 0.5 << 4.0;
    }
    void orbitRegionHoldsTheTrails()
    {
        QFETCH(double, t);
        QFETCH(double, blur);
        TestEnv env;
        OverlayConfig config;
        config.orbitBlurRadius = blur;
        config.save();
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.glow()->setClock([t] { return t; });
        state.setProcessing(skill("#AF52DE", "🌐"));
        QTRY_COMPARE(view.glow()->content(), GlowRingView::Content::orbiting);
        QCOMPARE(view.glow()->config().orbitBlurRadius, blur);
        const QImage trails = render(*view.glow());
        const QRegion region = view.glow()->orbitRegion(t);
        QVERIFY(!region.isEmpty());
        QVERIFY(region.boundingRect().width() < view.glow()->width());
        int drawn = 0;
        for (int y = 0; y < trails.height(); ++y) {
            for (int x = 0; x < trails.width(); ++x) {
                if (qAlpha(trails.pixel(x, y)) == 0)
                    continue;
                ++drawn;
                QVERIFY2(region.contains(QPoint(x, y)), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
        }
        QVERIFY(drawn > 100);
        state.hide();
    }

    void textCommitFadesAndClearsThePhase()
    {
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        view.show();
        applyPhase(state, OverlayPhase::committing(Commit::textInput));
        QCOMPARE(view.displayText(), QStringLiteral("Thinking..."));
        QVERIFY(!view.showGlow());
        QTRY_COMPARE_WITH_TIMEOUT(state.phase(), Phase(), 1000);
        QTRY_COMPARE(view.commitOpacity(), 0.0);
        // The next dictation restores the content at once.
        applyPhase(state, OverlayPhase::recording(kPlain));
        QCOMPARE(view.commitOpacity(), 1.0);
        QVERIFY(view.showGlow());
    }

    void memoCommitWaitsASecondThenClears()
    {
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        QElapsedTimer clock;
        applyPhase(state, OverlayPhase::committing(Commit::memoSaved));
        clock.start();
        QCOMPARE(view.commitOpacity(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(state.phase(), Phase(), 3000);
        QVERIFY2(clock.elapsed() >= OverlayView::kMemoCommitDelayMs + OverlayView::kCommitFadeMs - 50,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void aDictationStartedDuringTheMemoSecondIsNotFaded()
    {
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        applyPhase(state, OverlayPhase::committing(Commit::memoSaved));
        applyPhase(state, OverlayPhase::recording(kPlain));
        QSignalSpy opacity(&view, &OverlayView::commitOpacityChanged);
        QTest::qWait(OverlayView::kMemoCommitDelayMs + OverlayView::kCommitFadeMs + 200);
        QCOMPARE(state.phase(), Phase(OverlayPhase::recording(kPlain)));
        QCOMPARE(view.commitOpacity(), 1.0);
        QVERIFY(view.showGlow());
        QCOMPARE(opacity.size(), 0);
    }

    void syncedMemoGetsItsOwnSecond()
    {
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        applyPhase(state, OverlayPhase::committing(Commit::memoSaved));
        QTest::qWait(500);
        state.setMemoSavedAndSynced();
        QTRY_COMPARE(state.phase(), Phase(OverlayPhase::committing(Commit::memoSavedAndSynced)));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(view.displayText(), QStringLiteral("Sync Success"));
        QTRY_COMPARE_WITH_TIMEOUT(state.phase(), Phase(), 3000);
        QVERIFY2(clock.elapsed() >= OverlayView::kMemoCommitDelayMs + OverlayView::kCommitFadeMs - 50,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void chineseSyncedBadgeReadsInChinese()
    {
        m_env->localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(ResultBadgeView::text(ResultBadge::savedAndSynced), QStringLiteral("同步成功"));
        QCOMPARE(ResultBadgeView::fill(ResultBadge::savedAndSynced), ModeColors::polishGreen());
        QCOMPARE(OverlayView::displayTextFor(OverlayPhase::loginRequired(), {}), QStringLiteral("请先登录"));
    }

    void hostileSizeFileStillGivesACapsule()
    {
        QDir().mkpath(AppPaths::appSupportDir());
        QFile f(QDir(AppPaths::appSupportDir()).filePath("OverlaySizeConfig.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"capsuleHeight": -1, "maxCharacters": 99999999999, "fontSize": 0, "iconSize": 1e308})");
        f.close();
        OverlayStateManager state;
        OverlayView view(nullptr, state);
        view.resize(1000, 100);
        QCOMPARE(view.sizeConfig(), OverlaySizeConfig());
        QCOMPARE(view.capsuleRect().height(), 40.0);
    }

    void stadiumPath_data()
    {
        QTest::addColumn<double>("p");
        QTest::addColumn<QPointF>("point");
        // 200 x 40 capsule: w = 80, r = 20, A = 160, B = 20 pi.
        const double A = 160, B = 20 * M_PI, P = 2 * A + 2 * B;
        QTest::newRow("start: left end of the top edge") << 0.0 << QPointF(-80, -20);
        QTest::newRow("end of the top edge") << A / P << QPointF(80, -20);
        QTest::newRow("middle of the right end") << (A + B / 2) / P << QPointF(100, 0);
        QTest::newRow("start of the bottom edge") << (A + B) / P << QPointF(80, 20);
        QTest::newRow("middle of the left end") << (2 * A + 1.5 * B) / P << QPointF(-100, 0);
    }
    void stadiumPath()
    {
        QFETCH(double, p);
        QFETCH(QPointF, point);
        const QPointF got = GlowRingView::stadiumPoint(p, 100, 20, 20);
        QVERIFY2(std::abs(got.x() - point.x()) < 1e-6 && std::abs(got.y() - point.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
    }

    void trailsAndDegenerateShapes()
    {
        // At a multiple of the orbit duration trail 1 starts the lap and trail 2 is half a lap on.
        QCOMPARE(GlowRingView::headProgress(2.8 * 1000, 2.8, 0) < 1e-6 ||
                     GlowRingView::headProgress(2.8 * 1000, 2.8, 0) > 1 - 1e-6,
                 true);
        QVERIFY(std::abs(GlowRingView::headProgress(0, 2.8, 1) - 0.5) < 1e-9);
        // A head just past 0 wraps its tail round to just below 1, never negative.
        const auto f = GlowRingView::trailFractions(0.01, 0.27);
        QCOMPARE(f[0], 0.01);
        for (double v : f)
            QVERIFY(v >= 0 && v < 1);
        QVERIFY(f[19] > 0.7);
        // Width equal to height: a circle; a capsule of nothing: the centre, not NaN.
        const QPointF top = GlowRingView::stadiumPoint(0, 20, 20, 20);
        QCOMPARE(top, QPointF(0, -20));
        const QPointF none = GlowRingView::stadiumPoint(0.7, 0, 0, 0);
        QCOMPARE(none, QPointF(0, 0));
        QCOMPARE(GlowRingView::headProgress(5, 0, 0), 0.0);
    }

    void badgeAppearsAnimated()
    {
        ResultBadgeView badge(ResultBadge::saved, false);
        QCOMPARE(badge.opacity(), 0.0);
        QCOMPARE(badge.scale(), 0.8);
        badge.setBadgeVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(badge.opacity(), 1.0, 1000);
        QCOMPARE(badge.scale(), 1.0);
        ResultBadgeView shown(ResultBadge::polished, true);
        QCOMPARE(shown.opacity(), 1.0);
    }

    void iconBobsWhileRecording()
    {
        const QImage fallback = loadKestrinIcon({});
        QVERIFY(!fallback.isNull());  // the waveform symbol
        KestrinIconView icon;
        QCOMPARE(icon.floatOffset(), 0.0);
        icon.setRecording(true);
        QCOMPARE(icon.floatOffset(), -1.5);
        QTRY_VERIFY(icon.floatOffset() > 0);
        icon.setRecording(false);
        QTRY_COMPARE_WITH_TIMEOUT(icon.floatOffset(), 0.0, 1000);
        icon.setRecording(true);
        QCOMPARE(icon.floatOffset(), -1.5);
    }

    // A breath step repaints the glow's ends and of its straight middle only the rows whose
    // colour changed; every pixel it leaves alone is the same at both states.
    void breathRepaintsOnlyWhatChanged_data()
    {
        QTest::addColumn<double>("capsuleWidth");
        QTest::addColumn<double>("fromScale");
        QTest::addColumn<double>("toScale");
        QTest::addColumn<double>("toOpacity");
        QTest::addColumn<bool>("middleRepainted");
        QTest::newRow("narrow capsule, first step") << 160.0 << 1.0 << 1.012 << 0.25 << false;
        QTest::newRow("wide capsule, mid breath") << 600.0 << 1.02 << 1.024 << 0.25 << false;
        QTest::newRow("wide capsule, top of the breath") << 600.0 << 1.049 << 1.05 << 0.25 << false;
        QTest::newRow("opacity changes: all of it") << 400.0 << 1.02 << 1.024 << 0.3 << true;
    }
    void breathRepaintsOnlyWhatChanged()
    {
        QFETCH(double, capsuleWidth);
        QFETCH(double, fromScale);
        QFETCH(double, toScale);
        QFETCH(double, toOpacity);
        QFETCH(bool, middleRepainted);
        OverlayFrameClock::shared().setHeld(true);
        const auto release = qScopeGuard([] { OverlayFrameClock::shared().setHeld(false); });
        GlowRingView glow;
        glow.resize(800, 100);
        glow.setColor(ModeColors::polishGreen());
        glow.setPhase(OverlayPhase::recording(kPlain));
        glow.setCapsuleSize(capsuleWidth, 40);
        glow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&glow));
        QCOMPARE(glow.content(), GlowRingView::Content::breathing);
        const double opacity = glow.config().glowBaseOpacity;
        glow.setBreath(fromScale, opacity);
        const QImage before = render(glow);
        const QRegion changed = glow.breathChange(fromScale, opacity, toScale, toOpacity);
        glow.setBreath(toScale, toOpacity);
        const QImage after = render(glow);
        QVERIFY(before != after);
        QVERIFY(changed.contains(QPoint(int(400 - capsuleWidth / 2 - 6), 50)));  // the left end
        QCOMPARE(changed.contains(QPoint(400, 50)), middleRepainted);
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (!changed.contains(QPoint(x, y)))
                    QVERIFY2(before.pixel(x, y) == after.pixel(x, y),
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }

    // Each frame of the recording animation repaints only what changed; what the window then
    // holds must be what a full redraw draws, at every moment of the breath, the bob and the blink
    // (over an opaque window: this platform's windows keep no transparency).
    void partialRepaintsAddUpToAFullRedraw()
    {
        FakeRecognizer recognizer;
        recognizer.setRecording(true);
        OverlayStateManager state;
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(40, 42, 48));
        window.setPalette(palette);
        window.resize(800, 100);
        OverlayView view(&recognizer, state, &window);
        view.setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        state.setRecording(std::nullopt);
        QString text = QStringLiteral("words");
        recognizer.setTranscript(text);
        QTimer words;
        QObject::connect(&words, &QTimer::timeout, &recognizer, [&] {
            text += QStringLiteral(" more");
            recognizer.setTranscript(text);
        });
        words.start(400);
        const auto grab = [&window] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(window.winId())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // Moments spread over more than a breath (2.6 s), the bob (1.6 s) and the blink (1 s).
        for (int moment = 0; moment < 12; ++moment) {
            QTest::qWait(230 + 20 * moment);
            const auto animations = window.findChildren<QVariantAnimation*>();
            for (QVariantAnimation* a : animations)
                a->pause();
            OverlayFrameClock::shared().setHeld(true);
            words.stop();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QImage partial = grab();
            window.repaint();
            const QImage full = grab();
            QCOMPARE(partial.size(), full.size());
            int differing = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < full.height(); ++y) {
                for (int x = 0; x < full.width(); ++x) {
                    if (partial.pixel(x, y) != full.pixel(x, y) && !differing++)
                        first = QPoint(x, y);
                }
            }
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("moment %1: %2 pixels differ, the first at %3,%4")
                                                    .arg(moment)
                                                    .arg(differing)
                                                    .arg(first.x())
                                                    .arg(first.y())));
            for (QVariantAnimation* a : animations)
                a->resume();
            OverlayFrameClock::shared().setHeld(false);
            words.start(400);
        }
    }

    // The capsule is wide enough for its notice beside a badge wider than the space kept for one.
    void commitNoticeIsDrawnWholeBesideItsBadge_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("en synced") << int(AppLanguage::english)
                                   << Phase(OverlayPhase::committing(Commit::memoSavedAndSynced));
        QTest::newRow("zh synced") << int(AppLanguage::chinese)
                                   << Phase(OverlayPhase::committing(Commit::memoSavedAndSynced));
        QTest::newRow("en saved") << int(AppLanguage::english) << Phase(OverlayPhase::committing(Commit::memoSaved));
        QTest::newRow("zh saved") << int(AppLanguage::chinese) << Phase(OverlayPhase::committing(Commit::memoSaved));
    }
    void commitNoticeIsDrawnWholeBesideItsBadge()
    {
        QFETCH(int, language);
        QFETCH(Phase, phase);
        m_env->localization().setCurrentLanguage(AppLanguage(language));
        FakeRecognizer recognizer;
        OverlayStateManager state;
        OverlayView view(&recognizer, state);
        view.resize(600, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        applyPhase(state, phase);
        QVERIFY(view.currentBadge());
        QTRY_COMPARE(view.shownText(), view.displayText());
        // Also where the listening text's minimum gives no slack (a tuned size file).
        OverlaySizeConfig tight = view.sizeConfig();
        tight.minWidthExtraPadding = 0;
        const double badge = ResultBadgeView::widthFor(*view.currentBadge());
        const double chrome = tight.iconSize + tight.spacing + 2 * tight.horizontalPadding;
        const double room =
            OverlayView::capsuleWidthFor(tight, view.displayText(), true, badge) - chrome - badge - tight.spacing;
        const double needed =
            QFontMetricsF(overlaySystemFont(tight.fontSize, QFont::Medium)).horizontalAdvance(view.displayText());
        QVERIFY2(room >= needed, qPrintable(QString("%1 < %2").arg(room).arg(needed)));
    }

    void textFadesOnlyWhereItsHeadIsCut_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("cut");
        const auto row = [](const char* name, AppLanguage language, const Phase& phase, const QString& transcript,
                            bool cut) { QTest::newRow(name) << int(language) << phase << transcript << cut; };
        row("en synced", AppLanguage::english, OverlayPhase::committing(Commit::memoSavedAndSynced), {}, false);
        row("zh synced", AppLanguage::chinese, OverlayPhase::committing(Commit::memoSavedAndSynced), {}, false);
        row("en saved", AppLanguage::english, OverlayPhase::committing(Commit::memoSaved), {}, false);
        row("en thinking", AppLanguage::english, OverlayPhase::processing(kPlain), {}, false);
        row("en short words", AppLanguage::english, OverlayPhase::recording(kPlain),
            QStringLiteral("Wonderful weather for a walk"), false);
        row("en long words", AppLanguage::english, OverlayPhase::recording(kPlain),
            QStringLiteral("Move tomorrow's meeting to Thursday afternoon. ").repeated(4), true);
    }
    // The capsule's text starts at full strength when it fits; only a text cut at its head fades
    // in from the leading edge. Read from the drawn pixels: the first glyph's brightest column
    // against the brightest of the whole text.
    void textFadesOnlyWhereItsHeadIsCut()
    {
        QFETCH(int, language);
        QFETCH(Phase, phase);
        QFETCH(QString, transcript);
        QFETCH(bool, cut);
        m_env->localization().setCurrentLanguage(AppLanguage(language));
        FakeRecognizer recognizer;
        OverlayStateManager state;
        OverlayView view(&recognizer, state);
        view.resize(900, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        recognizer.setTranscript(transcript);
        applyPhase(state, phase);
        QTRY_VERIFY(!view.shownText().isEmpty());
        QCOMPARE(view.shownText() != view.displayText(), cut);
        auto* text = view.findChild<QWidget*>(QStringLiteral("capsuleText"));
        QVERIFY(text && text->width() > 40);
        const QImage image = view.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect area(
            QRectF(QPointF(text->mapTo(&view, QPoint(0, 0))) * ratio, QSizeF(text->size()) * ratio).toAlignedRect());
        const auto brightest = [&](int x) {
            int best = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                best = std::max(best, qGray(image.pixel(x, y)));
            return best;
        };
        const int ground = brightest(area.left());
        int first = -1, peak = ground;
        for (int x = area.left(); x <= area.right(); ++x) {
            const int b = brightest(x);
            if (first < 0 && b > ground + 60)
                first = x;
            peak = std::max(peak, b);
        }
        QVERIFY2(first >= 0, "no text drawn");
        int head = ground;
        for (int x = first; x < first + int(6 * ratio) && x <= area.right(); ++x)
            head = std::max(head, brightest(x));
        const double strength = double(head - ground) / std::max(1, peak - ground);
        const QString where = QStringLiteral("first glyph at %1 of %2: %3 of the text's strength")
                                  .arg(first - area.left())
                                  .arg(area.width())
                                  .arg(strength, 0, 'f', 2);
        if (cut)
            QVERIFY2(strength < 0.8, qPrintable(where));
        else
            QVERIFY2(strength > 0.85, qPrintable(where));
    }

    // Pictures for a person to look at, over a light and a dark desktop: ORLUNE_SHOT_DIR=folder.
    void pictures()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the overlay's pictures");
        QDir().mkpath(dir);
        const std::pair<AppLanguage, QString> languages[] = {{AppLanguage::english, "en"},
                                                             {AppLanguage::chinese, "zh"}};
        for (const auto& [language, tag] : languages) {
            m_env->localization().setCurrentLanguage(language);
            const QString words = language == AppLanguage::chinese
                                      ? QStringLiteral("帮我把明天下午三点的会议改到周四")
                                      : QStringLiteral("move tomorrow's meeting to Thursday");
            const std::pair<QString, Phase> phases[] = {
                {"listening", Phase(OverlayPhase::recording(kPlain))},
                {"words", Phase(OverlayPhase::recording(kPlain))},
                {"skill", Phase(OverlayPhase::recording(OverlayStateManager::skillInfo(skill("#FF2D55", "🎯"))))},
                {"processing", Phase(OverlayPhase::processing(kPlain))},
                {"memo-saved", Phase(OverlayPhase::committing(Commit::memoSaved))},
                {"memo-synced", Phase(OverlayPhase::committing(Commit::memoSavedAndSynced))},
                {"sign-in", Phase(OverlayPhase::loginRequired())},
            };
            for (const auto& [name, phase] : phases) {
                FakeRecognizer recognizer;
                OverlayStateManager state;
                OverlayView view(&recognizer, state);
                view.resize(600, 100);
                view.show();
                QVERIFY(QTest::qWaitForWindowExposed(&view));
                if (name == QLatin1String("skill"))
                    state.setRecording(skill("#FF2D55", "🎯"));
                else
                    applyPhase(state, phase);
                recognizer.setRecording(phase->kind == OverlayPhase::Kind::recording);
                if (name == QLatin1String("words") || name == QLatin1String("skill"))
                    recognizer.setTranscript(words);
                QTest::qWait(600);  // the colour change and the badge animate in
                const QImage overlay = render(view);
                for (const auto& [backdrop, shade] :
                     {std::pair{QColor(236, 236, 236), "light"}, std::pair{QColor(40, 42, 48), "dark"}}) {
                    QImage shot(overlay.size(), QImage::Format_ARGB32);
                    shot.fill(backdrop);
                    QPainter(&shot).drawImage(0, 0, overlay);
                    QVERIFY(shot.save(dir + QStringLiteral("/overlay-%1-%2-%3.png").arg(tag, name, shade)));
                }
            }
        }
    }

private:
    std::unique_ptr<TestEnv> m_env;
};

QTEST_MAIN(TestOverlayView)
#include "tst_overlayview.moc"
