#include "HotkeyRecorderView.h"

#include "DS.h"
#include "platform/KeyCodes.h"
#include "settings/SettingsTypes.h"
#include "strings/KeyNames.h"

#include "strings/L.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

namespace {
std::function<void(bool)>& suppressionHandler()
{
    static std::function<void(bool)> handler;
    return handler;
}
int g_suppressing = 0;

// A screen reader's view of the field: a button (pressing it starts a recording) named for the
// hotkey it holds, or for the recording under way.
class RecorderAccessible : public QAccessibleWidget {
public:
    explicit RecorderAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            static_cast<HotkeyRecorderView*>(widget())->beginRecording();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* recorderAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("HotkeyRecorderView") && object && object->isWidgetType())
        return new RecorderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

quint64 flagsFrom(Qt::KeyboardModifiers m)
{
    quint64 flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (m & Qt::ControlModifier)
        flags |= ModifierFlag::control;
    if (m & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (m & Qt::MetaModifier)
        flags |= ModifierFlag::command;
    return flags & ModifierFlag::relevantMask;
}
}  // namespace

HotkeyRecorderView::HotkeyRecorderView(quint64 modifiers, quint16 keyCode, QWidget* parent)
    : QWidget(parent), m_modifiers(modifiers), m_keyCode(keyCode)
{
    setObjectName(QStringLiteral("HotkeyRecorderView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(DS::monospacedFont(13, QFont::Medium));
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(recorderAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    refreshAccessibleName();
    DS::onAppearanceChange(this, [this]() { update(); });
}

HotkeyRecorderView::~HotkeyRecorderView()
{
    // A field destroyed while recording must not leave the hotkey suppressed.
    if (m_suppressing) {
        m_suppressing = false;
        if (--g_suppressing == 0 && suppressionHandler())
            suppressionHandler()(false);
    }
}

void HotkeyRecorderView::setSuppressionHandler(std::function<void(bool)> handler)
{
    suppressionHandler() = std::move(handler);
}

bool HotkeyRecorderView::isSuppressing()
{
    return g_suppressing > 0;
}

QString HotkeyRecorderView::shownText() const
{
    return m_recording ? QStringLiteral("...") : KeyNames::hotkey(m_modifiers, m_keyCode);
}

void HotkeyRecorderView::setHotkey(quint64 modifiers, quint16 keyCode)
{
    if (m_modifiers == modifiers && m_keyCode == keyCode)
        return;
    m_modifiers = modifiers;
    m_keyCode = keyCode;
    refreshAccessibleName();
    update();
}

QString HotkeyRecorderView::accessibleNameFor(const QString& display, bool recording)
{
    return L::Prefs::hotkey() + QStringLiteral(": ") + (recording ? L::Onboarding::hotkeyRecording() : display);
}

void HotkeyRecorderView::refreshAccessibleName()
{
    setAccessibleName(accessibleNameFor(KeyNames::hotkey(m_modifiers, m_keyCode), m_recording));
}

QString HotkeyRecorderView::formatHotkey(quint64 modifiers, quint16 keyCode)
{
    QStringList parts;
    if (modifiers & ModifierFlag::control)
        parts << QStringLiteral("⌃");
    if (modifiers & ModifierFlag::option)
        parts << QStringLiteral("⌥");
    if (modifiers & ModifierFlag::shift)
        parts << QStringLiteral("⇧");
    if (modifiers & ModifierFlag::command)
        parts << QStringLiteral("⌘");
    if (modifiers & ModifierFlag::function)
        parts << QStringLiteral("fn");
    parts << KeyCodes::keyName(keyCode);
    return parts.join(QLatin1Char(' '));
}

void HotkeyRecorderView::setRecording(bool recording)
{
    if (m_recording != recording) {
        m_recording = recording;
        if (!m_refusal.isEmpty()) {
            m_refusal.clear();
            setAccessibleDescription(QString());
            QToolTip::hideText();
        }
        refreshAccessibleName();
        update();
        Q_EMIT isRecordingChanged(recording);
    }
    if (m_suppressing != recording) {
        m_suppressing = recording;
        g_suppressing += recording ? 1 : -1;
        const bool first = recording && g_suppressing == 1;
        const bool last = !recording && g_suppressing == 0;
        if ((first || last) && suppressionHandler())
            suppressionHandler()(recording);
    }
}

void HotkeyRecorderView::mousePressEvent(QMouseEvent*)
{
    beginRecording();
}

void HotkeyRecorderView::beginRecording()
{
    // The field may already hold the focus (a window gives it to its first field when it
    // activates, which does not start a recording): a click starts one then.
    if (hasFocus())
        setRecording(true);
    else
        setFocus(Qt::MouseFocusReason);
}

void HotkeyRecorderView::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Coming back with a re-activated window does not resume a recording that focus loss ended.
    if (e->reason() == Qt::ActiveWindowFocusReason)
        return;
    QPointer<HotkeyRecorderView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (self && self->hasFocus())
                self->setRecording(true);
        },
        Qt::QueuedConnection);
}

void HotkeyRecorderView::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    // Also when the window merely deactivates: the field gives the focus up for good, so the
    // hotkey is never left suppressed behind another application.
    if (e->reason() == Qt::ActiveWindowFocusReason)
        clearFocus();
    QPointer<HotkeyRecorderView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (self)
                self->setRecording(false);
        },
        Qt::QueuedConnection);
}

bool HotkeyRecorderView::event(QEvent* e)
{
    if (hasFocus() && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        // Every key belongs to the recording: Tab does not move the focus, no shortcut fires.
        auto* key = static_cast<QKeyEvent*>(e);
        e->accept();
        if (e->type() == QEvent::KeyPress)
            handleKey(key);
        return true;
    }
    if (e->type() == QEvent::KeyRelease && hasFocus())
        return true;
    return QWidget::event(e);
}

void HotkeyRecorderView::handleKey(QKeyEvent* e)
{
    if (e->isAutoRepeat())
        return;
    // Stored by position (what the global key source reports), shown as the layout prints it.
    const std::optional<quint16> code = KeyCodes::fromQtKey(e->key(), e->nativeVirtualKey(), e->nativeScanCode());
    if (!code)
        return;  // a key no macOS key code stands for: keep recording
    const quint16 shown = KeyCodes::fromQtKey(e->key(), e->nativeVirtualKey()).value_or(*code);
    if (*code == KeyCodes::escape) {
        refuse(L::Onboarding::hotkeyEscReserved());
        return;
    }
    if (KeyCodes::isModifierKeyCode(*code)) {
        if (*code == KeyCodes::capsLock || KeyCodes::modifierFlagForKeyCode(*code) == 0)
            return;
        deliver(0, *code, shown);
    } else {
        deliver(flagsFrom(e->modifiers()), *code, shown);
    }
    clearFocus();
}

void HotkeyRecorderView::refuse(const QString& reason)
{
    m_refusal = reason;
    setAccessibleDescription(reason);
    QToolTip::showText(mapToGlobal(QPoint(0, height())), reason, this);
}

void HotkeyRecorderView::deliver(quint64 modifiers, quint16 keyCode, quint16 shownKeyCode)
{
    const QString display = formatHotkey(modifiers, shownKeyCode);
    QPointer<HotkeyRecorderView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, modifiers, keyCode, display]() {
            if (!self)
                return;
            self->setHotkey(modifiers, keyCode);
            self->setRecording(false);
            Q_EMIT self->recorded(modifiers, keyCode, display);
        },
        Qt::QueuedConnection);
}

void HotkeyRecorderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    p.fillPath(path, DS::Colors::bg2());
    p.setPen(QPen(m_recording ? DS::Colors::text1() : DS::Colors::border(), 1));
    p.drawPath(path);
    p.setFont(font());
    p.setPen(DS::Colors::text1());
    p.drawText(rect(), Qt::AlignCenter, shownText());
}
