#include "platform/linux/WaylandProtocols.h"

namespace {
// Argument types of each message: null for plain arguments, the interface of an object or new_id.
const wl_interface* kNone[] = {nullptr, nullptr, nullptr, nullptr};
const wl_interface* kCreateVirtualKeyboard[] = {&wl_seat_interface, &orlune_zwp_virtual_keyboard_v1_interface};
const wl_interface* kNewSource[] = {&orlune_zwlr_data_control_source_v1_interface};
const wl_interface* kGetDevice[] = {&orlune_zwlr_data_control_device_v1_interface, &wl_seat_interface};
const wl_interface* kSourceArg[] = {&orlune_zwlr_data_control_source_v1_interface};
const wl_interface* kNewOffer[] = {&orlune_zwlr_data_control_offer_v1_interface};
const wl_interface* kOfferArg[] = {&orlune_zwlr_data_control_offer_v1_interface};

const wl_message kVirtualKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", kCreateVirtualKeyboard},
};
const wl_message kVirtualKeyboardRequests[] = {
    {"keymap", "uhu", kNone},
    {"key", "uuu", kNone},
    {"modifiers", "uuuu", kNone},
    {"destroy", "", kNone},
};
const wl_message kManagerRequests[] = {
    {"create_data_source", "n", kNewSource},
    {"get_data_device", "no", kGetDevice},
    {"destroy", "", kNone},
};
const wl_message kDeviceRequests[] = {
    {"set_selection", "?o", kSourceArg},
    {"destroy", "", kNone},
    {"set_primary_selection", "2?o", kSourceArg},
};
const wl_message kDeviceEvents[] = {
    {"data_offer", "n", kNewOffer},
    {"selection", "?o", kOfferArg},
    {"finished", "", kNone},
    {"primary_selection", "2?o", kOfferArg},
};
const wl_message kSourceRequests[] = {
    {"offer", "s", kNone},
    {"destroy", "", kNone},
};
const wl_message kSourceEvents[] = {
    {"send", "sh", kNone},
    {"cancelled", "", kNone},
};
const wl_message kOfferRequests[] = {
    {"receive", "sh", kNone},
    {"destroy", "", kNone},
};
const wl_message kOfferEvents[] = {
    {"offer", "s", kNone},
};

uint32_t versionOf(wl_proxy* proxy)
{
    return wl_proxy_get_version(proxy);
}
}  // namespace

const wl_interface orlune_zwp_virtual_keyboard_manager_v1_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                                                       kVirtualKeyboardManagerRequests,   0, nullptr};
const wl_interface orlune_zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                               kVirtualKeyboardRequests,  0, nullptr};
const wl_interface orlune_zwlr_data_control_manager_v1_interface = {
    "zwlr_data_control_manager_v1", 2, 3, kManagerRequests, 0, nullptr};
const wl_interface orlune_zwlr_data_control_device_v1_interface = {
    "zwlr_data_control_device_v1", 2, 3, kDeviceRequests, 4, kDeviceEvents};
const wl_interface orlune_zwlr_data_control_source_v1_interface = {
    "zwlr_data_control_source_v1", 1, 2, kSourceRequests, 2, kSourceEvents};
const wl_interface orlune_zwlr_data_control_offer_v1_interface = {
    "zwlr_data_control_offer_v1", 1, 2, kOfferRequests, 1, kOfferEvents};

namespace WaylandProtocols {
wl_proxy* createVirtualKeyboard(wl_proxy* manager, wl_seat* seat)
{
    return wl_proxy_marshal_flags(manager, 0, &orlune_zwp_virtual_keyboard_v1_interface, versionOf(manager), 0, seat,
                                  nullptr);
}

void keymap(wl_proxy* keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    wl_proxy_marshal_flags(keyboard, 0, nullptr, versionOf(keyboard), 0, format, fd, size);
}

void key(wl_proxy* keyboard, uint32_t timeMs, uint32_t evdevKey, uint32_t state)
{
    wl_proxy_marshal_flags(keyboard, 1, nullptr, versionOf(keyboard), 0, timeMs, evdevKey, state);
}

void modifiers(wl_proxy* keyboard, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    wl_proxy_marshal_flags(keyboard, 2, nullptr, versionOf(keyboard), 0, depressed, latched, locked, group);
}

void destroyVirtualKeyboard(wl_proxy* keyboard)
{
    wl_proxy_marshal_flags(keyboard, 3, nullptr, versionOf(keyboard), WL_MARSHAL_FLAG_DESTROY);
}

wl_proxy* createDataSource(wl_proxy* manager)
{
    return wl_proxy_marshal_flags(manager, 0, &orlune_zwlr_data_control_source_v1_interface, versionOf(manager), 0,
                                  nullptr);
}

wl_proxy* getDataDevice(wl_proxy* manager, wl_seat* seat)
{
    return wl_proxy_marshal_flags(manager, 1, &orlune_zwlr_data_control_device_v1_interface, versionOf(manager), 0,
                                  nullptr, seat);
}

void destroyDataControlManager(wl_proxy* manager)
{
    wl_proxy_marshal_flags(manager, 2, nullptr, versionOf(manager), WL_MARSHAL_FLAG_DESTROY);
}

void setSelection(wl_proxy* device, wl_proxy* source)
{
    wl_proxy_marshal_flags(device, 0, nullptr, versionOf(device), 0, source);
}

void setPrimarySelection(wl_proxy* device, wl_proxy* source)
{
    wl_proxy_marshal_flags(device, 2, nullptr, versionOf(device), 0, source);
}

void destroyDataDevice(wl_proxy* device)
{
    wl_proxy_marshal_flags(device, 1, nullptr, versionOf(device), WL_MARSHAL_FLAG_DESTROY);
}

void offer(wl_proxy* source, const char* mimeType)
{
    wl_proxy_marshal_flags(source, 0, nullptr, versionOf(source), 0, mimeType);
}

void destroyDataSource(wl_proxy* source)
{
    wl_proxy_marshal_flags(source, 1, nullptr, versionOf(source), WL_MARSHAL_FLAG_DESTROY);
}

void receive(wl_proxy* offer, const char* mimeType, int32_t fd)
{
    wl_proxy_marshal_flags(offer, 0, nullptr, versionOf(offer), 0, mimeType, fd);
}

void destroyDataOffer(wl_proxy* offer)
{
    wl_proxy_marshal_flags(offer, 1, nullptr, versionOf(offer), WL_MARSHAL_FLAG_DESTROY);
}
}  // namespace WaylandProtocols
