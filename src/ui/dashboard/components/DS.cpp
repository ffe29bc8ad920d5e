#include "DS.h"

#include "core/SharedInstance.h"
#include "platform/ColorSchemeSetting.h"

#include <QApplication>
#include <QCache>
#include <QEvent>
#include <QFocusEvent>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSettings>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace DS {

namespace {

std::optional<Appearance> g_override;

struct Pair {
    QRgb dark;
    QRgb light;
};

// Dark and light values of each token, in the order of the Color enumeration.
constexpr Pair kColors[] = {
    {qRgb(29, 34, 37), qRgb(247, 247, 244)},  // bg1
    {qRgb(38, 42, 45), qRgb(241, 240, 237)},  // bg2
    {qRgb(55, 60, 65), qRgb(227, 228, 224)},  // highlight
    {qRgb(70, 75, 80), qRgb(206, 205, 201)},  // border
    {qRgb(240, 240, 238), qRgb(38, 37, 30)},  // text1
    // Secondary and faint text stay readable (4.5:1, WCAG AA) on bg1, bg2 and highlight in both
    // looks, in the design's order: text1 strongest, then text2, then text3. The design's own
    // values (text2 #A0A5AA / #898883, text3 #6E7378 / #B8BCBF) gave faint text 1.5:1 to 1.8:1 in
    // the light look and 2.3:1 to 3.4:1 in the dark one.
    {qRgb(194, 199, 204), qRgb(84, 83, 78)},  // text2
    {qRgb(163, 168, 173), qRgb(97, 101, 104)},  // text3
    {qRgb(140, 145, 150), qRgb(137, 136, 131)},  // icon
    {qRgb(101, 163, 13), qRgb(101, 163, 13)},  // statusSuccess
    {qRgb(217, 119, 6), qRgb(217, 119, 6)},  // statusWarning
    {qRgb(220, 38, 38), qRgb(220, 38, 38)},  // statusError
    {qRgb(240, 240, 238), qRgb(38, 37, 30)},  // accent = text1
    {qRgb(160, 165, 170), qRgb(93, 98, 106)},  // placeholder
    {qRgb(217, 119, 6), qRgb(163, 77, 6)},  // warningText
};
constexpr qreal kStatusOpacity = 0.85;

// The icons of our theme (resources/icons) behind the system symbol names, without the theme's
// "orlune." prefix. Sorted by name, so a lookup is a binary search and the table needs no heap.
struct SymbolIcon {
    std::string_view symbol;
    std::string_view icon;
};
constexpr SymbolIcon kSymbolTable[] = {
    {"app", "app"},
    {"app.badge", "app.badge"},
    {"app.badge.checkmark", "app.badge.checkmark"},
    {"applescript", "dialog-scripts"},
    {"arrow.clockwise", "arrow.clockwise"},
    {"arrow.counterclockwise", "edit-undo"},
    {"arrow.right", "arrow.right"},
    {"arrow.right.circle", "arrow.right.circle"},
    {"arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath"},
    {"arrow.up.right.square", "arrow.up.right.square"},
    {"brain", "view-process-tree"},
    {"briefcase", "briefcase"},
    {"character.bubble", "dialog-messages"},
    {"character.cursor.ibeam", "edit-select-text"},
    {"chart.bar", "office-chart-bar"},
    {"chart.bar.fill", "office-chart-bar"},
    {"chart.pie", "office-chart-pie"},
    {"checkmark", "dialog-ok"},
    {"checkmark.circle", "checkmark.circle"},
    {"checkmark.circle.fill", "checkmark.circle.fill"},
    {"checkmark.shield", "checkmark.shield"},
    {"chevron.left", "go-previous"},
    {"chevron.right", "go-next"},
    {"circle", "circle"},
    {"circle.circle", "circle.circle"},
    {"clock", "clock"},
    {"clock.arrow.circlepath", "view-history"},
    {"command", "command"},
    {"cpu", "cpu"},
    {"creditcard", "wallet-open"},
    {"cylinder", "server-database"},
    {"desktopcomputer", "computer"},
    {"dial.medium", "speedometer"},
    {"doc.on.doc", "edit-copy"},
    {"doc.text", "doc.text"},
    {"doc.text.magnifyingglass", "document-preview"},
    {"exclamationmark.triangle", "exclamationmark.triangle"},
    {"exclamationmark.triangle.fill", "exclamationmark.triangle.fill"},
    {"face.smiling", "smiley"},
    {"flask.fill", "flask.fill"},
    {"folder", "folder"},
    {"gearshape", "gearshape"},
    {"gearshape.fill", "gearshape.fill"},
    {"globe", "globe"},
    {"hand.raised", "hand.raised"},
    {"info.circle", "info.circle"},
    {"key", "key"},
    {"keyboard", "keyboard"},
    {"keyboard.badge.ellipsis", "keyboard"},
    {"ladybug", "ladybug"},
    {"largecircle.fill.circle", "largecircle.fill.circle"},
    {"lightbulb", "lightbulb"},
    {"link", "link"},
    {"lock.shield", "lock.shield"},
    {"magnifyingglass", "search"},
    {"mic", "mic"},
    {"mic.badge.plus", "mic.badge.plus"},
    {"note.text", "view-pim-notes"},
    {"paintbrush", "draw-brush"},
    {"paintpalette", "paintpalette"},
    {"pawprint", "pawprint"},
    {"pencil", "document-edit"},
    {"pencil.and.outline", "document-edit"},
    {"person.and.background.dotted", "user-group-properties"},
    {"person.circle", "person.circle"},
    {"person.circle.fill", "person.circle.fill"},
    {"person.crop.circle", "person.circle"},
    {"plus", "list-add"},
    {"plus.circle", "plus.circle"},
    {"power", "system-shutdown"},
    {"rectangle.3.group", "view-list-icons"},
    {"return", "key-enter"},
    {"scissors", "edit-cut"},
    {"slider.horizontal.3", "configure"},
    {"sparkles", "sparkles"},
    {"speaker.wave.2", "audio-volume-medium"},
    {"square.grid.2x2", "view-grid"},
    {"square.stack.3d.up", "layer-visible-on"},
    {"tag", "tag"},
    {"text.badge.checkmark", "tools-check-spelling"},
    {"text.bubble", "dialog-messages"},
    {"text.magnifyingglass", "edit-find"},
    {"text.quote", "format-text-blockquote"},
    {"textformat", "textformat"},
    {"trash", "edit-delete"},
    {"tray", "mail-folder-inbox"},
    {"wand.and.stars", "wand.and.stars"},
    {"waveform", "waveform"},
    {"waveform.badge.mic", "waveform.badge.mic"},
    {"xmark", "xmark"},
    {"xmark.circle", "xmark.circle"},
    {"xmark.circle.fill", "xmark.circle.fill"},
};
static_assert(std::is_sorted(std::begin(kSymbolTable), std::end(kSymbolTable),
                             [](const SymbolIcon& a, const SymbolIcon& b) { return a.symbol < b.symbol; }));

constexpr char kIconTheme[] = "orlune";
constexpr char kIconThemeFolder[] = ":/orlune/icons";
constexpr char kIconPrefix[] = "orlune.";
// Enough for every symbol at the few sizes and colours the pages use, in both appearances.
constexpr int kDrawnSymbolCacheSize = 1024;

QString symbolTableIcon(const QString& symbol)
{
    const QByteArray key = symbol.toUtf8();
    const std::string_view wanted(key.constData(), size_t(key.size()));
    const auto it = std::lower_bound(std::begin(kSymbolTable), std::end(kSymbolTable), wanted,
                                     [](const SymbolIcon& e, std::string_view k) { return e.symbol < k; });
    if (it == std::end(kSymbolTable) || it->symbol != wanted)
        return {};
    return QLatin1String(kIconPrefix) + QString::fromLatin1(it->icon.data(), qsizetype(it->icon.size()));
}

// A folder of our theme and the pixel sizes its drawings are for, from its index.theme.
struct ThemeFolder {
    QString name;
    int minSize;
    int maxSize;
};

const std::vector<ThemeFolder>& themeFolders()
{
    static const std::vector<ThemeFolder> folders = [] {
        std::vector<ThemeFolder> out;
        const QString root = QLatin1String(kIconThemeFolder) + QLatin1Char('/') + QLatin1String(kIconTheme);
        const QSettings index(root + QStringLiteral("/index.theme"), QSettings::IniFormat);
        for (const QString& dir : index.value(QStringLiteral("Icon Theme/Directories")).toStringList()) {
            const int size = index.value(dir + QStringLiteral("/Size")).toInt();
            out.push_back({root + QLatin1Char('/') + dir + QLatin1Char('/'),
                           index.value(dir + QStringLiteral("/MinSize"), size).toInt(),
                           index.value(dir + QStringLiteral("/MaxSize"), size).toInt()});
        }
        return out;
    }();
    return folders;
}

// The theme's file for an icon at this many pixels, chosen as Qt's theme lookup chooses among
// scalable folders: one whose range holds the size, else the one nearest to it.
QString themeFile(const QString& icon, int pixelSize)
{
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const ThemeFolder& folder : themeFolders()) {
        const int distance = pixelSize < folder.minSize   ? folder.minSize - pixelSize
                             : pixelSize > folder.maxSize ? pixelSize - folder.maxSize
                                                          : 0;
        if (distance >= bestDistance)
            continue;
        QString path = folder.name + icon + QStringLiteral(".svg");
        if (QFile::exists(path)) {
            best = std::move(path);
            bestDistance = distance;
        }
    }
    return best;
}

// Our theme becomes the fallback of the desktop's theme, not the theme itself: the desktop's
// theme keeps drawing every icon it has, and it has none of our prefixed names. Without any
// desktop theme (the offscreen platform) Qt searches no theme at all, so ours is the theme.
void useSymbolTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList folders = QIcon::themeSearchPaths();
    folders.prepend(QLatin1String(kIconThemeFolder));
    QIcon::setThemeSearchPaths(folders);
    QIcon::setFallbackThemeName(QLatin1String(kIconTheme));
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QLatin1String(kIconTheme));
}

}  // namespace

namespace {

// The platform's own palette while a palette made of the tokens stands in for it.
std::optional<QPalette> g_systemPalette;
bool g_settingPalette = false;

Appearance paletteAppearance()
{
    const QPalette palette = g_systemPalette ? *g_systemPalette : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

QPalette tokenPalette(Appearance a)
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(QPalette::All, role, c); };
    set(QPalette::Window, color(Color::bg1, a));
    set(QPalette::WindowText, color(Color::text1, a));
    set(QPalette::Base, color(Color::bg2, a));
    set(QPalette::AlternateBase, color(Color::bg1, a));
    set(QPalette::Text, color(Color::text1, a));
    set(QPalette::PlaceholderText, color(Color::text2, a));
    set(QPalette::Button, color(Color::highlight, a));
    set(QPalette::ButtonText, color(Color::text1, a));
    set(QPalette::BrightText, color(Color::text1, a));
    set(QPalette::Light, color(Color::highlight, a));
    set(QPalette::Midlight, color(Color::highlight, a));
    set(QPalette::Mid, color(Color::border, a));
    set(QPalette::Dark, color(Color::border, a));
    set(QPalette::Shadow, color(Color::bg1, a));
    set(QPalette::Highlight, color(Color::text2, a));
    set(QPalette::HighlightedText, color(Color::bg1, a));
    set(QPalette::ToolTipBase, color(Color::bg2, a));
    set(QPalette::ToolTipText, color(Color::text1, a));
    set(QPalette::Link, color(Color::text1, a));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, color(Color::text3, a));
    return p;
}

// Native parts (menus, combo boxes, message boxes) draw with the application palette: when the
// desktop's choice differs from the platform's palette, a palette of the tokens stands in.
void followDesktopInPalette()
{
    if (g_override || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const Appearance wanted = currentAppearance();
    QPalette next;
    if (wanted != paletteAppearance()) {
        if (!g_systemPalette)
            g_systemPalette = QGuiApplication::palette();
        next = tokenPalette(wanted);
    } else if (g_systemPalette) {
        next = *g_systemPalette;
        g_systemPalette.reset();
    } else {
        return;
    }
    g_settingPalette = true;
    QApplication::setPalette(next);
    g_settingPalette = false;
}

}  // namespace

Appearance currentAppearance()
{
    if (g_override)
        return *g_override;
    switch (ColorSchemeSetting::shared().preference()) {
    case ColorSchemeSetting::Preference::preferDark: return Appearance::dark;
    case ColorSchemeSetting::Preference::preferLight: return Appearance::light;
    case ColorSchemeSetting::Preference::noPreference: break;
    }
    return paletteAppearance();
}

bool isDark()
{
    return currentAppearance() == Appearance::dark;
}

void setAppearanceOverride(std::optional<Appearance> appearance)
{
    if (g_override == appearance)
        return;
    g_override = appearance;
    Q_EMIT AppearanceNotifier::shared().changed();
}

QColor color(Color token, Appearance appearance)
{
    const Pair& p = kColors[int(token)];
    QColor c = QColor::fromRgb(appearance == Appearance::dark ? p.dark : p.light);
    if (token == Color::statusSuccess || token == Color::statusWarning || token == Color::statusError)
        c.setAlphaF(kStatusOpacity);
    return c;
}

QColor color(Color token)
{
    return color(token, currentAppearance());
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont font(Font token)
{
    switch (token) {
    case Font::largeTitle: return systemFont(24, QFont::Medium);
    case Font::title: return systemFont(16, QFont::Medium);
    case Font::body: return systemFont(13, QFont::Normal);
    case Font::caption: return systemFont(11, QFont::Normal);
    case Font::sectionHeader: return systemFont(10, QFont::Medium);
    }
    return systemFont(13);
}

AppearanceNotifier& AppearanceNotifier::shared()
{
    return SharedInstance<AppearanceNotifier>::instance([] { return new AppearanceNotifier; });
}

AppearanceNotifier::AppearanceNotifier()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        setParent(app);
        app->installEventFilter(this);
    }
    connect(&ColorSchemeSetting::shared(), &ColorSchemeSetting::preferenceChanged, this, [this] {
        if (g_override)
            return;
        followDesktopInPalette();
        Q_EMIT changed();
    });
    followDesktopInPalette();
}

namespace {
constexpr const char* kKeyboardFocusProperty = "dsKeyboardFocus";
}

bool AppearanceNotifier::eventFilter(QObject* watched, QEvent* event)
{
    // How each widget last got the focus, for the focus frames: the window-wide keyboard flag
    // stays set after one Tab, so a later click would show a frame too.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A window coming back keeps what the widget had.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            watched->setProperty(kKeyboardFocusProperty, reason == Qt::TabFocusReason ||
                                                             reason == Qt::BacktabFocusReason ||
                                                             reason == Qt::ShortcutFocusReason);
    }
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange && !g_override &&
        !g_settingPalette)
        Q_EMIT changed();
    return false;
}

void onAppearanceChange(QObject* context, std::function<void()> apply)
{
    apply();
    QObject::connect(&AppearanceNotifier::shared(), &AppearanceNotifier::changed, context, apply);
}

void fillWithPageColor(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    onAppearanceChange(widget, [widget]() {
        QPalette p = widget->palette();
        p.setColor(QPalette::Window, Colors::bg1());
        widget->setPalette(p);
    });
}

void useSheetPalette(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    onAppearanceChange(widget, [widget]() {
        QPalette p = widget->palette();
        p.setColor(QPalette::Window, Colors::bg1());
        p.setColor(QPalette::Base, Colors::bg1());
        p.setColor(QPalette::Text, Colors::text1());
        p.setColor(QPalette::PlaceholderText, Colors::text3());
        widget->setPalette(p);
    });
}

bool showsFocusFrame(const QWidget* widget)
{
    return widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
}

void paintFocusFrame(QWidget* widget)
{
    if (!showsFocusFrame(widget))
        return;
    QPainter p(widget);
    p.setPen(QPen(Colors::border(), 1, Qt::DotLine));
    p.drawRect(widget->rect().adjusted(1, 1, -2, -2));
}

QLineEdit* plainField(const QString& objectName, const QString& hint, const QFont& font, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setFrame(false);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setFont(font);
    return field;
}

Label::Label(const QString& text, Font font, Color color, QWidget* parent) : QLabel(text, parent), m_color(color)
{
    setFont(DS::font(font));
    // Inside a button a label would paint in the button text colour, not its token.
    setForegroundRole(QPalette::WindowText);
    onAppearanceChange(this, [this]() { applyColor(); });
}

void Label::setColorToken(Color color)
{
    m_color = color;
    applyColor();
}

void Label::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, DS::color(m_color));
    p.setColor(QPalette::Text, DS::color(m_color));
    setPalette(p);
}

QString symbolIconName(const QString& symbol)
{
    return symbolTableIcon(symbol);
}

QStringList symbolNames()
{
    QStringList names;
    names.reserve(qsizetype(std::size(kSymbolTable)));
    for (const SymbolIcon& e : kSymbolTable)
        names << QString::fromLatin1(e.symbol.data(), qsizetype(e.symbol.size()));
    return names;
}

namespace {
// Parsed once per file until releaseDrawingCaches(); unreadable files are remembered as null.
// Owned here, so that what is left at exit is freed.
std::map<QString, std::unique_ptr<QSvgRenderer>>& svgRenderers()
{
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    return renderers;
}

QCache<QString, QPixmap>& drawnSymbols()
{
    static QCache<QString, QPixmap> drawn(kDrawnSymbolCacheSize);
    return drawn;
}

}  // namespace

void releaseDrawingCaches()
{
    drawnSymbols().clear();
    svgRenderers().clear();
}

QSvgRenderer* sharedSvgRenderer(const QString& path)
{
    auto& renderers = svgRenderers();
    const auto found = renderers.find(path);
    if (found != renderers.end())
        return found->second.get();
    std::unique_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
        renderer = std::make_unique<QSvgRenderer>(path);
        if (!renderer->isValid())
            renderer.reset();
    }
    return renderers.emplace(path, std::move(renderer)).first->second.get();
}

QIcon symbolIcon(const QString& symbol)
{
    const QString name = symbolTableIcon(symbol);
    if (name.isEmpty())
        return {};
    useSymbolTheme();
    return QIcon::fromTheme(name);
}

QPixmap symbolPixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal dpr)
{
    const int device = qMax(1, qRound(pixelSize * dpr));
    // Drawn once per name, size and colour; later calls share the same pixmap.
    QCache<QString, QPixmap>& drawn = drawnSymbols();
    const QString key = symbol + QLatin1Char('/') + QString::number(device) + QLatin1Char('/') +
                        QString::number(tint.rgba(), 16) + QLatin1Char('/') + QString::number(dpr);
    if (const QPixmap* cached = drawn.object(key))
        return *cached;

    // The theme's drawing for this many device pixels (Breeze draws each size on its own grid),
    // drawn as Qt's SVG icon engine draws it. Not through QIcon::fromTheme: Qt keeps every icon
    // it looked up, with its engines, for the life of the process, and these drawings are only
    // the dashboard's, whose caches go when it closes.
    const QString name = symbolTableIcon(symbol);
    const QString file = name.isEmpty() ? QString() : themeFile(name, device);
    QSvgRenderer* renderer = file.isEmpty() ? nullptr : sharedSvgRenderer(file);
    if (!renderer)
        return {};
    QSize extent = renderer->defaultSize();
    if (!extent.isNull())
        extent.scale(device, device, Qt::KeepAspectRatio);
    if (extent.isEmpty())
        return {};
    QImage canvas(extent, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        renderer->render(&p);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(canvas.rect(), tint);
    }
    // A painted image keeps its paint engine's buffers: keep a copy of the pixels alone.
    QPixmap out = QPixmap::fromImage(canvas.copy());
    out.setDevicePixelRatio(dpr);
    drawn.insert(key, new QPixmap(out));
    return out;
}

QLabel* symbolLabel(const QString& symbol, int pixelSize, Color tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(pixelSize, pixelSize);
    label->setAlignment(Qt::AlignCenter);
    QPointer<QLabel> guard(label);
    onAppearanceChange(label, [guard, symbol, pixelSize, tint]() {
        if (guard)
            guard->setPixmap(symbolPixmap(symbol, pixelSize, color(tint), guard->devicePixelRatioF()));
    });
    return label;
}

qreal contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& hue, const QColor& background, qreal ratio)
{
    const bool dark = background.lightnessF() < 0.5;
    QColor c = hue;
    c.setAlpha(255);
    for (int step = 0; step < 20 && contrastRatio(c, background) < ratio; ++step)
        c = dark ? c.lighter(110) : c.darker(110);
    return contrastRatio(c, background) < ratio ? Colors::text1() : c;
}

}  // namespace DS
