#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/X11GlobalKeySource.h"

#include "core/Log.h"

#include "platform/KeyCodes.h"
#include "core/ModifierFlags.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>

namespace {

// How long, and how often, a refused keyboard grab is tried again within one hold.
constexpr int kGrabRetryMs = 500;
constexpr int kGrabRetryIntervalMs = 10;

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

// BadAccess on a grab means another client holds that key.
int g_grabRefusals = 0;
int countGrabRefusals(Display*, XErrorEvent* e)
{
    if (e->error_code == BadAccess && e->request_code == X_GrabKey)
        ++g_grabRefusals;
    return 0;
}

// Xlib's I/O error handler is process-wide and exits by default, so ours spares key-source
// connections and chains the rest.
QList<Display*> g_sourceDisplays;
XIOErrorHandler g_previousIOErrorHandler = nullptr;
int keySourceIOError(Display* d)
{
    if (g_sourceDisplays.contains(d))
        return 0;
    return g_previousIOErrorHandler ? g_previousIOErrorHandler(d) : 0;
}
void watchConnection(Display* d)
{
    static const bool installed = [] {
        g_previousIOErrorHandler = XSetIOErrorHandler(keySourceIOError);
        return true;
    }();
    Q_UNUSED(installed);
    g_sourceDisplays.append(d);
}

// Evdev when the key-code set's name says so or names nothing, as on every current server.
bool usesEvdevKeymap(Display* d)
{
    XkbDescPtr xkb = XkbAllocKeyboard();
    if (!xkb)
        return true;
    bool evdev = true;
    if (XkbGetNames(d, XkbKeycodesNameMask, xkb) == Success && xkb->names && xkb->names->keycodes) {
        if (char* name = XGetAtomName(d, xkb->names->keycodes)) {
            evdev = QByteArray(name).contains("evdev");
            XFree(name);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return evdev;
}

}  // namespace

std::unique_ptr<GlobalKeySource> LinuxPlatform::makeGlobalKeySource()
{
    return std::unique_ptr<GlobalKeySource>(new X11GlobalKeySource);
}

X11GlobalKeySource::X11GlobalKeySource(QObject* parent) : GlobalKeySource(parent)
{
    m_grabRetry.setSingleShot(true);
    m_grabRetry.setInterval(kGrabRetryIntervalMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &X11GlobalKeySource::applyGrabPlan);
}

X11GlobalKeySource::~X11GlobalKeySource()
{
    if (!m_display)
        return;
    g_sourceDisplays.removeAll(dpy(m_display));
    XCloseDisplay(dpy(m_display));
}

bool X11GlobalKeySource::isAvailable() const
{
    if (m_running)
        return true;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    int opcode = 0, ev = 0, err = 0, major = 2, minor = 2;
    const bool ok = XQueryExtension(d, "XInputExtension", &opcode, &ev, &err) &&
                    XIQueryVersion(d, &major, &minor) == Success && major >= 2;
    XCloseDisplay(d);
    return ok;
}

void X11GlobalKeySource::connectionLostHandler(_XDisplay*, void* self)
{
    // Inside the failing Xlib call; the source stops once it has unwound.
    auto* source = static_cast<X11GlobalKeySource*>(self);
    source->m_connectionLost = true;
    QPointer<X11GlobalKeySource> guard(source);
    QMetaObject::invokeMethod(
        source,
        [guard] {
            if (guard)
                guard->handleConnectionLost();
        },
        Qt::QueuedConnection);
}

bool X11GlobalKeySource::start()
{
    if (m_running)
        return true;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fail(QStringLiteral("cannot open the X display"));
        return false;
    }
    int ev = 0, err = 0, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &m_xiOpcode, &ev, &err)) {
        XCloseDisplay(d);
        fail(QStringLiteral("the X server has no XInput extension"));
        return false;
    }
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2) {
        XCloseDisplay(d);
        fail(QStringLiteral("the X server's XInput is older than 2.0"));
        return false;
    }
    int xtestEv = 0, xtestErr = 0, xtMajor = 0, xtMinor = 0;
    if (!XTestQueryExtension(d, &xtestEv, &xtestErr, &xtMajor, &xtMinor))
        qCWarning(lcPlatform).noquote() << "[KeySource] no XTest: grabbed keys that must pass cannot be replayed";
    m_display = d;
    m_connectionLost = false;
    watchConnection(d);
    XSetIOErrorExitHandler(d, &X11GlobalKeySource::connectionLostHandler, this);
    m_evdevKeymap = usesEvdevKeymap(d);
    if (!m_evdevKeymap)
        qCWarning(lcPlatform).noquote()
            << "[KeySource] ⚠️ the keymap is not evdev: keys are read by their keysym, not their position";
    // Otherwise a grab shows each repeat as release and press, and the release ends a hold.
    Bool detectableRepeat = False;
    if (!XkbSetDetectableAutoRepeat(d, True, &detectableRepeat) || !detectableRepeat)
        qCWarning(lcPlatform).noquote()
            << "[KeySource] ⚠️ the server cannot report auto-repeat as presses alone: holding a key hotkey "
               "longer than the repeat delay ends the hold";
    const Window root = DefaultRootWindow(d);

    unsigned char rawMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawMask, XI_RawKeyPress);
    XISetMask(rawMask, XI_RawKeyRelease);
    unsigned char hierMask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierMask, XI_HierarchyChanged);
    XIEventMask masks[2];
    masks[0].deviceid = XIAllMasterDevices;
    masks[0].mask_len = sizeof(rawMask);
    masks[0].mask = rawMask;
    masks[1].deviceid = XIAllDevices;
    masks[1].mask_len = sizeof(hierMask);
    masks[1].mask = hierMask;
    XISelectEvents(d, root, masks, 2);
    m_activeWindowAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d, root, PropertyChangeMask);

    XModifierKeymap* map = XGetModifierMapping(d);
    if (map) {
        const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L), super = XKeysymToKeycode(d, XK_Super_L),
                      num = XKeysymToKeycode(d, XK_Num_Lock);
        for (int m = 3; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode kc = map->modifiermap[m * map->max_keypermod + k];
                if (kc == 0)
                    continue;
                if (kc == alt)
                    m_optionMask = 1u << m;
                if (kc == super)
                    m_commandMask = 1u << m;
                if (kc == num)
                    m_numLockMask = 1u << m;
            }
        XFreeModifiermap(map);
    }
    if (!m_optionMask)
        m_optionMask = Mod1Mask;
    if (!m_commandMask)
        m_commandMask = Mod4Mask;

    // Modifiers already held when we start count as held.
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8))))
            continue;
        const quint16 code = keyCodeForXKeycode(kc);
        if (KeyCodes::isModifierKeyCode(code)) {
            m_heldModifiers.insert(code);
            m_downKeys.insert(kc);
            m_downKeyCodes.insert(kc, code);
        }
    }
    XSync(d, False);

    m_notifier = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalKeySource::readEvents);
    m_running = true;
    m_error.clear();
    m_devices.refresh(m_display);
    applyGrabPlan();
    qCInfo(lcPlatform).noquote() << "[KeySource] XInput2" << major << "." << minor
                                 << "raw key events on the root window";
    return true;
}

void X11GlobalKeySource::fail(const QString& error)
{
    m_error = error;
    qCWarning(lcPlatform).noquote() << "[KeySource] ❌" << error;
    Q_EMIT failed(error);
}

void X11GlobalKeySource::handleConnectionLost()
{
    if (!m_running)
        return;
    m_running = false;
    delete m_notifier;
    m_notifier = nullptr;
    g_sourceDisplays.removeAll(dpy(m_display));
    XCloseDisplay(dpy(m_display));  // skips the server round trip on a broken connection
    m_display = nullptr;
    m_downKeys.clear();
    m_downKeyCodes.clear();
    m_heldModifiers.clear();
    m_owedPresses.clear();
    m_replays.clear();
    m_keyboardGrabbed = false;
    m_grabbedKeys.clear();
    m_passiveActiveKey = 0;
    fail(QStringLiteral("the connection to the X server was lost"));
}

quint16 X11GlobalKeySource::keyCodeForXKeycode(int xkeycode) const
{
    if (m_evdevKeymap && xkeycode > KeyCodes::evdevXKeycodeOffset) {
        if (auto code = KeyCodes::fromEvdev(quint32(xkeycode - KeyCodes::evdevXKeycodeOffset)))
            return *code;
    }
    if (m_display) {
        const KeySym sym = XkbKeycodeToKeysym(dpy(m_display), KeyCode(xkeycode), 0, 0);
        if (auto code = KeyCodes::fromKeysym(quint32(sym)))
            return *code;
    }
    return KeyCodes::unmappedKey(quint32(xkeycode));
}

int X11GlobalKeySource::xKeycodeForKeyCode(quint16 keyCode) const
{
    if (KeyCodes::isUnmappedKey(keyCode))
        return keyCode - KeyCodes::unmappedKeyBase;
    if (m_evdevKeymap) {
        if (auto evdev = KeyCodes::toEvdev(keyCode))
            return int(*evdev) + KeyCodes::evdevXKeycodeOffset;
    }
    const auto sym = KeyCodes::toKeysym(keyCode);
    return sym && m_display ? int(XKeysymToKeycode(dpy(m_display), KeySym(*sym))) : 0;
}

void X11GlobalKeySource::readEvents()
{
    if (!m_running)
        return;
    Display* d = dpy(m_display);
    while (!m_connectionLost && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        m_replay.eventTaken();
        // Under our grab core events replace raw ones, except the press activating a key grab, which
        // comes both ways; server time alone cannot pair them.
        if (ev.type == KeyPress || ev.type == KeyRelease) {
            const RawKey key{int(ev.xkey.keycode), ev.type == KeyPress, ev.xkey.time};
            const bool duplicate = m_lastRaw == key;
            m_lastRaw.reset();
            if (!duplicate)
                handleRawKey(key.keycode, key.press, 0, true, key.time);
            continue;
        }
        if (ev.type == PropertyNotify) {
            if (ev.xproperty.atom == m_activeWindowAtom)
                Q_EMIT keyStateMayBeStale();
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode)
            continue;
        if (!XGetEventData(d, &ev.xcookie))
            continue;
        switch (ev.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
            m_lastRaw = RawKey{raw->detail, ev.xcookie.evtype == XI_RawKeyPress, raw->time};
            handleRawKey(raw->detail, ev.xcookie.evtype == XI_RawKeyPress, raw->sourceid, false, raw->time);
            break;
        }
        case XI_HierarchyChanged:
            m_devices.refresh(m_display);
            Q_EMIT keyboardsChanged();
            Q_EMIT keyStateMayBeStale();  // a keyboard that went away sends no releases
            break;
        default: break;
        }
        XFreeEventData(d, &ev.xcookie);
        if (!m_running)
            return;
    }
}

quint64 X11GlobalKeySource::currentFlags() const
{
    quint64 flags = 0;
    for (quint16 code : m_heldModifiers)
        flags |= KeyCodes::modifierFlagForKeyCode(code);
    return flags;
}

bool X11GlobalKeySource::flagsHeld(quint64 required) const
{
    return (currentFlags() & required) == required;
}

void X11GlobalKeySource::handleRawKey(int xkeycode, bool press, int sourceId, bool viaGrab, unsigned long time)
{
    // Our own replays come back as raw events, already answered.
    if (m_replay.consumeEcho(xkeycode, press))
        return;
    const bool repeat = press && m_downKeys.contains(xkeycode);
    quint16 code = 0;
    quint16 sourceCode = 0;
    if (!press && m_downKeyCodes.contains(xkeycode)) {
        code = m_downKeyCodes.value(xkeycode);  // a release reports what its press reported
        sourceCode = keyCodeForXKeycode(xkeycode);
    } else {
        sourceCode = keyCodeForXKeycode(xkeycode);
        code = m_devices.remapped(sourceId, sourceCode).value_or(sourceCode);
    }
    if (press)
        m_downKeys.insert(xkeycode);
    else
        m_downKeys.remove(xkeycode);
    if (press)
        m_downKeyCodes.insert(xkeycode, code);
    else
        m_downKeyCodes.remove(xkeycode);

    // The event kind, not the grab now held, says whether the window missed it: replays release and
    // retake the keyboard.
    bool delivered = viaGrab;
    if (!delivered && press && !repeat) {
        for (const KeyGrabPlan::Key& k : m_grabbedKeys) {
            if (xKeycodeForKeyCode(k.keyCode) == xkeycode && flagsHeld(k.requiredFlags)) {
                delivered = true;
                m_passiveActiveKey = xkeycode;
                break;
            }
        }
    }

    GlobalKeyEvent e;
    e.keyCode = code;
    e.isAutoRepeat = repeat;
    e.deviceId = sourceId;
    e.sourceKeyCode = sourceCode;
    e.serverTimeMs = time;
    if (KeyCodes::isModifierKeyCode(code)) {
        if (repeat)
            return;  // modifiers do not repeat on the platform we mirror
        if (press)
            m_heldModifiers.insert(code);
        else
            m_heldModifiers.remove(code);
        e.type = GlobalKeyEvent::Type::flagsChanged;
    } else {
        e.type = press ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
    }
    e.flags = currentFlags();

    const bool swallow = m_filter ? m_filter(e) : false;
    if (!m_running)
        return;  // the filter's work found the connection gone
    if (!press && m_passiveActiveKey == xkeycode)
        m_passiveActiveKey = 0;  // the grab ends with it
    if (press) {
        // The server drops a posted press of a key that is still held, so the window gets the
        // press once the key is up. A repeat is of a held key: once it is up the repeat is stale,
        // and posted then it would type the key without the modifiers held with it.
        if (delivered && !swallow && !repeat)
            queueReplay(xkeycode, true);
    } else if (swallow) {
        dropReplay(xkeycode);  // a skill's tap: the window never gets the key
    } else if (m_owedPresses.contains(xkeycode) || (delivered && !m_replays.isEmpty())) {
        queueReplay(xkeycode, false);
    } else if (delivered) {
        // The window has the press and nothing passed is waiting: its release goes at once.
        m_replays.append({xkeycode, false});
        flushReplays();
    }
    if (!delivered && swallow)
        qCDebug(lcKeys).noquote() << "[KeySource] key" << e.keyCode << "reached the window: no grab was held for it";
    Q_EMIT keyEvent(e);
    applyGrabPlan();
}

void X11GlobalKeySource::queueReplay(int xkeycode, bool press)
{
    m_replays.append({xkeycode, press});
    if (press) {
        m_owedPresses.insert(xkeycode);
        return;
    }
    m_owedPresses.remove(xkeycode);
    // A key pressed before another is typed before it, even when let go of after it (x down,
    // y down, y up, x up types "xy"), and a modifier held over a key still applies to it.
    if (m_owedPresses.isEmpty())
        flushReplays();
}

void X11GlobalKeySource::dropReplay(int xkeycode)
{
    if (!m_owedPresses.remove(xkeycode))
        return;
    for (qsizetype i = m_replays.size() - 1; i >= 0; --i) {
        if (m_replays.at(i).xkeycode == xkeycode) {  // its press: the key is held, nothing follows
            m_replays.removeAt(i);
            break;
        }
    }
    if (m_owedPresses.isEmpty())
        flushReplays();
}

void X11GlobalKeySource::flushReplays()
{
    if (m_replays.isEmpty())
        return;
    Display* d = dpy(m_display);
    if (m_keyboardGrabbed || m_passiveActiveKey != 0) {
        XUngrabKeyboard(d, CurrentTime);
        m_keyboardGrabbed = false;
        m_passiveActiveKey = 0;
    }
    for (const Replay& r : std::exchange(m_replays, {}))
        m_replay.replay(m_display, r.xkeycode, r.press);
}

void X11GlobalKeySource::forgetKey(int xkeycode)
{
    m_downKeys.remove(xkeycode);
    dropReplay(xkeycode);
    const quint16 code = m_downKeyCodes.take(xkeycode);
    if (KeyCodes::isModifierKeyCode(code))
        m_heldModifiers.remove(code);
    if (m_passiveActiveKey == xkeycode)
        m_passiveActiveKey = 0;  // the server ended it with the key
}

std::optional<QSet<quint16>> X11GlobalKeySource::keysDown()
{
    if (!m_running)
        return std::nullopt;
    // Events already on their way first, so the answer matches what was reported.
    XSync(dpy(m_display), False);
    readEvents();
    if (!m_running || m_connectionLost)
        return std::nullopt;
    char keys[32] = {};
    XQueryKeymap(dpy(m_display), keys);
    if (m_connectionLost)
        return std::nullopt;
    QSet<quint16> down;
    for (int kc = 8; kc < 256; ++kc) {
        const bool isDown = keys[kc / 8] & (1 << (kc % 8));
        if (!isDown) {
            if (m_downKeys.contains(kc))
                forgetKey(kc);
            continue;
        }
        down.insert(m_downKeyCodes.contains(kc) ? m_downKeyCodes.value(kc) : keyCodeForXKeycode(kc));
    }
    return down;
}

bool X11GlobalKeySource::holdsKeyboard()
{
    if (!m_running)
        return false;
    // A release already sent ends the hold's grab once read; the ungrab then reaches the server
    // before anything this caller posts on another connection.
    XSync(dpy(m_display), False);
    readEvents();
    if (!m_running || m_connectionLost)
        return false;
    XSync(dpy(m_display), False);
    return m_keyboardGrabbed || m_passiveActiveKey != 0;
}

unsigned X11GlobalKeySource::xModifiersFor(quint64 flags) const
{
    unsigned m = 0;
    if (flags & ModifierFlag::shift)
        m |= ShiftMask;
    if (flags & ModifierFlag::control)
        m |= ControlMask;
    if (flags & ModifierFlag::option)
        m |= m_optionMask;
    if (flags & ModifierFlag::command)
        m |= m_commandMask;
    return m;
}

void X11GlobalKeySource::grabKey(const KeyGrabPlan::Key& key, bool grab)
{
    Display* d = dpy(m_display);
    const int kc = xKeycodeForKeyCode(key.keyCode);
    if (kc == 0) {
        if (grab)
            qCWarning(lcPlatform).noquote()
                << "[KeySource] no X key for key code" << key.keyCode << "- it cannot be grabbed";
        return;
    }
    const unsigned required = xModifiersFor(key.requiredFlags);
    // Every modifier combination containing the required ones.
    const unsigned all = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    const unsigned free = all & ~required;
    const Window root = DefaultRootWindow(d);
    for (unsigned sub = free;; sub = (sub - 1) & free) {
        if (grab)
            XGrabKey(d, kc, required | sub, root, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(d, kc, required | sub, root);
        if (sub == 0)
            break;
    }
}

void X11GlobalKeySource::setGrabPlan(const KeyGrabPlan& plan)
{
    m_plan = plan;
    applyGrabPlan();
}

void X11GlobalKeySource::applyGrabPlan()
{
    if (!m_running || m_connectionLost)
        return;
    // After every event, so an unchanged plan costs no request. An active passive grab holds the
    // keyboard until its key goes up.
    const bool keysChanged = m_grabbedKeys != m_plan.keys;
    const bool grabKeyboard = m_plan.keyboard && !m_keyboardGrabbed && m_passiveActiveKey == 0;
    const bool ungrabKeyboard = !m_plan.keyboard && m_keyboardGrabbed;
    if (!m_plan.keyboard) {
        m_grabRetry.stop();
        m_grabRefusedSince.invalidate();
        m_grabRefusalTold = false;
    }
    if (!keysChanged && !grabKeyboard && !ungrabKeyboard)
        return;
    Display* d = dpy(m_display);
    auto oldHandler = XSetErrorHandler(countGrabRefusals);
    QStringList refused;
    if (keysChanged) {
        for (const auto& k : m_grabbedKeys)
            grabKey(k, false);
        for (const auto& k : m_plan.keys) {
            g_grabRefusals = 0;
            grabKey(k, true);
            XSync(d, False);
            if (g_grabRefusals > 0)
                refused << QStringLiteral(
                               "another application holds the hotkey's key (key code %1): it also reaches "
                               "the focused window")
                               .arg(k.keyCode);
        }
        m_grabbedKeys = m_plan.keys;
    }
    if (grabKeyboard) {
        const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        m_keyboardGrabbed = status == GrabSuccess;
        if (m_keyboardGrabbed) {
            if (m_grabRefusedSince.isValid())
                qCInfo(lcPlatform).noquote() << "[KeySource] took the keyboard after" << m_grabRefusedSince.elapsed()
                                             << "ms of another client's grab";
            m_grabRefusedSince.invalidate();
            m_grabRetry.stop();
        } else {
            // Another client's grab is often a moment's (a window manager's, a menu closing): try
            // again for a short while, as X11 launchers do, before the keys go to the window.
            if (!m_grabRefusedSince.isValid())
                m_grabRefusedSince.start();
            const bool tryAgain =
                (status == AlreadyGrabbed || status == GrabFrozen) && m_grabRefusedSince.elapsed() < kGrabRetryMs;
            if (tryAgain) {
                m_grabRetry.start();
            } else if (!m_grabRetry.isActive() && !m_grabRefusalTold) {
                m_grabRefusalTold = true;
                qCWarning(lcPlatform).noquote() << "[KeySource] the keyboard is held by another client (" << status
                                                << "): keys of this hold also reach the window";
            }
        }
    } else if (ungrabKeyboard) {
        XUngrabKeyboard(d, CurrentTime);
        m_keyboardGrabbed = false;
    }
    // Grab errors were collected above; this sync only sends the ungrabs.
    if (keysChanged)
        XSync(d, False);
    else
        XFlush(d);
    XSetErrorHandler(oldHandler);
    for (const QString& error : refused) {
        qCWarning(lcPlatform).noquote() << "[KeySource] ⚠️" << error;
        Q_EMIT grabRefused(error);
    }
}
