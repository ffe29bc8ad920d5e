#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSvgRenderer;
class QWidget;

// The design tokens of the dashboard, its pages, sheets and popovers, the onboarding window and
// the floating result cards: twelve colours and five fonts, nothing else (no spacing or radius
// tokens: each view states its own literal insets, 4-px corners and 1-px borders).
//
// How a page uses it:
//   - Read a colour when drawing: `painter.fillRect(r, DS::Colors::bg2())`. Adaptive colours are
//     resolved at the moment of the call from the current appearance, so read them in
//     paintEvent() (or in a DS::onAppearanceChange callback), never cache them in a member.
//   - Text: `new DS::Label(text, DS::Font::body, DS::Color::text1, parent)` keeps its colour
//     right across light/dark switches; for other widgets use DS::onAppearanceChange(widget, fn),
//     which runs fn now and again on every switch, for as long as the widget lives.
//   - Fonts: DS::Typography::body() etc.; sizes are pixel sizes (the design's points).
//   - Symbols: DS::symbolPixmap("gearshape.fill", 14, DS::Colors::icon()) gives the freedesktop
//     icon behind a system symbol name (table in components/Symbols.cpp), tinted like a template
//     image; DS::symbolLabel() is a QLabel showing one that follows the appearance.
//
// Appearance: dark when the application palette's window colour is dark (or the test override
// says so). The status colours never change.
namespace DS {

enum class Appearance { light, dark };

// The appearance in force: the override when set, else read from the application palette.
Appearance currentAppearance();
bool isDark();
// Tests and screenshots: force an appearance (nullopt: follow the palette again). Notifies.
void setAppearanceOverride(std::optional<Appearance> appearance);

enum class Color {
    bg1,
    bg2,
    highlight,
    border,
    text1,
    text2,
    text3,
    icon,
    statusSuccess,
    statusWarning,
    statusError,
    accent
};
enum class Font { largeTitle, title, body, caption, sectionHeader };

QColor color(Color token, Appearance appearance);
QColor color(Color token);  // in the current appearance
QFont font(Font token);

namespace Colors {
inline QColor bg1()
{
    return color(Color::bg1);
}
inline QColor bg2()
{
    return color(Color::bg2);
}
inline QColor highlight()
{
    return color(Color::highlight);
}
inline QColor border()
{
    return color(Color::border);
}
inline QColor text1()
{
    return color(Color::text1);
}
inline QColor text2()
{
    return color(Color::text2);
}
inline QColor text3()
{
    return color(Color::text3);
}
inline QColor icon()
{
    return color(Color::icon);
}
inline QColor statusSuccess()
{
    return color(Color::statusSuccess);
}
inline QColor statusWarning()
{
    return color(Color::statusWarning);
}
inline QColor statusError()
{
    return color(Color::statusError);
}
inline QColor accent()
{
    return color(Color::accent);
}
}  // namespace Colors

namespace Typography {
inline QFont largeTitle()
{
    return font(Font::largeTitle);
}  // 24 medium
inline QFont title()
{
    return font(Font::title);
}  // 16 medium
inline QFont body()
{
    return font(Font::body);
}  // 13 regular
inline QFont caption()
{
    return font(Font::caption);
}  // 11 regular
inline QFont sectionHeader()
{
    return font(Font::sectionHeader);
}  // 10 medium
}  // namespace Typography

// The system font at a pixel size and weight (for the few literal sizes the views state).
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Emits changed() when the appearance switches (palette change or override).
class AppearanceNotifier : public QObject {
    Q_OBJECT
public:
    static AppearanceNotifier& shared();
Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceNotifier();
};

// Runs `apply` now and after every appearance switch while `context` lives.
void onAppearanceChange(QObject* context, std::function<void()> apply);

// Fills the widget's background with the page colour (bg1), across appearance switches.
void fillWithPageColor(QWidget* widget);
// A sheet or popover that holds text fields: the page colour behind, and its fields' base, text
// and placeholder in the tokens of the current appearance.
void useSheetPalette(QWidget* widget);
// The dotted frame a focused row or button draws inside its edge; nothing when it has no focus.
void paintFocusFrame(QWidget* widget);
// A frameless text field whose hint is both its placeholder and its accessible name.
QLineEdit* plainField(const QString& objectName, const QString& hint, const QFont& font, QWidget* parent);

// A QLabel in a token font and colour that follows the appearance. Its accessible name is its
// text, as a QLabel's is.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString& text, Font font, Color color, QWidget* parent = nullptr);
    void setColorToken(Color color);
    Color colorToken() const { return m_color; }

private:
    void applyColor();
    Color m_color;
};

// Symbols: system symbol names ("person.circle") drawn from the icon theme.
// The freedesktop icon name behind a symbol name; empty when the table has none.
QString symbolIconName(const QString& symbol);
// Every symbol name the table knows, sorted.
QStringList symbolNames();
QIcon symbolIcon(const QString& symbol);
// The symbol at `pixelSize`, every opaque pixel painted in `tint` (a template image), for the
// device pixel ratio `dpr`. A null pixmap when the theme has no such icon. Each name, size and
// colour is drawn once; later calls give the same (shared) pixmap.
QPixmap symbolPixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal dpr = 1.0);
// A label showing a symbol in a colour token; follows the appearance.
QLabel* symbolLabel(const QString& symbol, int pixelSize, Color tint, QWidget* parent = nullptr);
// The renderer of a vector file, parsed on first use and shared after; null when the file is
// missing or gives no image. Look it up for each use: releaseDrawingCaches() deletes it.
QSvgRenderer* sharedSvgRenderer(const QString& path);
// Lets the drawn symbols, the parsed vector files and the parsed icon themes go (their views
// closed); later calls draw and parse them again.
void releaseDrawingCaches();
// Points the icon lookup at the theme the symbol table is written for; called on first use.
void installSymbolTheme();

}  // namespace DS
