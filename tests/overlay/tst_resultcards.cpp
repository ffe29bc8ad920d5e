#include "TestEnv.h"

#include "overlay/FloatingResultCardController.h"
#include "overlay/FloatingResultCardView.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CompositorMonitor.h"
#include "platform/fake/FakeCompositorMonitor.h"
#include "platform/fake/FakePasteboard.h"
#include "strings/L.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <tuple>

namespace {
qreal luminanceOf(const QColor& c)
{
    const auto f = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
}
qreal contrastOf(const QColor& a, const QColor& b)
{
    const qreal la = luminanceOf(a), lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SkillModel skill()
{
    SkillModel s;
    s.id = QStringLiteral("explain");
    s.name = QStringLiteral("Explain");
    s.icon = QStringLiteral("💡");
    return s;
}

QString pasteboardText(const FakePasteboard& pasteboard)
{
    const auto items = pasteboard.items();
    if (items.isEmpty())
        return {};
    for (const auto& entry : items.first().entries) {
        if (entry.first == QLatin1String("text/plain"))
            return QString::fromUtf8(entry.second);
    }
    return {};
}

// The desktop's choice, switched by the test as the portal or KDE would announce it.
class SwitchableScheme : public ColorSchemeSetting {
public:
    explicit SwitchableScheme(Preference preference) : m_preference(preference) {}
    Preference preference() const override { return m_preference; }
    void switchTo(Preference preference)
    {
        m_preference = preference;
        Q_EMIT preferenceChanged(preference);
    }

private:
    Preference m_preference;
};

// The best contrast of a widget's ink against the card's own face beside it, as drawn over a
// grey desktop.
qreal inkAgainstFace(QWidget* card, QWidget* w)
{
    QImage img(card->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(128, 128, 128));
    card->render(&img);
    const QRect r(w->mapTo(card, QPoint(0, 0)), w->size());
    const QColor face(img.pixel(4, r.center().y()));
    qreal found = 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            found = std::max(found, contrastOf(QColor(img.pixel(x, y)), face));
    return found;
}

FloatingResultCardView* viewOf(QWidget* window)
{
    return window ? window->findChild<FloatingResultCardView*>() : nullptr;
}
}  // namespace

class TestResultCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_env->localization().setCurrentLanguage(AppLanguage::english);
        m_pasteboard.setItems({});
    }
    void cleanup() { m_env.reset(); }

    void stackOrigins()
    {
        const QRect available(0, 0, 1440, 830);
        const auto origins =
            FloatingResultCardController::stackOrigins(available, {QSize(300, 100), QSize(300, 150), QSize(300, 80)});
        QCOMPARE(origins.at(0), QPoint(1440 - 300 - 16, 830 - 16 - 100));
        QCOMPARE(origins.at(1), QPoint(1124, 714 - 8 - 150));
        QCOMPARE(origins.at(2), QPoint(1124, 556 - 8 - 80));
    }

    void cardsStackAndRestackOnClose()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid a = cards.show(skill(), "one", "first answer", "");
        const QUuid b = cards.show(skill(), "two", "second answer", "");
        const QUuid c = cards.show(skill(), "three", "third answer", "");
        QCOMPARE(cards.cardCount(), 3);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The cards themselves stack; their windows hold the room for the shadow around them.
        auto wa = [&] { return cards.cardFrame(a); };
        auto wb = [&] { return cards.cardFrame(b); };
        auto wc = [&] { return cards.cardFrame(c); };
        QCOMPARE(wa().width(), FloatingResultCardView::kWidth);
        QCOMPARE(cards.cardWindow(a)->geometry(), wa().marginsAdded(FloatingResultCardController::kShadowMargins));
        QCOMPARE(wa().x() + wa().width(), area.right() + 1 - 16);
        QCOMPARE(wa().y() + wa().height(), area.bottom() + 1 - 16);
        QCOMPARE(wb().y() + wb().height(), wa().y() - 8);
        QCOMPARE(wc().y() + wc().height(), wb().y() - 8);
        cards.dismissCard(a);
        QCOMPARE(cards.cardIds(), (QList<QUuid>{b, c}));
        QCOMPARE(wb().y() + wb().height(), area.bottom() + 1 - 16);
        QCOMPARE(wc().y() + wc().height(), wb().y() - 8);
        QSignalSpy changed(&cards, &FloatingResultCardController::cardsChanged);
        cards.dismissCard(a);  // already closed: nothing happens
        QCOMPARE(changed.size(), 0);
        cards.dismissAll();
        QCOMPARE(cards.cardCount(), 0);
    }

    // The card is as tall as its rows at its real width: 16 below the last row, whatever wraps.
    void cardHeightFitsItsRows_data()
    {
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("debug");
        QTest::newRow("one line") << ""
                                  << "short"
                                  << "";
        QTest::newRow("wrapped answer") << "what does this mean"
                                        << QString("a rather long answer that wraps ").repeated(6) << "";
        QTest::newRow("diagnostics block")
            << "x" << QString("word ").repeated(30) << QString("trace line ").repeated(12);
        QTest::newRow("Chinese text") << "这是什么" << QString("这是一段很长的中文回答，").repeated(8) << "";
    }
    void cardHeightFitsItsRows()
    {
        QFETCH(QString, speech);
        QFETCH(QString, result);
        QFETCH(QString, debug);
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid id = cards.show(skill(), speech, result, debug);
        FloatingResultCardView* view = viewOf(cards.cardWindow(id));
        QVERIFY(view);
        QCOMPARE(view->size(), cards.cardFrame(id).size());
        int lowest = 0;
        int highest = view->height();
        for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(view)) {
                lowest = std::max(lowest, child->geometry().bottom() + 1);
                highest = std::min(highest, child->geometry().top());
            }
        }
        QVERIFY2(std::abs(view->height() - lowest - FloatingResultCardView::kPadding) <= 1,
                 qPrintable(QString("card %1 high, last row ends at %2").arg(view->height()).arg(lowest)));
        QVERIFY(std::abs(highest - FloatingResultCardView::kPadding) <= 1);
        // Every wrapped label got the height its text needs at its width.
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->wordWrap() && label->isVisibleTo(view))
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
    }

    // The shadow lies under the card, 4 px down: darker below the card than above it, nothing at
    // the window's corners.
    void cardCastsItsShadow()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid id = cards.show(skill(), "", "answer", "");
        QWidget* window = cards.cardWindow(id);
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect card = window->rect().marginsRemoved(FloatingResultCardController::kShadowMargins);
        const int x = card.center().x();
        const int below = image.pixelColor(x, card.bottom() + 4).alpha();
        const int above = image.pixelColor(x, card.top() - 4).alpha();
        QVERIFY2(below > above && below > 10, qPrintable(QString("below %1 above %2").arg(below).arg(above)));
        QVERIFY(below <= int(255 * FloatingResultCardController::kShadowOpacity) + 1);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QVERIFY(image.pixelColor(card.center()).alpha() > 150);
    }

    // Without a compositor the window is cut to the card's rounded outline; with one it keeps its
    // shadow; the shape follows a compositor that starts or stops.
    void cardWindowShapeFollowsTheCompositor()
    {
        FakeCompositorMonitor compositor(false);
        FloatingResultCardController cards(ColorSchemeSetting::shared(), compositor, m_pasteboard);
        const QUuid id = cards.show(skill(), "", "answer", "");
        QWidget* window = cards.cardWindow(id);
        const QRect card = window->rect().marginsRemoved(FloatingResultCardController::kShadowMargins);
        QVERIFY(!window->mask().isEmpty());
        QVERIFY(window->mask().contains(card.center()));
        QVERIFY(!window->mask().contains(card.topLeft()));  // the rounded corner is cut away
        QVERIFY(!window->mask().contains(QPoint(card.center().x(), card.bottom() + 4)));  // no shadow
        QVERIFY(window->mask().boundingRect().width() <= card.width());
        compositor.setCompositing(true);
        QVERIFY(window->mask().isEmpty());
        compositor.setCompositing(false);
        QVERIFY(window->mask().contains(card.center()));
    }

    void rowsFollowTheTexts_data()
    {
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("debug");
        QTest::addColumn<bool>("speechRow");
        QTest::addColumn<bool>("debugBlock");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("all rows") << "what is this"
                                  << "role: text" << true << true << false;
        QTest::newRow("no speech, no debug") << ""
                                             << "" << false << false << false;
        QTest::newRow("focus error is a hotkey conflict") << "x"
                                                          << "AXError -25212" << true << true << true;
    }
    void rowsFollowTheTexts()
    {
        QFETCH(QString, speech);
        QFETCH(QString, debug);
        QFETCH(bool, speechRow);
        QFETCH(bool, debugBlock);
        QFETCH(bool, conflict);
        FloatingResultCardView view(ColorSchemeSetting::shared(), "💡", "Explain", speech, "answer", debug, [] {}, {});
        QCOMPARE(view.showsSpeechRow(), speechRow);
        QCOMPARE(view.showsDebugBlock(), debugBlock);
        QCOMPARE(view.showsHotkeyConflict(), conflict);
        auto* hint = view.findChild<QLabel*>("hotkeyConflict");
        QCOMPARE(hint != nullptr, conflict);
        if (hint)
            QCOMPARE(hint->text(), L::FloatingCard::hotkeyConflict());
        QCOMPARE(view.findChild<QLabel*>("debugText") != nullptr, debugBlock && !conflict);
    }

    void rendersTheCardAndItsTints()
    {
        FloatingResultCardView plain(ColorSchemeSetting::shared(), "💡", "Explain", "", "answer", "", [] {}, {});
        FloatingResultCardView debug(ColorSchemeSetting::shared(), "💡", "Explain", "", "answer", "trace", [] {}, {});
        FloatingResultCardView conflict(ColorSchemeSetting::shared(), "💡", "Explain", "", "answer", "-25212", [] {},
                                        {});
        for (QWidget* w :
             {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&debug), static_cast<QWidget*>(&conflict)}) {
            w->resize(w->sizeHint());
            QCOMPARE(w->width(), 300);
        }
        QVERIFY(debug.height() > plain.height());
        auto sample = [](FloatingResultCardView& v) {
            const QImage image = v.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QRect block(v.debugBlock()->mapTo(&v, QPoint(0, 0)), v.debugBlock()->size());
            return std::pair{image.pixelColor(block.right() - 3, block.center().y()), image.pixelColor(150, 4)};
        };
        const auto [debugTint, debugBackground] = sample(debug);
        const auto [conflictTint, conflictBackground] = sample(conflict);
        // Rounded corners: the very corner is see-through.
        QCOMPARE(plain.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0).alpha(), 0);
        QVERIFY(debugBackground.alpha() > 150);
        // The tints shift the card's background towards orange and towards yellow.
        QVERIFY(debugTint != debugBackground);
        QVERIFY(conflictTint != conflictBackground);
        QVERIFY2(debugTint.red() >= debugTint.blue(), qPrintable(debugTint.name()));
        QVERIFY2(conflictTint.green() > debugTint.green() || conflictTint.red() >= debugTint.red(),
                 qPrintable(conflictTint.name() + " " + debugTint.name()));
    }

    void copyTakesTheWholeAnswerAndCloses_data()
    {
        QTest::addColumn<QString>("debug");
        QTest::addColumn<QString>("copied");
        const QString longAnswer = QStringList(QList<QString>(30, QStringLiteral("line of a long answer"))).join('\n');
        QTest::newRow("answer alone") << "" << longAnswer;
        QTest::newRow("with debug") << "ctx: rewrite" << longAnswer + "\n---\nDebug:\nctx: rewrite";
    }
    void copyTakesTheWholeAnswerAndCloses()
    {
        QFETCH(QString, debug);
        QFETCH(QString, copied);
        const QString answer = QStringList(QList<QString>(30, QStringLiteral("line of a long answer"))).join('\n');
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid id = cards.show(skill(), "say", answer, debug);
        FloatingResultCardView* view = viewOf(cards.cardWindow(id));
        QVERIFY(view);
        QVERIFY(view->shownResult().count('\n') <= 5);  // cut at 6 lines on the card
        QVERIFY(view->shownResult().endsWith(QStringLiteral("…")));
        QTest::mouseClick(view->copyButton(), Qt::LeftButton);
        QCOMPARE(pasteboardText(m_pasteboard), copied);
        QCOMPARE(cards.cardCount(), 0);
    }

    void closeControlsCloseTheirCard()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid a = cards.show(skill(), "", "a", "");
        const QUuid b = cards.show(skill(), "", "b", "");
        QTest::mouseClick(viewOf(cards.cardWindow(a))->headerCloseButton(), Qt::LeftButton);
        QCOMPARE(cards.cardIds(), QList<QUuid>{b});
        QTest::mouseClick(viewOf(cards.cardWindow(b))->closeButton(), Qt::LeftButton);
        QCOMPARE(cards.cardCount(), 0);
    }

    void textsAreNeverMarkup()
    {
        FloatingResultCardView view(ColorSchemeSetting::shared(), "<i>x</i>", "<b>Name</b>", "<a href='x'>said</a>",
                                    "<img src=x>&amp;", "<b>d</b>", [] {}, {});
        const auto labels = view.findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* label : labels) {
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        QVERIFY(texts.contains("<b>Name</b>"));
        QVERIFY(texts.contains("<img src=x>&amp;"));
    }

    void escClosesTheNewestCardAndIsConsumed()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid a = cards.show(skill(), "", "a", "");
        const QUuid b = cards.show(skill(), "", "b", "");
        QLineEdit field;
        field.show();
        QTest::keyClick(&field, Qt::Key_Escape);
        QCOMPARE(cards.cardIds(), QList<QUuid>{a});
        QTest::keyClick(&field, Qt::Key_A);
        QCOMPARE(field.text(), QStringLiteral("a"));  // other keys pass on
        QCOMPARE(cards.cardCount(), 1);
        Q_UNUSED(b);
        cards.dismissAll();
        // No card left: ESC is the application's again.
        QSignalSpy changed(&cards, &FloatingResultCardController::cardsChanged);
        QTest::keyClick(&field, Qt::Key_Escape);
        QCOMPARE(changed.size(), 0);
    }

    // A controller destroyed with cards open (the composition root at quit) takes their windows
    // and ESC watches with it, without help from the application object.
    void destroyedWithCardsOpenLeavesNothing()
    {
        QPointer<QWidget> kept, answer;
        {
            FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
            kept = cards.cardWindow(cards.showKept(L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(), "w"));
            answer = cards.cardWindow(cards.show(skill(), "", "a", ""));
            QVERIFY(kept && answer);
        }
        QVERIFY(!kept);
        QVERIFY(!answer);
        // ESC reaches the application's own windows again.
        struct Field : QLineEdit {
            int escapes = 0;
            void keyPressEvent(QKeyEvent* event) override
            {
                escapes += event->key() == Qt::Key_Escape;
                QLineEdit::keyPressEvent(event);
            }
        } field;
        field.show();
        QTest::keyClick(&field, Qt::Key_Escape);
        QCOMPARE(field.escapes, 1);
    }

    void closesAfterTenSecondsOnce()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid a = cards.show(skill(), "", "a", "");
        const QUuid b = cards.show(skill(), "", "b", "");
        auto timers = cards.findChildren<QTimer*>();
        QCOMPARE(timers.size(), 2);
        for (QTimer* t : timers) {
            QVERIFY(t->isActive());
            QCOMPARE(t->interval(), FloatingResultCardController::kAutoCloseMs);
        }
        // The user closes b early: its timer is stopped and never closes anything.
        cards.dismissCard(b);
        QSignalSpy changed(&cards, &FloatingResultCardController::cardsChanged);
        for (QTimer* t : cards.findChildren<QTimer*>()) {
            if (t->isActive())
                t->start(0);  // a's timer: fire now instead of in ten seconds
        }
        QTRY_COMPARE(cards.cardCount(), 0);
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);
        Q_UNUSED(a);
    }

    // A card that keeps words the user would otherwise lose does not close on a timer; Copy
    // takes exactly those words.
    void keptCardStaysUntilCopied()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid id =
            cards.showKept(L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(), QStringLiteral("the words"));
        QVERIFY(cards.findChildren<QTimer*>().isEmpty());
        FloatingResultCardView* view = viewOf(cards.cardWindow(id));
        QVERIFY(view);
        QVERIFY(view->showsSpeechRow());  // why the words are here
        QTest::mouseClick(view->copyButton(), Qt::LeftButton);
        QCOMPARE(pasteboardText(m_pasteboard), QStringLiteral("the words"));
        QCOMPARE(cards.cardCount(), 0);
    }

    void keptCardTextsAreSpacedAlikeInBothLanguages_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("not typed") << "not-typed";
        QTest::newRow("dictation failed") << "failed";
    }
    // The reason and the text under it are as far apart on a Chinese card as on an English one:
    // the distance from the reason's last baseline to the text's first, where the label draws
    // them, is the same, though the CJK font's lines are taller than the Latin font's. The card
    // is as tall as its rows at its width.
    void keptCardTextsAreSpacedAlikeInBothLanguages()
    {
        QFETCH(QString, card);
        // A line's baseline in the card, as a label lays out its text at its width.
        const auto baseline = [](const QLabel* label, bool first) {
            const QStringList paragraphs = label->text().split(u'\n');
            qreal y = label->geometry().top() + label->contentsRect().top();
            qreal last = y;
            for (int p = 0; p < paragraphs.size(); ++p) {
                QTextLayout layout(paragraphs.at(p), label->font());
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(label->contentsRect().width());
                    last = y + line.ascent();
                    if (first && p == 0)
                        return last;
                    y += line.height();
                }
                layout.endLayout();
            }
            return last;
        };
        QMap<AppLanguage, qreal> distances;
        for (AppLanguage language : {AppLanguage::english, AppLanguage::chinese}) {
            m_env->localization().setCurrentLanguage(language);
            const bool zh = language == AppLanguage::chinese;
            const bool notTyped = card == "not-typed";
            const QString reason = notTyped ? L::FloatingCard::notTypedDesc() : L::FloatingCard::speechInterrupted();
            const QString text = zh ? QStringLiteral("它读取配置文件，逐行解析键值对。")
                                    : QStringLiteral("It reads the settings file and parses each line.");
            FloatingResultCardView view(ColorSchemeSetting::shared(), QStringLiteral("⚠️"),
                                        notTyped ? L::FloatingCard::notTyped() : L::FloatingCard::dictationFailed(),
                                        reason, text, QString(), [] {}, {});
            QCOMPARE(view.sizeHint(),
                     QSize(FloatingResultCardView::kWidth, view.heightForWidth(FloatingResultCardView::kWidth)));
            view.resize(view.sizeHint());
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            for (QLabel* label : {view.speechLabel(), view.resultLabel()})
                QCOMPARE(label->height(), label->heightForWidth(label->width()));
            distances[language] = baseline(view.resultLabel(), true) - baseline(view.speechLabel(), false);
        }
        QVERIFY2(qAbs(distances[AppLanguage::chinese] - distances[AppLanguage::english]) <= 1.0,
                 qPrintable(QStringLiteral("Chinese %1, English %2")
                                .arg(distances[AppLanguage::chinese])
                                .arg(distances[AppLanguage::english])));
    }

    // The "Not typed" card's explanation over a dark desktop, in both looks: 4.5:1 against the
    // see-through card as it lies there.
    void keptTextExplanationReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void keptTextExplanationReads()
    {
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        if (dark) {
            QPalette p = before;
            p.setColor(QPalette::Window, QColor(29, 32, 35));
            QApplication::setPalette(p);
        }
        const auto luminance = [](const QColor& c) {
            const auto f = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
        };
        const auto ratio = [&](const QColor& a, const QColor& b) {
            const qreal la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        qreal best = 1;
        {
            FloatingResultCardView card(ColorSchemeSetting::shared(), QStringLiteral("⚠️"),
                                        L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(),
                                        QStringLiteral("kept words"), QString(), [] {}, {});
            card.resize(card.sizeHint());
            QImage img(card.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::black);
            card.render(&img);
            const QRect label = card.speechLabel()->geometry();
            const QColor behind(img.pixel(label.left() - 3, label.center().y()));
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    best = std::max(best, ratio(QColor(img.pixel(x, y)), behind));
        }
        QApplication::setPalette(before);
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    }

    // Copy and Close read at 4.5:1 and the close symbol at 3:1 on the see-through card, the light
    // one over a black desktop and the dark one over a white desktop (where each is weakest).
    void cardFollowsALookSwitchWhileOpen_data()
    {
        QTest::addColumn<bool>("fromDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }
    // A card open while the desktop switches its look: its face and every text and symbol on it
    // take the new look, so the texts read on the face as on a card opened after the switch.
    void cardFollowsALookSwitchWhileOpen()
    {
        QFETCH(bool, fromDark);
        using P = ColorSchemeSetting::Preference;
        SwitchableScheme scheme(fromDark ? P::preferDark : P::preferLight);
        FloatingResultCardView card(
            scheme, "💡", QStringLiteral("Explain"), QStringLiteral("what is this"), QStringLiteral("An answer."),
            QString(), [] {}, [] {});
        card.resize(card.sizeHint());
        const auto faceLightness = [&card] {
            QImage img(card.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(QColor(128, 128, 128));
            card.render(&img);
            return QColor(img.pixel(4, card.height() / 2)).lightnessF();
        };
        const bool darkFaceBefore = faceLightness() < 0.5;
        QCOMPARE(darkFaceBefore, fromDark);
        scheme.switchTo(fromDark ? P::preferLight : P::preferDark);
        QCOMPARE(faceLightness() < 0.5, !fromDark);
        const qreal result = inkAgainstFace(&card, card.resultLabel());
        const qreal speech = inkAgainstFace(&card, card.speechLabel());
        const qreal copy = inkAgainstFace(&card, card.copyButton());
        const qreal cross = inkAgainstFace(&card, card.headerCloseButton());
        QVERIFY2(result >= 4.5, qPrintable(QString::number(result)));
        QVERIFY2(speech >= 4.5, qPrintable(QString::number(speech)));
        QVERIFY2(copy >= 4.5, qPrintable(QString::number(copy)));
        QVERIFY2(cross >= 3.0, qPrintable(QString::number(cross)));
    }

    // A notice has nothing to copy: Close only.
    void noticeHasNoCopy()
    {
        FloatingResultCardController cards(ColorSchemeSetting::shared(), CompositorMonitor::shared(), m_pasteboard);
        const QUuid id = cards.showNotice(L::FloatingCard::clipboardPartlyKept(), QStringLiteral("Gone: image."));
        FloatingResultCardView* view = viewOf(cards.cardWindow(id));
        QVERIFY(view);
        QVERIFY(!view->copyButton());
        QVERIFY(view->closeButton());
        QCOMPARE(view->shownResult(), QStringLiteral("Gone: image."));
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            QVERIFY2(b->text() != L::FloatingCard::copy(), qPrintable(b->text()));
    }

    void cardActionsRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light card over black") << false;
        QTest::newRow("dark card over white") << true;
    }
    void cardActionsRead()
    {
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        if (dark) {
            QPalette p = before;
            p.setColor(QPalette::Window, QColor(29, 32, 35));
            QApplication::setPalette(p);
        }
        const auto luminance = [](const QColor& c) {
            const auto f = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
        };
        const auto ratio = [&](const QColor& a, const QColor& b) {
            const qreal la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        FloatingResultCardView card(ColorSchemeSetting::shared(), "💡", QStringLiteral("Explain"),
                                    QStringLiteral("what is this"), QStringLiteral("An answer."), QString(), [] {}, {});
        card.resize(card.sizeHint());
        QImage img(card.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(dark ? Qt::white : Qt::black);
        card.render(&img);
        const auto best = [&](QWidget* w) {
            const QRect r(w->mapTo(&card, QPoint(0, 0)), w->size());
            const QColor behind(img.pixel(r.left() - 2, r.center().y()));
            qreal found = 1;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    found = std::max(found, ratio(QColor(img.pixel(x, y)), behind));
            return found;
        };
        const qreal copy = best(card.copyButton());
        const qreal close = best(card.closeButton());
        const qreal cross = best(card.headerCloseButton());
        QLabel* speechRow = nullptr;
        for (QLabel* label : card.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("what is this"))
                speechRow = label;
        QVERIFY(speechRow);
        const qreal speech = best(speechRow);
        QApplication::setPalette(before);
        QVERIFY2(speech >= 4.5, qPrintable(QString::number(speech)));
        QVERIFY2(copy >= 4.5, qPrintable(QString::number(copy)));
        QVERIFY2(close >= 4.5, qPrintable(QString::number(close)));
        QVERIFY2(cross >= 3.0, qPrintable(QString::number(cross)));
    }

    // Pictures for a person to look at: ORLUNE_SHOT_DIR=folder.
    void pictures()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the cards' pictures");
        QDir().mkpath(dir);
        const std::pair<AppLanguage, QString> languages[] = {{AppLanguage::english, "en"},
                                                             {AppLanguage::chinese, "zh"}};
        const QPalette light = QApplication::palette();
        auto restore = qScopeGuard([light] { QApplication::setPalette(light); });
        for (const bool dark : {false, true})
            for (const auto& [language, lang] : languages) {
                // With no desktop preference the card follows the palette's window colour.
                QPalette palette = light;
                if (dark)
                    palette.setColor(QPalette::Window, QColor(29, 32, 35));
                QApplication::setPalette(palette);
                const QColor desktop = dark ? QColor(48, 50, 54) : QColor(236, 236, 236);
                const QString tag = lang + (dark ? "-dark" : "-light");
                m_env->localization().setCurrentLanguage(language);
                const bool zh = language == AppLanguage::chinese;
                const QString speech =
                    zh ? QStringLiteral("这段代码是做什么的") : QStringLiteral("what does this code do");
                const QString answer =
                    zh ? QStringLiteral("它读取配置文件，逐行解析键值对，遇到格式错误时报告行号并跳过该行。")
                       : QStringLiteral(
                             "It reads the settings file, parses each line as a key and a "
                             "value, and reports the line number of any malformed line.");
                const std::pair<QString, QString> debugs[] = {
                    {"plain", ""}, {"debug", "role: text\nvalue: 42"}, {"conflict", "AXError -25212"}};
                for (const auto& [name, debug] : debugs) {
                    FloatingResultCardView card(ColorSchemeSetting::shared(), "💡",
                                                zh ? QStringLiteral("解释") : QStringLiteral("Explain"), speech, answer,
                                                debug, [] {}, {});
                    card.resize(card.sizeHint());
                    const QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
                    QImage shot(image.size() + QSize(40, 40), QImage::Format_ARGB32);
                    shot.fill(desktop);
                    QPainter(&shot).drawImage(20, 20, image);
                    QVERIFY(shot.save(dir + QStringLiteral("/card-%1-%2.png").arg(tag, name)));
                }
                const std::tuple<QString, QString, QString, QString> kept[] = {
                    {"not-typed", L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(), answer},
                    {"not-fetched", L::FloatingCard::notTyped(), L::FloatingCard::notTypedNotFetchedDesc(), answer},
                    {"elsewhere", L::FloatingCard::notTyped(), L::FloatingCard::notTypedElsewhereDesc(), answer},
                    {"copied", L::FloatingCard::notTyped(), L::FloatingCard::notTypedCopiedDesc(), answer},
                    {"keyboard", L::FloatingCard::notTyped(), L::FloatingCard::notTypedKeyboardDesc(), answer},
                    {"failed", L::FloatingCard::dictationFailed(), L::FloatingCard::speechInterrupted(), speech},
                    {"no-model", L::FloatingCard::dictationFailed(), QString(), L::FloatingCard::speechNoModel()}};
                for (const auto& [name, title, message, text] : kept) {
                    FloatingResultCardView card(ColorSchemeSetting::shared(), QStringLiteral("⚠️"), title, message,
                                                text, QString(), [] {}, {});
                    card.resize(card.sizeHint());
                    const QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
                    QImage shot(image.size() + QSize(40, 40), QImage::Format_ARGB32);
                    shot.fill(desktop);
                    QPainter(&shot).drawImage(20, 20, image);
                    QVERIFY(shot.save(dir + QStringLiteral("/card-%1-kept-%2.png").arg(tag, name)));
                }
            }
    }

private:
    std::unique_ptr<TestEnv> m_env;
    FakePasteboard m_pasteboard;
};

QTEST_MAIN(TestResultCards)
#include "tst_resultcards.moc"
