#include "platform/linux/WaylandKeySynthesizer.h"

#include "core/Log.h"
#include "core/ModifierFlags.h"
#include "platform/KeyCodes.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/WaylandProtocols.h"

#include <QElapsedTimer>

#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr uint32_t kKeymapFormatXkbV1 = 1;
constexpr uint32_t kKeyReleased = 0;
constexpr uint32_t kKeyPressed = 1;

// The keymap as a sealed memory file, as the protocol takes it.
int keymapFile(const char* text, uint32_t* size)
{
    *size = uint32_t(std::strlen(text) + 1);
    const int fd = memfd_create("orlune-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t written = 0;
    while (written < ssize_t(*size)) {
        const ssize_t n = ::write(fd, text + written, *size - written);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    return fd;
}

quint32 modBit(xkb_keymap* keymap, const char* name)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}
}  // namespace

std::unique_ptr<WaylandKeySynthesizer> WaylandKeySynthesizer::create(WaylandClient& client)
{
    if (!client.virtualKeyboardManager() || !client.seat())
        return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        qCWarning(lcPlatform).noquote() << "[KeySynth] ⚠️ No US keymap to give the virtual keyboard";
        return nullptr;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    uint32_t size = 0;
    const int fd = text ? keymapFile(text, &size) : -1;
    std::free(text);
    const quint32 shift = modBit(keymap, XKB_MOD_NAME_SHIFT), control = modBit(keymap, XKB_MOD_NAME_CTRL),
                  alt = modBit(keymap, XKB_MOD_NAME_ALT), super = modBit(keymap, XKB_MOD_NAME_LOGO);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    if (fd < 0)
        return nullptr;
    wl_proxy* keyboard = WaylandProtocols::createVirtualKeyboard(client.virtualKeyboardManager(), client.seat());
    WaylandProtocols::keymap(keyboard, kKeymapFormatXkbV1, fd, size);
    ::close(fd);
    // The compositor refuses an unauthorised client by ending the connection.
    if (!client.roundtrip())
        return nullptr;
    qCInfo(lcPlatform).noquote() << "[KeySynth] ✅ Keys go through a virtual keyboard of the compositor";
    return std::unique_ptr<WaylandKeySynthesizer>(
        new WaylandKeySynthesizer(client, keyboard, shift, control, alt, super));
}

WaylandKeySynthesizer::WaylandKeySynthesizer(WaylandClient& client, wl_proxy* keyboard, quint32 shift, quint32 control,
                                             quint32 alt, quint32 super)
    : m_client(client), m_keyboard(keyboard), m_shift(shift), m_control(control), m_alt(alt), m_super(super)
{}

WaylandKeySynthesizer::~WaylandKeySynthesizer()
{
    QMutexLocker lock(&m_mutex);
    // A key left down would repeat into the focused window.
    for (quint32 key : std::as_const(m_held))
        WaylandProtocols::key(m_keyboard, nowMs(), key, kKeyReleased);
    WaylandProtocols::modifiers(m_keyboard, 0, 0, 0, 0);
    WaylandProtocols::destroyVirtualKeyboard(m_keyboard);
    m_client.flush();
}

bool WaylandKeySynthesizer::postKeyChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::both);
}

bool WaylandKeySynthesizer::pressChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::press);
}

bool WaylandKeySynthesizer::releaseChord(quint16 keyCode, quint64 modifierFlags)
{
    return post(keyCode, modifierFlags, Half::release);
}

quint32 WaylandKeySynthesizer::maskFor(quint64 flags) const
{
    quint32 mask = 0;
    if (flags & ModifierFlag::shift)
        mask |= m_shift;
    if (flags & ModifierFlag::control)
        mask |= m_control;
    if (flags & ModifierFlag::option)
        mask |= m_alt;
    if (flags & ModifierFlag::command)
        mask |= m_super;
    return mask;
}

quint32 WaylandKeySynthesizer::nowMs() const
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return quint32(clock.elapsed());
}

bool WaylandKeySynthesizer::post(quint16 keyCode, quint64 modifierFlags, Half half)
{
    const std::optional<quint32> key = KeyCodes::toEvdev(keyCode);
    if (!key) {
        qCWarning(lcPlatform).noquote() << "[KeySynth] no evdev key for key code" << keyCode;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const quint32 mask = maskFor(modifierFlags);
    if (half != Half::release) {
        WaylandProtocols::modifiers(m_keyboard, mask, 0, 0, 0);
        WaylandProtocols::key(m_keyboard, nowMs(), *key, kKeyPressed);
        m_held.insert(*key);
    }
    if (half != Half::press) {
        WaylandProtocols::key(m_keyboard, nowMs(), *key, kKeyReleased);
        WaylandProtocols::modifiers(m_keyboard, 0, 0, 0, 0);
        m_held.remove(*key);
    }
    m_client.flush();
    return true;
}
