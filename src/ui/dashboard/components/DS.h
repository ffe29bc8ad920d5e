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

// The design tokens: colours and fonts only; each view states its own insets and corners. Read
// colours at paint time or through onAppearanceChange(), never cache them: adaptive tokens
// resolve against the current appearance. Font sizes are pixel sizes.
namespace DS {

enum class Appearance { light, dark };

// The override when set, else the desktop's own light or dark choice, else the application
// palette's window colour.
Appearance currentAppearance();
bool isDark();
// nullopt follows the palette again. Notifies.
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
    // At 4.5:1 on the page and the card in both looks, where the 0.85-opaque warning colour is
    // not.
    placeholder,
    warningText
};
enum class Font { largeTitle, title, body, caption, sectionHeader };

QColor color(Color token, Appearance appearance);
QColor color(Color token);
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

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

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

void fillWithPageColor(QWidget* widget);
// The page colour behind, and its fields' base, text and placeholder in the current tokens.
void useSheetPalette(QWidget* widget);
// A focus the keyboard moved to the widget; a click or the window's first focus shows none.
bool showsFocusFrame(const QWidget* widget);
// Drawn inside the widget's edge, when showsFocusFrame().
void paintFocusFrame(QWidget* widget);
// The hint is both the placeholder and the accessible name.
QLineEdit* plainField(const QString& objectName, const QString& hint, const QFont& font, QWidget* parent);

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

// System symbol names ("person.circle") drawn from the application's icon theme
// (resources/icons), which Qt reaches as the fallback of the desktop's theme. The name of the
// symbol's icon for QIcon::fromTheme, empty for a name not in the table.
QString symbolIconName(const QString& symbol);
QStringList symbolNames();
QIcon symbolIcon(const QString& symbol);
// Every opaque pixel painted in `tint` (a template image); null when the theme has no such icon.
// Each name, size and colour is drawn once and shared until releaseDrawingCaches(); the theme's
// file is read directly, as QIcon::fromTheme would keep the icon for good.
QPixmap symbolPixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal dpr = 1.0);
QLabel* symbolLabel(const QString& symbol, int pixelSize, Color tint, QWidget* parent = nullptr);
// Null when the file is missing or gives no image. Look it up for each use:
// releaseDrawingCaches() deletes it.
QSvgRenderer* sharedSvgRenderer(const QString& path);
// Once their views are closed; later calls draw and parse them again.
void releaseDrawingCaches();

// WCAG, 1 to 21.
qreal contrastRatio(const QColor& a, const QColor& b);
// A system hue (green, orange, red) darkened on a light background and lightened on a dark one
// until it reads at `ratio` on it; text1 where no step gets there. The default aims above WCAG's
// 4.5:1, as the strokes of a small text are drawn a little lighter than their colour.
QColor readableOn(const QColor& hue, const QColor& background, qreal ratio = 5.0);

// A card's controls shown at part strength until the pointer is over the card. Half strength drew
// the thin strokes of an 11 px text2 symbol at 2.3:1 on the light card; at this strength they are
// drawn at 3:1 (WCAG's bound for controls) or better in both looks, measured from the pixels.
constexpr qreal kRestingControlOpacity = 0.85;

}  // namespace DS
