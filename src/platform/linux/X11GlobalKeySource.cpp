#include "platform/linux/X11GlobalKeySource.h"

#include "core/Log.h"

#include "platform/KeyCodes.h"
#include "settings/SettingsTypes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

QPointer<GlobalKeySource> g_override;

Display* dpy(void* d) { return static_cast<Display*>(d); }

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

bool isVirtualDevice(const QString& name) {
    return name.contains(QLatin1String("XTEST"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("Virtual core"), Qt::CaseInsensitive);
}

}  // namespace

GlobalKeySource& GlobalKeySource::shared() {
    if (g_override) return *g_override;
    static X11GlobalKeySource* instance = new X11GlobalKeySource(QCoreApplication::instance());
    return *instance;
}

void GlobalKeySource::setSharedOverride(GlobalKeySource* instance) { g_override = instance; }

X11GlobalKeySource::X11GlobalKeySource(QObject* parent) : GlobalKeySource(parent) {}

X11GlobalKeySource::~X11GlobalKeySource() {
    if (m_display) XCloseDisplay(dpy(m_display));
}

bool X11GlobalKeySource::isAvailable() const {
    if (m_running) return true;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int opcode = 0, ev = 0, err = 0, major = 2, minor = 2;
    const bool ok = XQueryExtension(d, "XInputExtension", &opcode, &ev, &err) &&
                    XIQueryVersion(d, &major, &minor) == Success && major >= 2;
    XCloseDisplay(d);
    return ok;
}

bool X11GlobalKeySource::start() {
    if (m_running) return true;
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
        qWarning().noquote() << "[KeySource] no XTest: grabbed keys that must pass cannot be replayed";
    m_display = d;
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

    // Which core modifier bits Alt and Super sit on in this keyboard map.
    XModifierKeymap* map = XGetModifierMapping(d);
    if (map) {
        const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L), super = XKeysymToKeycode(d, XK_Super_L),
                      num = XKeysymToKeycode(d, XK_Num_Lock);
        for (int m = 3; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode kc = map->modifiermap[m * map->max_keypermod + k];
                if (kc == 0) continue;
                if (kc == alt) m_optionMask = 1u << m;
                if (kc == super) m_commandMask = 1u << m;
                if (kc == num) m_numLockMask = 1u << m;
            }
        XFreeModifiermap(map);
    }
    if (!m_optionMask) m_optionMask = Mod1Mask;
    if (!m_commandMask) m_commandMask = Mod4Mask;

    // Modifiers already held when we start count as held.
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        const auto code = KeyCodes::fromKeysym(quint32(XkbKeycodeToKeysym(d, KeyCode(kc), 0, 0)));
        if (code && KeyCodes::isModifierKeyCode(*code)) {
            m_heldModifiers.insert(*code);
            m_downKeys.insert(kc);
            m_downKeyCodes.insert(kc, *code);
        }
    }
    XSync(d, False);

    m_notifier = new QSocketNotifier(ConnectionNumber(d), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalKeySource::readEvents);
    m_running = true;
    m_error.clear();
    refreshKeyboards();
    applyGrabPlan();
    qInfo().noquote() << "[KeySource] XInput2" << major << "." << minor << "raw key events on the root window";
    return true;
}

void X11GlobalKeySource::fail(const QString& error) {
    m_error = error;
    qWarning().noquote() << "[KeySource] ❌" << error;
    Q_EMIT failed(error);
}

void X11GlobalKeySource::readEvents() {
    Display* d = dpy(m_display);
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        // Under our own grab the server sends us the core events instead of the raw ones.
        if (ev.type == KeyPress || ev.type == KeyRelease) {
            if (!seen(int(ev.xkey.keycode), ev.type == KeyPress, ev.xkey.time))
                handleRawKey(int(ev.xkey.keycode), ev.type == KeyPress, 0);
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode) continue;
        if (!XGetEventData(d, &ev.xcookie)) continue;
        switch (ev.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
            if (!seen(raw->detail, ev.xcookie.evtype == XI_RawKeyPress, raw->time))
                handleRawKey(raw->detail, ev.xcookie.evtype == XI_RawKeyPress, raw->sourceid);
            break;
        }
        case XI_HierarchyChanged:
            refreshKeyboards();
            Q_EMIT keyboardsChanged();
            break;
        default:
            break;
        }
        XFreeEventData(d, &ev.xcookie);
    }
}

bool X11GlobalKeySource::seen(int xkeycode, bool press, unsigned long time) {
    // One key event can reach us twice (its raw event, then the core event of the grab it
    // activated): the server time tells them apart from a real second event.
    const Recent r{xkeycode, press, time};
    if (m_recent.contains(r)) return true;
    m_recent.append(r);
    if (m_recent.size() > kRecentEvents) m_recent.removeFirst();
    return false;
}

quint64 X11GlobalKeySource::currentFlags() const {
    quint64 flags = 0;
    for (quint16 code : m_heldModifiers) flags |= KeyCodes::modifierFlagForKeyCode(code);
    return flags;
}

bool X11GlobalKeySource::flagsHeld(quint64 required) const {
    return (currentFlags() & required) == required;
}

void X11GlobalKeySource::handleRawKey(int xkeycode, bool press, int sourceId) {
    // Our own replays come back as raw events: they were answered already.
    for (int i = 0; i < m_expectedReplays.size(); ++i) {
        if (m_expectedReplays[i] == qMakePair(xkeycode, press)) {
            m_expectedReplays.removeAt(i);
            return;
        }
    }
    Display* d = dpy(m_display);
    const bool repeat = press && m_downKeys.contains(xkeycode);
    std::optional<quint16> code;
    quint16 sourceCode = 0;
    if (!press && m_downKeyCodes.contains(xkeycode)) {
        code = m_downKeyCodes.value(xkeycode);  // a release reports what its press reported
    } else {
        code = KeyCodes::fromKeysym(quint32(XkbKeycodeToKeysym(d, KeyCode(xkeycode), 0, 0)));
        if (code) {
            const quint16 source = *code;
            sourceCode = source;
            const auto dev = std::find_if(m_keyboards.cbegin(), m_keyboards.cend(),
                                          [&](const KeyboardDevice& k) { return k.id == sourceId; });
            if (dev != m_keyboards.cend()) {
                for (const KeyRemap& r : m_remaps)
                    if (r.vendorId == dev->vendorId && r.productId == dev->productId && r.sourceKeyCode == source) {
                        code = r.targetKeyCode;
                        break;
                    }
            }
        }
    }
    if (press) m_downKeys.insert(xkeycode); else m_downKeys.remove(xkeycode);
    if (!code) return;  // no key of ours (media keys, ...)
    if (press) m_downKeyCodes.insert(xkeycode, *code); else m_downKeyCodes.remove(xkeycode);

    // Was the event delivered to us (under a grab) instead of the focused window?
    bool delivered = m_keyboardGrabbed || m_passiveActiveKey != 0;
    if (!delivered && press && !repeat) {
        for (const KeyGrabPlan::Key& k : m_grabbedKeys) {
            const auto sym = KeyCodes::toKeysym(k.keyCode);
            if (sym && XKeysymToKeycode(d, KeySym(*sym)) == xkeycode && flagsHeld(k.requiredFlags)) {
                delivered = true;
                m_passiveActiveKey = xkeycode;
                break;
            }
        }
    }

    GlobalKeyEvent e;
    e.keyCode = *code;
    e.isAutoRepeat = repeat;
    e.deviceId = sourceId;
    e.sourceKeyCode = sourceCode ? sourceCode : *code;
    if (KeyCodes::isModifierKeyCode(*code)) {
        if (repeat) return;  // modifiers do not repeat on the platform we mirror
        if (press) m_heldModifiers.insert(*code); else m_heldModifiers.remove(*code);
        e.type = GlobalKeyEvent::Type::flagsChanged;
    } else {
        e.type = press ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp;
    }
    e.flags = currentFlags();

    const bool swallow = m_filter ? m_filter(e) : false;
    if (!press && m_passiveActiveKey == xkeycode) m_passiveActiveKey = 0;  // the grab ends with it
    if (delivered && !swallow) replay(xkeycode, press);
    else if (!delivered && swallow)
        qCDebug(lcKeys).noquote() << "[KeySource] key" << e.keyCode << "reached the window: no grab was held for it";
    Q_EMIT keyEvent(e);
    applyGrabPlan();
}

void X11GlobalKeySource::replay(int xkeycode, bool press) {
    Display* d = dpy(m_display);
    if (m_keyboardGrabbed || m_passiveActiveKey != 0) {
        XUngrabKeyboard(d, CurrentTime);
        m_keyboardGrabbed = false;
        if (press) m_passiveActiveKey = 0;
    }
    m_expectedReplays.append({xkeycode, press});
    XTestFakeKeyEvent(d, unsigned(xkeycode), press ? True : False, CurrentTime);
    // The round trip makes sure the server has delivered the replay before any new grab.
    XSync(d, False);
}

unsigned X11GlobalKeySource::xModifiersFor(quint64 flags) const {
    unsigned m = 0;
    if (flags & ModifierFlag::shift) m |= ShiftMask;
    if (flags & ModifierFlag::control) m |= ControlMask;
    if (flags & ModifierFlag::option) m |= m_optionMask;
    if (flags & ModifierFlag::command) m |= m_commandMask;
    return m;
}

void X11GlobalKeySource::grabKey(const KeyGrabPlan::Key& key, bool grab) {
    Display* d = dpy(m_display);
    const auto sym = KeyCodes::toKeysym(key.keyCode);
    const KeyCode kc = sym ? XKeysymToKeycode(d, KeySym(*sym)) : 0;
    if (kc == 0) {
        if (grab) qWarning().noquote() << "[KeySource] no X key for key code" << key.keyCode << "- it cannot be grabbed";
        return;
    }
    const unsigned required = xModifiersFor(key.requiredFlags);
    // Extra modifiers do not matter: grab every combination that contains the required ones.
    const unsigned all = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    const unsigned free = all & ~required;
    const Window root = DefaultRootWindow(d);
    for (unsigned sub = free;; sub = (sub - 1) & free) {
        if (grab) XGrabKey(d, kc, required | sub, root, False, GrabModeAsync, GrabModeAsync);
        else XUngrabKey(d, kc, required | sub, root);
        if (sub == 0) break;
    }
}

void X11GlobalKeySource::setGrabPlan(const KeyGrabPlan& plan) {
    m_plan = plan;
    applyGrabPlan();
}

void X11GlobalKeySource::applyGrabPlan() {
    if (!m_running) return;
    Display* d = dpy(m_display);
    auto oldHandler = XSetErrorHandler(ignoreXErrors);
    if (m_grabbedKeys != m_plan.keys) {
        for (const auto& k : m_grabbedKeys) grabKey(k, false);
        for (const auto& k : m_plan.keys) grabKey(k, true);
        m_grabbedKeys = m_plan.keys;
    }
    if (m_plan.keyboard && !m_keyboardGrabbed) {
        const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        m_keyboardGrabbed = status == GrabSuccess;
        if (!m_keyboardGrabbed)
            qWarning().noquote() << "[KeySource] the keyboard is held by another client (" << status
                                 << "): keys of this hold also reach the window";
    } else if (!m_plan.keyboard && (m_keyboardGrabbed)) {
        XUngrabKeyboard(d, CurrentTime);
        m_keyboardGrabbed = false;
    }
    XSync(d, False);
    XSetErrorHandler(oldHandler);
}

void X11GlobalKeySource::refreshKeyboards() {
    Display* d = dpy(m_display);
    QList<KeyboardDevice> list;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    const Atom productAtom = XInternAtom(d, "Device Product ID", True);
    for (int i = 0; i < count; ++i) {
        if (info[i].use != XISlaveKeyboard || !info[i].enabled) continue;
        KeyboardDevice k;
        k.id = info[i].deviceid;
        k.name = QString::fromUtf8(info[i].name);
        if (isVirtualDevice(k.name)) continue;
        if (productAtom != 0) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(d, k.id, productAtom, 0, 2, False, AnyPropertyType, &type, &format,
                              &items, &after, &data) == Success && data) {
                if (format == 32 && items >= 2) {
                    const auto* v = reinterpret_cast<const quint32*>(data);
                    k.vendorId = v[0];
                    k.productId = v[1];
                }
                XFree(data);
            }
        }
        list.append(k);
    }
    if (info) XIFreeDeviceInfo(info);
    m_keyboards = list;
}
