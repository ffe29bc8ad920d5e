#include "TestEnv.h"

#include "settings/LocalizationManager.h"
#include "core/UserDefaults.h"
#include "strings/L.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/DashboardState.h"
#include "ui/dashboard/NavItem.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/records/PieChartView.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using DS::Appearance;
using DS::Color;

namespace {
// The colour that fills most of an image (ignores transparent pixels).
QColor dominantColor(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Unpremultiplying an edge pixel may round a component by one: compare coarsely.
            if (qAlpha(px) > 128)
                ++counts[qRgb(qRed(px) & 0xF0, qGreen(px) & 0xF0, qBlue(px) & 0xF0)];
        }
    QRgb best = 0;
    int n = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > n) {
            n = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The widget drawn over transparency (without its window background).
QImage renderOver(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Every visible pixel is the tint (give or take the rounding of its edge).
bool onlyTint(const QImage& image, const QColor& tint)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 64 && (qAbs(c.red() - tint.red()) > 48 || qAbs(c.green() - tint.green()) > 48 ||
                                   qAbs(c.blue() - tint.blue()) > 48))
                return false;
        }
    return true;
}

int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}
}  // namespace

class TestDashboardComponents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { DS::setAppearanceOverride(std::nullopt); }

    // The shared search field: its clear button is named for what it does in both languages,
    // shows only while there is text, and empties the field.
    void searchFieldClearButton_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("english") << AppLanguage::english << QStringLiteral("Clear search");
        QTest::newRow("chinese") << AppLanguage::chinese << QStringLiteral("清除搜索");
    }
    void searchFieldClearButton()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, name);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        SearchField field(QStringLiteral("Search notes..."));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QCOMPARE(field.clearButton()->accessibleName(), name);
        QCOMPARE(field.clearButton()->toolTip(), name);
        QVERIFY(!field.clearButton()->isVisible());
        QSignalSpy edited(&field, &SearchField::textEdited);
        QTest::keyClicks(field.lineEdit(), "milk");
        QCOMPARE(edited.count(), 4);
        QVERIFY(field.clearButton()->isVisible());
        QSignalSpy cleared(&field, &SearchField::cleared);
        QTest::mouseClick(field.clearButton(), Qt::LeftButton);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(field.text(), QString());
        QVERIFY(!field.clearButton()->isVisible());
        QCOMPARE(field.lineEdit()->palette().color(QPalette::PlaceholderText), DS::Colors::placeholder());
    }

    // What the widgets really paint, grabbed, against what lies behind them: text at 4.5:1,
    // symbols and controls at 3:1 (WCAG), in both looks. `area` is where the ink is looked for;
    // the ink is the pixel of the area that differs most from the background.
    void readableInBothLooks_data()
    {
        QTest::addColumn<Appearance>("look");
        QTest::addColumn<QString>("what");
        QTest::addColumn<qreal>("minimum");
        for (Appearance look : {Appearance::light, Appearance::dark}) {
            const char* name = look == Appearance::light ? "light" : "dark";
            for (const char* what : {"largest slice", "every slice", "legend dot", "off switch", "search placeholder",
                                     "warning text", "permission icon"}) {
                const QString w = QString::fromLatin1(what);
                const qreal minimum = w.endsWith(u"placeholder") || w.endsWith(u"text") ? 4.5 : 3.0;
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(name, w))) << look << w << minimum;
            }
        }
    }

    void readableInBothLooks()
    {
        QFETCH(Appearance, look);
        QFETCH(QString, what);
        QFETCH(qreal, minimum);
        DS::setAppearanceOverride(look);
        // The card (or page) the widget lies on, painted behind its grab.
        const auto onCard = [](QWidget& w, const QColor& card) {
            w.resize(w.sizeHint().expandedTo(w.size()));
            QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(card);
            w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            return img;
        };
        const auto strongest = [](const QImage& img, const QRect& area, const QColor& background) {
            qreal best = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, DS::contrastRatio(QColor(img.pixel(x, y)), background));
            return best;
        };
        QList<QPair<QString, qreal>> measured;
        const QColor card = DS::Colors::bg2();
        if (what.contains(u"slice") || what == u"legend dot") {
            QList<AppUsage> rows;
            for (int i = 0; i < 5; ++i)
                rows << AppUsage{QStringLiteral("app.%1").arg(i), QStringLiteral("App %1").arg(i), 10 - i, 0, 40};
            rows << AppUsage{AppUsage::otherBundleId, QStringLiteral("其他"), 5, 0, 40};
            PieChartView chart(rows, true);
            chart.resize(300, 320);
            const QImage img = onCard(chart, card);
            if (what == u"largest slice") {
                // The first sector starts at twelve o'clock: a point just clockwise of it, mid-ring.
                auto* donut = chart.findChildren<QWidget*>().first();
                const QPoint c = donut->geometry().center();
                const int r = std::min(donut->width(), donut->height()) * 3 / 8;
                measured << qMakePair(what, DS::contrastRatio(QColor(img.pixel(c.x() + r / 4, c.y() - r)), card));
            } else if (what == u"every slice") {
                for (int i = 0; i < rows.size(); ++i)
                    measured << qMakePair(QStringLiteral("slice %1").arg(i), DS::contrastRatio(chart.colorAt(i), card));
            } else {
                QWidget* legendRow = nullptr;
                for (QWidget* child : chart.findChildren<QWidget*>())
                    if (child->accessibleName().startsWith(u"App 0"))
                        legendRow = child;
                QVERIFY(legendRow);
                const QRect dot(legendRow->mapTo(&chart, QPoint(0, 0)), QSize(6, legendRow->height()));
                measured << qMakePair(what, strongest(img, dot, card));
            }
        } else if (what == u"off switch") {
            MinimalSwitch toggle;
            toggle.setChecked(false);
            toggle.resize(toggle.sizeHint());
            const QImage img = onCard(toggle, card);
            measured << qMakePair(what, strongest(img, img.rect(), card));
        } else if (what == u"search placeholder") {
            SearchField field(QStringLiteral("Search notes..."));
            field.resize(240, field.sizeHint().height());
            const QImage img = onCard(field, card);
            measured << qMakePair(what, strongest(img, field.lineEdit()->geometry(), card));
        } else if (what == u"warning text") {
            DS::Label label(QStringLiteral("No product server is configured"), DS::Font::caption, Color::warningText);
            for (const QColor& page : {DS::Colors::bg1(), DS::Colors::bg2()}) {
                const QImage img = onCard(label, page);
                measured << qMakePair(what, strongest(img, img.rect(), page));
            }
        } else if (what == u"permission icon") {
            for (const char* icon : {"hand.raised", "mic"}) {
                MinimalPermissionCard permission(QString::fromLatin1(icon), QStringLiteral("Microphone"),
                                                 QStringLiteral("Record voice"), false, {});
                permission.resize(360, permission.sizeHint().height());
                const QImage img = onCard(permission, card);
                const QRect tile(16, (permission.height() - 32) / 2, 32, 32);
                const QColor behind(img.pixel(tile.topLeft() + QPoint(3, 3)));
                const QRect glyph = tile.adjusted(8, 8, -8, -8);
                measured << qMakePair(QString::fromLatin1(icon), strongest(img, glyph, behind));
                // 16 px as the design asks: ink reaches both halves of the 16-px box, top to bottom.
                int top = glyph.bottom(), bottom = glyph.top();
                for (int y = glyph.top(); y <= glyph.bottom(); ++y)
                    for (int x = glyph.left(); x <= glyph.right(); ++x)
                        if (DS::contrastRatio(QColor(img.pixel(x, y)), behind) >= 1.5) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                QVERIFY2(bottom - top + 1 >= 14,
                         qPrintable(QStringLiteral("%1: %2 px").arg(icon).arg(bottom - top + 1)));
            }
        }
        QVERIFY(!measured.isEmpty());
        for (const auto& [part, ratio] : std::as_const(measured))
            QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1: %2:1").arg(part).arg(ratio, 0, 'f', 2)));
    }

    void colourTokens_data()
    {
        QTest::addColumn<int>("token");
        QTest::addColumn<QColor>("dark");
        QTest::addColumn<QColor>("light");
        QTest::newRow("bg1") << int(Color::bg1) << QColor(29, 34, 37) << QColor(247, 247, 244);
        QTest::newRow("bg2") << int(Color::bg2) << QColor(38, 42, 45) << QColor(241, 240, 237);
        QTest::newRow("highlight") << int(Color::highlight) << QColor(55, 60, 65) << QColor(227, 228, 224);
        QTest::newRow("border") << int(Color::border) << QColor(70, 75, 80) << QColor(206, 205, 201);
        QTest::newRow("text1") << int(Color::text1) << QColor(240, 240, 238) << QColor(38, 37, 30);
        // Readable values in place of the design's (see DS.cpp).
        QTest::newRow("text2") << int(Color::text2) << QColor(194, 199, 204) << QColor(84, 83, 78);
        QTest::newRow("text3") << int(Color::text3) << QColor(163, 168, 173) << QColor(97, 101, 104);
        QTest::newRow("icon") << int(Color::icon) << QColor(140, 145, 150) << QColor(137, 136, 131);
        QTest::newRow("accent = text1") << int(Color::accent) << QColor(240, 240, 238) << QColor(38, 37, 30);
        QColor success(101, 163, 13), warning(217, 119, 6), error(220, 38, 38);
        for (QColor* c : {&success, &warning, &error})
            c->setAlphaF(0.85);
        QTest::newRow("success fixed") << int(Color::statusSuccess) << success << success;
        QTest::newRow("warning fixed") << int(Color::statusWarning) << warning << warning;
        QTest::newRow("error fixed") << int(Color::statusError) << error << error;
    }
    void colourTokens()
    {
        QFETCH(int, token);
        QFETCH(QColor, dark);
        QFETCH(QColor, light);
        QCOMPARE(DS::color(Color(token), Appearance::dark).rgba(), dark.rgba());
        QCOMPARE(DS::color(Color(token), Appearance::light).rgba(), light.rgba());
        // The override switches what the current-appearance accessors give, at once.
        DS::setAppearanceOverride(Appearance::dark);
        QCOMPARE(DS::color(Color(token)).rgba(), dark.rgba());
        DS::setAppearanceOverride(Appearance::light);
        QCOMPARE(DS::color(Color(token)).rgba(), light.rgba());
    }

    void appearanceFollowsThePalette()
    {
        const QPalette original = QApplication::palette();
        QSignalSpy changed(&DS::AppearanceNotifier::shared(), &DS::AppearanceNotifier::changed);
        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(dark);
        QTRY_VERIFY(changed.count() >= 1);
        QCOMPARE(DS::currentAppearance(), Appearance::dark);
        QCOMPARE(DS::Colors::bg1(), QColor(29, 34, 37));
        QPalette light = original;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        QApplication::setPalette(light);
        QCOMPARE(DS::currentAppearance(), Appearance::light);
        QApplication::setPalette(original);
    }

    void labelsAndViewsRedrawOnSwitch()
    {
        DS::setAppearanceOverride(Appearance::light);
        DS::Label label(QStringLiteral("x"), DS::Font::body, Color::text1);
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(38, 37, 30));
        QCOMPARE(label.font().pixelSize(), 13);
        DS::setAppearanceOverride(Appearance::dark);
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(240, 240, 238));

        MinimalDivider divider(false);
        divider.resize(50, 1);
        QCOMPARE(divider.grab().toImage().pixelColor(25, 0), QColor(70, 75, 80));
        DS::setAppearanceOverride(Appearance::light);
        QCOMPARE(divider.grab().toImage().pixelColor(25, 0), QColor(206, 205, 201));
    }

    void typography_data()
    {
        QTest::addColumn<int>("token");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        QTest::newRow("largeTitle") << int(DS::Font::largeTitle) << 24 << int(QFont::Medium);
        QTest::newRow("title") << int(DS::Font::title) << 16 << int(QFont::Medium);
        QTest::newRow("body") << int(DS::Font::body) << 13 << int(QFont::Normal);
        QTest::newRow("caption") << int(DS::Font::caption) << 11 << int(QFont::Normal);
        QTest::newRow("sectionHeader") << int(DS::Font::sectionHeader) << 10 << int(QFont::Medium);
    }
    void typography()
    {
        QFETCH(int, token);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        const QFont f = DS::font(DS::Font(token));
        QCOMPARE(f.pixelSize(), pixels);
        QCOMPARE(int(f.weight()), weight);
    }

    void sectionHeaderUpperCasesOnlyCasedLetters_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("latin") << "skills"
                               << "SKILLS";
        QTest::newRow("digits and cjk") << QString::fromUtf8("技能 2 skills") << QString::fromUtf8("技能 2 SKILLS");
    }
    void sectionHeaderUpperCasesOnlyCasedLetters()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        SectionHeader h(title);
        QCOMPARE(h.text(), shown);
        QCOMPARE(h.palette().color(QPalette::WindowText), DS::Colors::text2());
        QCOMPARE(h.font().letterSpacing(), 1.5);
    }

    void statusDotColours_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("token");
        QTest::newRow("success") << int(StatusDot::Status::success) << int(Color::statusSuccess);
        QTest::newRow("warning") << int(StatusDot::Status::warning) << int(Color::statusWarning);
        QTest::newRow("error") << int(StatusDot::Status::error) << int(Color::statusError);
        QTest::newRow("neutral is text2") << int(StatusDot::Status::neutral) << int(Color::text2);
    }
    void statusDotColours()
    {
        QFETCH(int, status);
        QFETCH(int, token);
        StatusDot dot(StatusDot::Status(status), 10);
        QCOMPARE(dot.size(), QSize(10, 10));
        QCOMPARE(StatusDot::colorFor(StatusDot::Status(status)), DS::color(Color(token)));
        const QImage img = dot.grab().toImage();
        const QColor centre = img.pixelColor(5, 5);
        QCOMPARE(centre.alpha() > 0, true);
    }

    // Every symbol the views name comes from the theme (or our own file) and draws something.
    void everyNamedSymbolDraws()
    {
        QStringList symbols{"chevron.right",
                            "desktopcomputer",
                            "exclamationmark.triangle",
                            "xmark",
                            "person.circle.fill",
                            "creditcard",
                            "chart.bar",
                            "info.circle",
                            "magnifyingglass",
                            "app.badge.checkmark",
                            "face.smiling",
                            "checkmark.circle",
                            "arrow.up.right.square",
                            "keyboard",
                            "checkmark.shield",
                            "lock.shield",
                            "hand.raised",
                            "mic"};
        for (NavItem item : NavItems::allCases())
            symbols << NavItems::icon(item);
        for (const QString& s : symbols) {
            QVERIFY2(!DS::symbolIconName(s).isEmpty(), qPrintable(s));
            const QPixmap pm = DS::symbolPixmap(s, 16, QColor(255, 0, 0));
            QVERIFY2(!pm.isNull(), qPrintable(s));
            const QImage img = pm.toImage();
            QVERIFY2(opaquePixels(img) > 10, qPrintable(s));
            QVERIFY2(onlyTint(img, QColor(255, 0, 0)), qPrintable(s));  // tinted like a template image
        }
        QVERIFY(DS::symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    }

    // Every symbol in the table draws something, tinted like a template image.
    void everySymbolInTheTableDraws()
    {
        const QStringList names = DS::symbolNames();
        QVERIFY(names.size() > 80);
        for (const QString& s : names)
            for (int size : {11, 14, 28}) {
                const QImage img = DS::symbolPixmap(s, size, QColor(0, 0, 255)).toImage();
                QVERIFY2(opaquePixels(img) > size, qPrintable(QStringLiteral("%1 at %2").arg(s).arg(size)));
                QVERIFY2(onlyTint(img, QColor(0, 0, 255)), qPrintable(s));
            }
    }

    // The drawing of each symbol is the one Qt's theme lookup picks for its device pixels, at
    // the edges of the theme's size folders too, at 1x and 2x.
    void symbolsDrawTheThemesChoice()
    {
        const QColor ink(20, 40, 60);
        for (const QString& s : DS::symbolNames())
            for (int size : {1, 11, 16, 17, 22, 23, 24, 32, 33, 48, 49})
                for (qreal dpr : {1.0, 2.0}) {
                    const int device = qRound(size * dpr);
                    QImage expected = DS::symbolIcon(s).pixmap(QSize(device, device), 1.0).toImage();
                    expected = std::move(expected).convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    QPainter p(&expected);
                    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    p.fillRect(expected.rect(), ink);
                    p.end();
                    QVERIFY2(DS::symbolPixmap(s, size, ink, dpr).toImage() == expected,
                             qPrintable(QStringLiteral("%1 at %2 px, %3x").arg(s).arg(size).arg(dpr)));
                }
    }

    // Symbols whose names say different things must not look alike at the sizes rows use.
    void symbolsThatMustDiffer_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        const char* pairs[][2] = {
            {"checkmark.shield", "lock.shield"},
            {"sparkles", "wand.and.stars"},
            {"checkmark.circle", "checkmark"},
            {"checkmark.circle", "checkmark.circle.fill"},
            {"person.circle", "person.circle.fill"},
            {"xmark.circle", "xmark.circle.fill"},
            {"xmark.circle", "xmark"},
            {"exclamationmark.triangle", "text.bubble"},
            {"exclamationmark.triangle", "exclamationmark.triangle.fill"},
            {"exclamationmark.triangle", "app"},
            {"app", "app.badge"},
            {"app", "app.badge.checkmark"},
            {"app.badge", "app.badge.checkmark"},
            {"cpu", "app"},
            {"chevron.right", "arrow.right"},
            {"arrow.right", "arrow.right.circle"},
            {"arrow.clockwise", "arrow.triangle.2.circlepath"},
            {"mic", "waveform.badge.mic"},
            {"plus", "plus.circle"},
            {"circle", "largecircle.fill.circle"},
            {"xmark", "xmark.circle.fill"},
            {"gearshape", "slider.horizontal.3"},
            {"paintbrush", "paintpalette"},
            {"doc.text", "pencil"},
            {"lightbulb", "info.circle"},
            {"info.circle", "text.bubble"},
            {"command", "keyboard"},
            {"waveform", "speaker.wave.2"},
            {"mic", "mic.badge.plus"},
        };
        for (const auto& pair : pairs)
            QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(pair[0], pair[1])))
                << QString(pair[0]) << QString(pair[1]);
    }
    void symbolsThatMustDiffer()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        for (int size : {14, 28}) {
            const QImage ia = DS::symbolPixmap(a, size, Qt::black).toImage();
            const QImage ib = DS::symbolPixmap(b, size, Qt::black).toImage();
            QCOMPARE(ia.size(), ib.size());
            int differing = 0, inked = 0;
            for (int y = 0; y < ia.height(); ++y)
                for (int x = 0; x < ia.width(); ++x) {
                    const int pa = qAlpha(ia.pixel(x, y)), pb = qAlpha(ib.pixel(x, y));
                    inked += pa > 64 || pb > 64;
                    differing += qAbs(pa - pb) > 96;
                }
            // At least a fifth of the inked pixels differ clearly: not the same picture.
            QVERIFY2(differing * 5 >= inked,
                     qPrintable(QStringLiteral("%1 px: %2 of %3 differ").arg(size).arg(differing).arg(inked)));
        }
    }

    // Outlined symbols are outlines; ".fill" ones are solid (share of the image that is ink).
    void outlineAndFilledSymbols_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("filled");
        for (const char* s : {"checkmark.circle", "person.circle", "xmark.circle", "exclamationmark.triangle", "cpu",
                              "app", "checkmark.shield", "lock.shield"})
            QTest::newRow(s) << QString(s) << false;
        for (const char* s :
             {"checkmark.circle.fill", "person.circle.fill", "xmark.circle.fill", "exclamationmark.triangle.fill"})
            QTest::newRow(s) << QString(s) << true;
    }
    void outlineAndFilledSymbols()
    {
        QFETCH(QString, symbol);
        QFETCH(bool, filled);
        const QImage img = DS::symbolPixmap(symbol, 28, Qt::black).toImage();
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ink += qAlpha(img.pixel(x, y)) > 128;
        const double share = double(ink) / (img.width() * img.height());
        if (filled)
            QVERIFY2(share > 0.35, qPrintable(QString::number(share)));
        else
            QVERIFY2(share < 0.3, qPrintable(QString::number(share)));
    }

    // A symbol is drawn once per name, size and colour; the vector file behind it is read once.
    void symbolsAreDrawnOnce()
    {
        const QPixmap first = DS::symbolPixmap(QStringLiteral("lock.shield"), 14, QColor(1, 2, 3));
        const QPixmap again = DS::symbolPixmap(QStringLiteral("lock.shield"), 14, QColor(1, 2, 3));
        QCOMPARE(again.cacheKey(), first.cacheKey());
        QVERIFY(DS::symbolPixmap(QStringLiteral("lock.shield"), 14, QColor(3, 2, 1)).cacheKey() != first.cacheKey());
        QVERIFY(DS::symbolPixmap(QStringLiteral("lock.shield"), 16, QColor(1, 2, 3)).cacheKey() != first.cacheKey());
        const QString path = SVGImageView::resourcePath(QString::fromLatin1(ORLUNELogo::kLogoName));
        QSvgRenderer* renderer = DS::sharedSvgRenderer(path);
        QVERIFY(renderer);
        QCOMPARE(DS::sharedSvgRenderer(path), renderer);
        QVERIFY(!DS::sharedSvgRenderer(QStringLiteral(":/orlune/ui/no-such-file.svg")));

        // Once let go (the dashboard closed), the same symbol is drawn anew, alike.
        const QImage image = first.toImage();
        DS::releaseDrawingCaches();
        const QPixmap redrawn = DS::symbolPixmap(QStringLiteral("lock.shield"), 14, QColor(1, 2, 3));
        QVERIFY(redrawn.cacheKey() != first.cacheKey());
        QCOMPARE(redrawn.toImage(), image);
        QVERIFY(DS::sharedSvgRenderer(path));
        QVERIFY(DS::sharedSvgRenderer(path)->isValid());
    }

    // The image view draws its picture once for a size and colour, not at every paint.
    void svgImageViewDrawsOncePerSizeAndColour()
    {
        DS::setAppearanceOverride(Appearance::light);
        ORLUNELogo logo(Color::text1);
        logo.resize(152, 21);
        (void)logo.grab();
        const qint64 drawn = logo.tintedImage(QSize(101, 21), DS::Colors::text1()).cacheKey();
        (void)logo.grab();
        (void)logo.grab();
        QCOMPARE(logo.tintedImage(QSize(101, 21), DS::Colors::text1()).cacheKey(), drawn);
        DS::setAppearanceOverride(Appearance::dark);
        QVERIFY(logo.tintedImage(QSize(101, 21), DS::Colors::text1()).cacheKey() != drawn);
    }

    // The design's ease-in-out: slow at both ends, half-way at half time; a transition stops its
    // animation once it reaches its target, so nothing runs at rest.
    void transitionEasesAndSettles()
    {
        Transition t(Motion::kSelectionMs, false, nullptr);
        QCOMPARE(t.value(), 0.0);
        QVERIFY(!t.isRunning());
        QSignalSpy settled(&t, &Transition::settled);
        t.setTarget(true);
        QVERIFY(t.isRunning());
        QCOMPARE(t.animation()->duration(), 150);
        t.animation()->setCurrentTime(150 / 4);
        QVERIFY2(t.value() > 0.09 && t.value() < 0.17, qPrintable(QString::number(t.value())));  // 0.129
        t.animation()->setCurrentTime(150 / 2);
        QVERIFY(qAbs(t.value() - 0.5) < 0.01);
        // Turned back mid-way: starts from where it is, not from the end.
        t.setTarget(false);
        QVERIFY(t.isRunning());
        QVERIFY(qAbs(t.value() - 0.5) < 0.01);
        t.animation()->setCurrentTime(150);
        QCOMPARE(t.value(), 0.0);
        QVERIFY(!t.isRunning());
        QCOMPARE(settled.count(), 1);
        t.setTarget(true, false);  // not animated: at once
        QCOMPARE(t.value(), 1.0);
        QVERIFY(!t.isRunning());
        // After a finished run the next one starts where the value is: no jump to the old end.
        t.setTarget(false);
        t.animation()->setCurrentTime(150);
        QSignalSpy values(&t, &Transition::valueChanged);
        t.setTarget(true);
        for (const QList<QVariant>& v : values)
            QCOMPARE(v.at(0).toReal(), 0.0);
        QCOMPARE(t.value(), 0.0);
    }

    void fadeDrawsDirectlyAtRest()
    {
        QWidget w;
        w.resize(40, 20);
        FadeController fade(&w, Motion::kToastMs, false);
        QVERIFY(w.isHidden());
        fade.setShown(true);
        QVERIFY(!w.isHidden());
        fade.transition()->animation()->setCurrentTime(100);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.graphicsEffect());
        QVERIFY(effect);
        QVERIFY(qAbs(effect->opacity() - 0.5) < 0.01);
        fade.transition()->animation()->setCurrentTime(200);
        QVERIFY(!w.graphicsEffect());  // fully shown: no effect left in the paint path
        fade.setShown(false);
        fade.transition()->animation()->setCurrentTime(200);
        QVERIFY(w.isHidden());
        QVERIFY(!w.graphicsEffect());
    }

    // The one spinner: its spokes turn while it is on screen, and its timer stops when hidden.
    void spinnerTurnsOnlyWhileShown_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("diameter");
        QTest::newRow("mini at 0.7") << int(Spinner::ControlSize::mini) << 0.7 << 7;
        QTest::newRow("small at 0.7") << int(Spinner::ControlSize::small) << 0.7 << 11;
        QTest::newRow("small") << int(Spinner::ControlSize::small) << 1.0 << 16;
        QTest::newRow("large") << int(Spinner::ControlSize::large) << 1.0 << 32;
    }
    void spinnerTurnsOnlyWhileShown()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QFETCH(int, diameter);
        QWidget window;
        auto* spinner = new Spinner(Spinner::ControlSize(size), scale, &window);
        QCOMPARE(spinner->size(), QSize(diameter, diameter));
        QVERIFY(!spinner->isTurning());
        window.show();
        QVERIFY(spinner->isTurning());
        const QImage a = renderOver(*spinner);
        spinner->advance();
        QCOMPARE(spinner->headSpoke(), 1);
        const QImage b = renderOver(*spinner);
        QVERIFY(opaquePixels(a) > diameter);
        QVERIFY(a != b);
        window.hide();
        QVERIFY(!spinner->isTurning());
        window.show();
        spinner->hide();
        QVERIFY(!spinner->isTurning());
    }

    void busyButtonShowsTheSpinnerInItsSymbolsPlace()
    {
        QWidget window;
        DSButton button(QStringLiteral("Re-Profile"), DSButton::Style::pill, &window);
        button.setSymbol(QStringLiteral("brain"), 11, Color::text2);
        window.show();
        QVERIFY(!button.spinner());
        button.setBusy(true);
        QVERIFY(button.spinner());
        QVERIFY(button.spinner()->isTurning());
        QCOMPARE(button.spinner()->width(), 7);
        button.setBusy(false);
        QVERIFY(!button.spinner());
    }

    // A sheet of every symbol at the sizes the pages use, light and dark, for a person to look
    // at: ORLUNE_SHOT_DIR=folder.
    void symbolSheetPictures()
    {
        const QString dir = qEnvironmentVariable("ORLUNE_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOT_DIR to write the symbol sheet");
        const QStringList names = DS::symbolNames();
        const int sizes[] = {11, 14, 28};
        constexpr int kColumns = 4, kCellW = 250, kCellH = 36;
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            DS::setAppearanceOverride(a);
            const int rows = (int(names.size()) + kColumns - 1) / kColumns;
            QImage sheet(kColumns * kCellW, rows * kCellH, QImage::Format_ARGB32_Premultiplied);
            sheet.fill(DS::Colors::bg1());
            QPainter p(&sheet);
            p.setFont(DS::systemFont(10));
            for (int i = 0; i < names.size(); ++i) {
                const QPoint cell((i % kColumns) * kCellW, (i / kColumns) * kCellH);
                int x = cell.x() + 4;
                for (int size : sizes) {
                    p.drawPixmap(x, cell.y() + (kCellH - size) / 2,
                                 DS::symbolPixmap(names[i], size, DS::Colors::icon()));
                    x += size + 6;
                }
                p.setPen(DS::Colors::text2());
                p.drawText(QRect(x, cell.y(), kCellW - (x - cell.x()), kCellH), Qt::AlignVCenter, names[i]);
            }
            p.end();
            QVERIFY(sheet.save(QDir(dir).filePath(a == Appearance::light ? "symbols-light.png" : "symbols-dark.png")));
        }
    }

    void svgImageViewReadsOnlyOwnResources()
    {
        ORLUNELogo logo(Color::text1);
        QVERIFY(logo.hasImage());
        logo.resize(152, 21);
        DS::setAppearanceOverride(Appearance::light);
        QImage img = renderOver(logo);
        QVERIFY(opaquePixels(img) > 100);
        QCOMPARE(dominantColor(img), QColor(38 & 0xF0, 37 & 0xF0, 30 & 0xF0));

        // A file of the name under the current folder (where the old lookup went) is never read.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Sources/Resources"));
        QFile f(dir.path() + "/Sources/Resources/planted.svg");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>");
        f.close();
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        SVGImageView planted(QStringLiteral("planted"), Color::text1);
        planted.resize(20, 20);
        QVERIFY(!planted.hasImage());
        QCOMPARE(opaquePixels(renderOver(planted)), 0);
        QDir::setCurrent(cwd);
    }

    void settingsCardAndRows()
    {
        DS::setAppearanceOverride(Appearance::light);
        MinimalSettingsSection empty(QStringLiteral("Empty"), QStringLiteral("gearshape"));
        QVERIFY(empty.findChild<QLabel*>("sectionTitle"));
        QCOMPARE(empty.findChild<QLabel*>("sectionTitle")->text(), QString("Empty"));  // not upper-cased

        QWidget host;
        auto* v = new QVBoxLayout(&host);
        auto* section = new MinimalSettingsSection(QStringLiteral("General"), QStringLiteral("gearshape"));
        auto* toggle =
            new MinimalToggleRow(QStringLiteral("Sound"), QString(), QStringLiteral("speaker.wave.2"), false);
        int navigations = 0;
        auto* nav = new MinimalNavigationRow(QStringLiteral("Open"), QStringLiteral("sub"), QStringLiteral("folder"),
                                             [&navigations]() { ++navigations; });
        section->addRow(toggle);
        section->addRow(nav);
        v->addWidget(section);
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // Rows touch (no gap the section adds).
        QCOMPARE(toggle->geometry().bottom() + 1, nav->geometry().top());
        // An empty subtitle still takes its line: the row is as tall as one with a subtitle.
        QCOMPARE(toggle->height(), nav->height());

        QSignalSpy flips(toggle, &MinimalToggleRow::toggled);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() / 2, toggle->height() / 2));
        QCOMPARE(flips.count(), 0);  // the middle of a toggle row does nothing
        QTest::mouseClick(toggle->toggle(), Qt::LeftButton);
        QCOMPARE(flips.count(), 1);
        QCOMPARE(flips.first().first().toBool(), true);
        QCOMPARE(toggle->toggle()->accessibleName(), QString("Sound"));
        toggle->setOn(false);  // the owner's value shows without a new signal
        QVERIFY(!toggle->isOn());
        QCOMPARE(flips.count(), 1);
        // A screen reader's toggle action counts like a click.
        QAccessibleInterface* switchA11y = QAccessible::queryAccessibleInterface(toggle->toggle());
        QVERIFY(switchA11y && switchA11y->actionInterface());
        switchA11y->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(flips.count(), 2);
        QCOMPARE(flips.last().first().toBool(), true);

        QTest::mouseClick(nav, Qt::LeftButton, {}, QPoint(nav->width() / 2, nav->height() / 2));
        QCOMPARE(navigations, 1);
        QCOMPARE(nav->text(), QString("Open"));

        // The card: bg2 inside, a border-coloured outline at the edge.
        const QImage card = section->card()->grab().toImage();
        QCOMPARE(card.pixelColor(card.width() / 2, 0), QColor(206, 205, 201));
        QCOMPARE(card.pixelColor(card.width() / 2, 3), QColor(241, 240, 237));
    }

    // A row that is a button paints its title and subtitle in their own tokens, in the dark
    // appearance too, where the palette's button text is not the text colour.
    void navigationRowTextInDark()
    {
        DS::setAppearanceOverride(Appearance::dark);
        MinimalNavigationRow row(QStringLiteral("Obsidian"), QStringLiteral("Per Day"), QStringLiteral("gearshape"),
                                 nullptr);
        row.resize(400, row.sizeHint().height());
        row.setAutoFillBackground(true);
        QPalette pal = row.palette();
        pal.setColor(QPalette::Window, DS::Colors::bg2());
        row.setPalette(pal);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const QImage shot = row.grab().toImage();
        for (const auto& [name, token] :
             {std::pair{"rowTitle", Color::text1}, std::pair{"rowSubtitle", Color::text2}}) {
            auto* label = row.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            QCOMPARE(label->palette().color(label->foregroundRole()), DS::color(token, Appearance::dark));
            // Its brightest pixel is the token's, far lighter than the dark background.
            const QRect area(label->mapTo(&row, QPoint(0, 0)), label->size());
            int lightest = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    lightest = qMax(lightest, shot.pixelColor(x, y).lightness());
            QVERIFY2(lightest > DS::color(token, Appearance::dark).lightness() - 40, name);
        }
        DS::setAppearanceOverride(Appearance::light);
    }

    void dashboardStatePhase_data()
    {
        QTest::addColumn<QVariant>("complete");
        QTest::addColumn<QVariant>("legacy");
        QTest::addColumn<QVariant>("step");
        QTest::addColumn<int>("expected");  // -1 normal, else the step
        QTest::addColumn<bool>("migrated");
        const QVariant none;
        QTest::newRow("complete") << QVariant(true) << none << none << -1 << true;
        QTest::newRow("legacy flag migrates") << QVariant(false) << QVariant(true) << none << -1 << true;
        QTest::newRow("nothing: auth") << none << none << none << 0 << false;
        QTest::newRow("step 1") << none << none << QVariant(1) << 1 << false;
        QTest::newRow("step 2") << none << none << QVariant(2) << 2 << false;
        QTest::newRow("step 7: auth") << none << none << QVariant(7) << 0 << false;
    }
    void dashboardStatePhase()
    {
        QFETCH(QVariant, complete);
        QFETCH(QVariant, legacy);
        QFETCH(QVariant, step);
        QFETCH(int, expected);
        QFETCH(bool, migrated);
        TestEnv env;
        if (complete.isValid())
            env.defaults().set(DashboardState::kOnboardingCompleteKey, complete);
        if (legacy.isValid())
            env.defaults().set(DashboardState::kHasCompletedOnboardingKey, legacy);
        if (step.isValid())
            env.defaults().set(DashboardState::kCurrentOnboardingStepKey, qlonglong(step.toInt()));
        DashboardState state(env.defaults());
        if (expected < 0)
            QVERIFY(state.phase().isNormal());
        else
            QCOMPARE(state.phase(), DashboardPhase::onboarding(OnboardingStep(expected)));
        QCOMPARE(env.defaults().boolForKey(DashboardState::kOnboardingCompleteKey), migrated);
        QCOMPARE(state.selectedNavItem(), NavItem::account);
        QVERIFY(!state.isDebugModeEnabled());
    }

    void dashboardStateNotifiesOnlyOnChange()
    {
        TestEnv env;
        DashboardState state(env.defaults());
        QSignalSpy selected(&state, &DashboardState::selectedNavItemChanged);
        QSignalSpy debug(&state, &DashboardState::isDebugModeEnabledChanged);
        state.setSelectedNavItem(NavItem::account);
        state.setDebugModeEnabled(false);
        QCOMPARE(selected.count() + debug.count(), 0);
        state.setSelectedNavItem(NavItem::library);
        state.setDebugModeEnabled(true);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(debug.count(), 1);
    }

    void navItems()
    {
        TestEnv env;
        QCOMPARE(NavItems::allCases().size(), 10);
        for (NavItem item : NavItems::allCases())
            QCOMPARE(NavItems::fromRawValue(NavItems::rawValue(item)), std::optional<NavItem>(item));
        QCOMPARE(NavItems::rawValue(NavItem::memoSync), QString("memoSync"));
        QVERIFY(!NavItems::fromRawValue("Account"));
        QVERIFY(!NavItems::fromRawValue(""));

        const auto normal = NavItems::visibleGroups(false);
        QCOMPARE(normal.size(), 3);
        QCOMPARE(normal[0].size(), 3);
        QCOMPARE(normal[1].size(), 4);
        QCOMPARE(normal[2], (QList<NavItem>{NavItem::aiPolish, NavItem::preferences}));
        QCOMPARE(NavItems::visibleGroups(true)[2],
                 (QList<NavItem>{NavItem::aiPolish, NavItem::debugData, NavItem::preferences}));

        // Titles follow the interface language at each read; the debug page's is fixed.
        env.localization().setCurrentLanguage(AppLanguage::english);
        const QString english = NavItems::title(NavItem::account);
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QVERIFY(NavItems::title(NavItem::account) != english);
        QCOMPARE(NavItems::title(NavItem::account), L::Nav::account());
        QCOMPARE(NavItems::title(NavItem::memoSync), L::MemoSync::title());
        QCOMPARE(NavItems::title(NavItem::debugData), QString("Debug Data"));
    }

    void pageSlotFactories()
    {
        TestEnv env;
        DashboardState state(env.defaults());
        DashboardPageContext ctx{state};
        DashboardPages pages;
        std::unique_ptr<QWidget> fallback(pages.build(NavItem::library, ctx));
        auto* plain = qobject_cast<NotBuiltYetPage*>(fallback.get());
        QVERIFY(plain);
        QCOMPARE(plain->item(), NavItem::library);

        int built = 0;
        pages.setFactory(NavItem::library, [&built](DashboardPageContext& c) {
            ++built;
            auto* w = new QWidget;
            w->setObjectName(c.state.isDebugModeEnabled() ? "debug" : "page");
            return w;
        });
        std::unique_ptr<QWidget> page(pages.build(NavItem::library, ctx));
        QCOMPARE(page->objectName(), QString("page"));
        QCOMPARE(built, 1);
        pages.setFactory(NavItem::overview, [](DashboardPageContext&) { return static_cast<QWidget*>(nullptr); });
        std::unique_ptr<QWidget> none(pages.build(NavItem::overview, ctx));
        QVERIFY(qobject_cast<NotBuiltYetPage*>(none.get()));
    }
};

QTEST_MAIN(TestDashboardComponents)
#include "tst_dashboard_components.moc"
