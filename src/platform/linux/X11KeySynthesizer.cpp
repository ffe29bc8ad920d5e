#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11KeySynthesizer.h"

#include "platform/KeyCodes.h"
#include "core/ModifierFlags.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/WaylandKeySynthesizer.h"

#include <QDebug>
#include <QMutexLocker>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// Modifier flags in the order they go down; each is pressed as its left key.
struct ModifierKey {
    quint64 flag;
    KeySym keysym;
};
constexpr ModifierKey kModifierKeys[] = {
    {ModifierFlag::control, XK_Control_L},
    {ModifierFlag::option, XK_Alt_L},
    {ModifierFlag::shift, XK_Shift_L},
    {ModifierFlag::command, XK_Super_L},
};

}  // namespace

std::unique_ptr<KeySynthesizer> LinuxPlatform::makeKeySynthesizer()
{
    // In a Wayland session XTest reaches only XWayland windows; the compositor's virtual
    // keyboard, where it offers one, reaches every window.
    if (WaylandClient* wayland = WaylandClient::instance())
        if (std::unique_ptr<KeySynthesizer> keys = WaylandKeySynthesizer::create(*wayland))
            return keys;
    return std::unique_ptr<KeySynthesizer>(new X11KeySynthesizer);
}

X11KeySynthesizer::X11KeySynthesizer() = default;

X11KeySynthesizer::~X11KeySynthesizer()
{
    QMutexLocker lock(&m_mutex);
    releaseHeldLocked();
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

void X11KeySynthesizer::releaseHeldLocked()
{
    if (!m_display || m_held.isEmpty())
        return;
    for (unsigned kc : std::as_const(m_held))
        XTestFakeKeyEvent(dpy(m_display), kc, False, CurrentTime);
    XSync(dpy(m_display), False);
    m_held.clear();
}

bool X11KeySynthesizer::ensureDisplay() const
{
    if (m_display || m_triedOpen)
        return m_display != nullptr;
    m_triedOpen = true;
    Display* d = XOpenDisplay(nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (d && !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        qCWarning(lcPlatform).noquote() << "[KeySynth] the X server has no XTest: synthetic keys are off";
        XCloseDisplay(d);
        d = nullptr;
    }
    if (!d)
        qCWarning(lcPlatform).noquote() << "[KeySynth] no X display: synthetic keys are off";
    m_display = d;
    return d != nullptr;
}

bool X11KeySynthesizer::postKeyChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::both);
}

bool X11KeySynthesizer::pressChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::press);
}

bool X11KeySynthesizer::releaseChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::release);
}

bool X11KeySynthesizer::post(quint16 keyCode, quint64 modifierFlags, Half half)
{
    QMutexLocker lock(&m_mutex);
    if (!ensureDisplay())
        return false;
    Display* d = dpy(m_display);
    const auto sym = KeyCodes::toKeysym(keyCode);
    const KeyCode key = sym ? XKeysymToKeycode(d, KeySym(*sym)) : 0;
    if (key == 0) {
        qCWarning(lcPlatform).noquote() << "[KeySynth] no X key for key code" << keyCode;
        return false;
    }
    QList<KeyCode> mods;
    for (const ModifierKey& m : kModifierKeys) {
        if (!(modifierFlags & m.flag))
            continue;
        const KeyCode kc = XKeysymToKeycode(d, m.keysym);
        if (kc == 0) {
            qCWarning(lcPlatform).noquote()
                << "[KeySynth] the keyboard map has no modifier key for" << Qt::hex << m.flag;
            return false;
        }
        mods.append(kc);
    }
    if (half != Half::release) {
        for (KeyCode kc : mods)
            XTestFakeKeyEvent(d, kc, True, CurrentTime);
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        if (half == Half::press) {
            m_held.insert(key);
            for (KeyCode kc : mods)
                m_held.insert(kc);
        }
    }
    if (half != Half::press) {
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        for (auto it = mods.crbegin(); it != mods.crend(); ++it)
            XTestFakeKeyEvent(d, *it, False, CurrentTime);
        m_held.remove(key);
        for (KeyCode kc : mods)
            m_held.remove(kc);
    }
    XSync(d, False);
    return true;
}

bool X11KeySynthesizer::postKey(quint16 keyCode, bool press)
{
    QMutexLocker lock(&m_mutex);
    if (!ensureDisplay())
        return false;
    Display* d = dpy(m_display);
    const auto sym = KeyCodes::toKeysym(keyCode);
    const KeyCode key = sym ? XKeysymToKeycode(d, KeySym(*sym)) : 0;
    if (key == 0)
        return false;
    XTestFakeKeyEvent(d, key, press ? True : False, CurrentTime);
    if (press)
        m_held.insert(key);
    else
        m_held.remove(key);
    XSync(d, False);
    return true;
}

bool X11KeySynthesizer::keyboardHeldByOther() const
{
    QMutexLocker lock(&m_mutex);
    if (!ensureDisplay())
        return false;
    // Only a grab of our own tells: it fails while another client holds one.
    Display* d = dpy(m_display);
    const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return status == AlreadyGrabbed || status == GrabFrozen;
}

quint64 X11KeySynthesizer::heldModifiers() const
{
    QMutexLocker lock(&m_mutex);
    if (!ensureDisplay())
        return 0;
    Display* d = dpy(m_display);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    quint64 flags = 0;
    const struct {
        KeySym sym;
        quint16 code;
    } held[] = {
        {XK_Shift_L, KeyCodes::leftShift},
        {XK_Shift_R, KeyCodes::rightShift},
        {XK_Control_L, KeyCodes::leftControl},
        {XK_Control_R, KeyCodes::rightControl},
        {XK_Alt_L, KeyCodes::leftOption},
        {XK_Alt_R, KeyCodes::rightOption},
        {XK_ISO_Level3_Shift, KeyCodes::rightOption},
        {XK_Super_L, KeyCodes::leftCommand},
        {XK_Super_R, KeyCodes::rightCommand},
    };
    for (const auto& h : held) {
        const KeyCode kc = XKeysymToKeycode(d, h.sym);
        if (kc != 0 && (keys[kc / 8] & (1 << (kc % 8))))
            flags |= KeyCodes::modifierFlagForKeyCode(h.code);
    }
    return flags;
}
