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
// the floating result cards: colours and fonts only (each view states its own insets, corners
// and borders). Read colours at paint time or through DS::onAppearanceChange, never cache them:
// adaptive tokens resolve against the current appearance. Font sizes are pixel sizes.
// Appearance: dark when the application palette's window colour is dark, or as a test forces it.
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
    accent,
    // Not in the design's twelve: the placeholder of text fields and the text of a warning
    // message, at 4.5:1 on the page and the card in both looks where text2 and the 0.85-opaque
    // warning colour are not.
    placeholder,
    warningText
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
inline QColor placeholder()
{
    return color(Color::placeholder);
}
inline QColor warningText()
{
    return color(Color::warningText);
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

// Symbols: system symbol names ("person.circle") drawn from our own vector files or breeze's,
// read by path (the application's icon theme stays the user's).
// The file name behind a symbol name (":name" for our own files); empty when the table has none.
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
// Lets the drawn symbols and the parsed vector files go (their views closed); later calls draw
// and parse them again.
void releaseDrawingCaches();

// The WCAG contrast ratio of two opaque colours (1 to 21).
qreal contrastRatio(const QColor& a, const QColor& b);

}  // namespace DS
