#include "MenuBarManager.h"

#include "core/ApplicationQuit.h"
#include "core/Log.h"
#include "permissions/PermissionManager.h"
#include "platform/SystemPermissions.h"
#include "settings/AppSettings.h"
#include "strings/KeyNames.h"
#include "strings/L.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const char* const kSymbolProperty = "orluneSymbol";

// WCAG, 1 to 21.
qreal contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto f = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The system green darkened or lightened until the check mark's disc stands out from the
// menu's face at 3:1 (WCAG's bound for symbols), with a margin for the scaled-down edge.
QColor readableGreen(const QColor& face)
{
    constexpr qreal kAimed = 3.5;
    QColor c(52, 199, 89);
    const bool dark = face.lightnessF() < 0.5;
    for (int step = 0; step < 20 && contrast(c, face) < kAimed; ++step)
        c = dark ? c.lighter(110) : c.darker(110);
    return c;
}

QIcon symbolIcon(const QString& name, const QColor& ink = QColor(60, 60, 60), const QColor& face = Qt::white)
{
    const int s = 32;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 2.5);
    p.setPen(pen);
    if (name == QLatin1String("waveform")) {
        const int heights[] = {8, 16, 24, 14, 20, 10, 6};
        for (int i = 0; i < 7; ++i) {
            const int x = 4 + i * 4;
            p.drawLine(x, (s - heights[i]) / 2, x, (s + heights[i]) / 2);
        }
    } else if (name == QLatin1String("square.grid.2x2")) {
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawRoundedRect(5 + i * 12, 5 + j * 12, 9, 9, 2, 2);
    } else if (name == QLatin1String("arrow.triangle.2.circlepath")) {
        p.drawArc(6, 6, 20, 20, 30 * 16, 150 * 16);
        p.drawArc(6, 6, 20, 20, 210 * 16, 150 * 16);
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        const QColor disc = readableGreen(face);
        p.setBrush(disc);
        p.setPen(Qt::NoPen);
        p.drawEllipse(3, 3, 26, 26);
        p.setPen(QPen(contrast(disc, Qt::white) >= contrast(disc, Qt::black) ? Qt::white : Qt::black, 3));
        p.drawPolyline(QPolygon({QPoint(10, 16), QPoint(14, 21), QPoint(22, 11)}));
    } else if (name == QLatin1String("xmark.circle")) {
        p.drawEllipse(4, 4, 24, 24);
        p.drawLine(11, 11, 21, 21);
        p.drawLine(21, 11, 11, 21);
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygon({QPoint(16, 4), QPoint(29, 27), QPoint(3, 27)}));
        p.drawLine(16, 12, 16, 19);
        p.drawPoint(16, 23);
    }
    p.end();
    return QIcon(pm);
}

QAction* addItem(QMenu* menu, const QString& title, const QString& symbol = {})
{
    QAction* a = menu->addAction(title);
    if (!symbol.isEmpty())
        a->setProperty(kSymbolProperty, symbol);
    return a;
}

// Legible on dark menus too: in the text colour of the palette that stands out most from the
// menu's face. A platform palette for menus may keep a light look's Text while the rows are
// drawn in a dark look's WindowText.
void inkSymbols(QMenu* menu)
{
    const QPalette& palette = menu->palette();
    const QColor face = palette.color(QPalette::Active, QPalette::Window);
    QColor ink = palette.color(QPalette::Active, QPalette::Text);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        if (contrast(palette.color(QPalette::Active, role), face) > contrast(ink, face))
            ink = palette.color(QPalette::Active, role);
    for (QAction* a : menu->actions())
        if (const QString symbol = a->property(kSymbolProperty).toString(); !symbol.isEmpty())
            a->setIcon(symbolIcon(symbol, ink, face));
}
}  // namespace

MenuBarManager::MenuBarManager(SystemPermissions& system, QObject* parent) : QObject(parent), m_system(system) {}

MenuBarManager::~MenuBarManager()
{
    delete m_menu;
}

QString MenuBarManager::symbolName(const QAction* action)
{
    return action ? action->property(kSymbolProperty).toString() : QString();
}

void MenuBarManager::setup(PermissionManager* permissionManager, const QString& iconResource)
{
    if (m_statusItem)
        return;
    m_permissionManager = permissionManager;
    m_statusItem = new QSystemTrayIcon(this);

    QIcon icon;
    if (QFile::exists(iconResource)) {
        // A named format: auto-detection loads every image plugin first.
        QImageReader reader(iconResource, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon = QIcon(QPixmap::fromImage(
                image.scaled(kIconSize * 2, kIconSize * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            icon.setIsMask(true);  // the template image: the desktop may tint it
        }
    }
    m_fallbackIcon = icon.isNull();
    if (m_fallbackIcon)
        icon = symbolIcon(QStringLiteral("waveform"));
    m_statusItem->setIcon(icon);
    m_statusItem->setToolTip(QStringLiteral("ORLUNE"));

    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("StatusItemMenu"));
    // Two separators stand in a row before Quit; Qt would fold them into one on screen.
    m_menu->setSeparatorsCollapsible(false);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { inkSymbols(m_menu); });
    // The look may settle after that: what runs on aboutToShow may be the first to read the
    // desktop's choice, and a switch may come while the menu is open.
    m_menu->installEventFilter(this);
    connect(m_menu, &QMenu::aboutToShow, this, &MenuBarManager::menuAboutToShow);
    connect(m_menu, &QMenu::aboutToHide, this, &MenuBarManager::menuAboutToHide);
    addItem(m_menu, QStringLiteral("ORLUNE"))->setEnabled(false);
    m_hotkeyRowText = hotkeyRowText();
    m_hotkeyRow = addItem(m_menu, m_hotkeyRowText);
    m_hotkeyRow->setEnabled(false);
    setHotkeyAvailable(m_hotkeyAvailable);
    auto followHotkey = [this] {
        m_hotkeyRowText = hotkeyRowText();
        setHotkeyAvailable(m_hotkeyAvailable);
    };
    connect(&AppSettings::shared(), &AppSettings::hotkeyKeyCodeChanged, this, followHotkey);
    connect(&AppSettings::shared(), &AppSettings::hotkeyModifiersChanged, this, followHotkey);
    m_menu->addSeparator();
    QAction* dashboard = addItem(m_menu, L::MenuBar::openDashboard(), QStringLiteral("square.grid.2x2"));
    dashboard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(dashboard, &QAction::triggered, this, &MenuBarManager::showDashboard);
    QAction* update = addItem(m_menu, L::MenuBar::checkUpdate(), QStringLiteral("arrow.triangle.2.circlepath"));
    update->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(update, &QAction::triggered, this, &MenuBarManager::checkForUpdates);
    m_menu->addSeparator();
    const bool trusted = m_permissionManager && m_permissionManager->isAccessibilityTrusted();
    QAction* ax = addItem(m_menu, trusted ? L::MenuBar::accessibilityPerm() : L::MenuBar::accessibilityPermClick(),
                          trusted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"));
    connect(ax, &QAction::triggered, this, &MenuBarManager::openAccessibilitySettings);
    const bool mic = m_permissionManager && m_permissionManager->isMicrophoneGranted();
    QAction* micAction = addItem(m_menu, mic ? L::MenuBar::micPerm() : L::MenuBar::micPermClick(),
                                 mic ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"));
    connect(micAction, &QAction::triggered, this, &MenuBarManager::requestMic);
    // What no permission can grant: under Wayland the keys go through XWayland.
    if (m_permissionManager && m_permissionManager->keysOnlyInX11Windows()) {
        QAction* wayland =
            addItem(m_menu, L::MenuBar::waylandKeysLimited(), QStringLiteral("exclamationmark.triangle"));
        wayland->setObjectName(QStringLiteral("waylandKeysLimited"));
        // Enabled, so it reads in the menu's full text colour; choosing it only closes the menu.
    }
    m_menu->addSeparator();
    m_menu->addSeparator();
    QAction* quit = addItem(m_menu, L::MenuBar::quit());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarManager::terminateApp);
    inkSymbols(m_menu);

    m_statusItem->setContextMenu(m_menu);
    // A left click opens the same menu. A click soon after the last one on the icon (the menu
    // chosen from and closed meanwhile) comes as a double click, and opens it as well.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        const bool click = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
        if (click && m_menu && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    m_statusItem->show();
    watchFirstPaint();
    if (QSystemTrayIcon::isSystemTrayAvailable() && m_statusItem->isVisible()) {
        qCInfo(lcMenuBar).noquote() << "[MenuBar] ✅ Status item shown in the tray";
        Q_EMIT statusItemShown();
    } else {
        qCInfo(lcMenuBar).noquote() << "[MenuBar] ⚠️ No tray host yet; the item appears when one starts";
    }
}

void MenuBarManager::watchFirstPaint()
{
    // On X11 the tray icon is a small window of ours, embedded into the host's.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QSystemTrayIconSys")) {
            m_iconWindow = w;
            w->installEventFilter(this);
            QTimer::singleShot(kFirstPaintWaitMs, this, &MenuBarManager::markPainted);
            return;
        }
    }
    markPainted();  // nothing of ours to wait for
}

bool MenuBarManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menu && event->type() == QEvent::PaletteChange)
        inkSymbols(m_menu);
    if (watched == m_iconWindow && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        m_iconWindow = nullptr;
        // The painted frame reaches the screen when this paint returns; what waits runs after.
        QTimer::singleShot(0, this, &MenuBarManager::markPainted);
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarManager::markPainted()
{
    if (m_painted)
        return;
    m_painted = true;
    if (m_iconWindow)
        m_iconWindow->removeEventFilter(this);
    m_iconWindow = nullptr;
    Q_EMIT statusItemPainted();
}

void MenuBarManager::whenStatusItemPainted(QObject* context, std::function<void()> next)
{
    if (m_painted || !m_statusItem) {
        next();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &MenuBarManager::statusItemPainted, context, [connection, next = std::move(next)] {
        QObject::disconnect(*connection);
        next();
    });
}

QString MenuBarManager::hotkeyRowText() const
{
    const AppSettings& settings = AppSettings::shared();
    return L::MenuBar::hotkeyPrefix() + KeyNames::hotkey(settings.hotkeyModifiers(), settings.hotkeyKeyCode());
}

void MenuBarManager::setHotkeyAvailable(bool available)
{
    m_hotkeyAvailable = available;
    if (!m_hotkeyRow)
        return;
    // The note is read in the current language; the row keeps the text it was built with.
    m_hotkeyRow->setText(available ? m_hotkeyRowText : m_hotkeyRowText + L::MenuBar::hotkeyUnavailable());
}

void MenuBarManager::showDashboard()
{
    Q_EMIT showDashboardRequested();
}

void MenuBarManager::checkForUpdates()
{
    Q_EMIT checkForUpdatesRequested();
}

void MenuBarManager::showUpdateAnswer(Updater::Answer answer)
{
    QString text;
    switch (answer) {
    case Updater::Answer::fromPackageManager: text = L::Prefs::updatesFromPackageManager(); break;
    }
    if (!m_updateAnswer) {
        m_updateAnswer = new QMessageBox(QMessageBox::Information, QStringLiteral("ORLUNE"), text, QMessageBox::Ok);
        m_updateAnswer->setObjectName(QStringLiteral("updateAnswer"));
        m_updateAnswer->setAttribute(Qt::WA_DeleteOnClose);
        m_updateAnswer->setModal(false);
    }
    m_updateAnswer->setText(text);
    m_updateAnswer->show();
    m_updateAnswer->raise();
    m_updateAnswer->activateWindow();
}

void MenuBarManager::openAccessibilitySettings()
{
    m_system.openSettingsPane(QString::fromLatin1(PermissionManager::kAccessibilitySettingsUrl));
}

void MenuBarManager::requestMic()
{
    if (m_permissionManager)
        m_permissionManager->requestMicrophoneAccess();
}

void MenuBarManager::terminateApp()
{
    ApplicationQuit::request();
}

void MenuBarManager::showOverlayTestWindow()
{
    Q_EMIT showOverlayTestRequested();
}

void MenuBarManager::showSizeDebugWindow()
{
    Q_EMIT showSizeDebugRequested();
}
