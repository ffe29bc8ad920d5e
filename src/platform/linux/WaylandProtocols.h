#pragma once

// The client side of the two wlroots protocols the Wayland road speaks where the compositor
// offers them: virtual-keyboard-unstable-v1 (keys posted as from a keyboard of our own) and
// wlr-data-control-unstable-v1 (the clipboard set and read without a focused surface). No Debian
// package ships their protocol files, so the interfaces are described here by hand, message for
// message in the protocols' order, and marshalled through libwayland's own proxy calls.
#include <wayland-client.h>

#include <cstdint>

extern const wl_interface orlune_zwp_virtual_keyboard_manager_v1_interface;
extern const wl_interface orlune_zwp_virtual_keyboard_v1_interface;
extern const wl_interface orlune_zwlr_data_control_manager_v1_interface;
extern const wl_interface orlune_zwlr_data_control_device_v1_interface;
extern const wl_interface orlune_zwlr_data_control_source_v1_interface;
extern const wl_interface orlune_zwlr_data_control_offer_v1_interface;

namespace WaylandProtocols {
inline constexpr const char* kVirtualKeyboardManager = "zwp_virtual_keyboard_manager_v1";
inline constexpr const char* kDataControlManager = "zwlr_data_control_manager_v1";

// zwp_virtual_keyboard_manager_v1
wl_proxy* createVirtualKeyboard(wl_proxy* manager, wl_seat* seat);
// zwp_virtual_keyboard_v1; keymap format 1 is xkb_v1, key state 1 is pressed.
void keymap(wl_proxy* keyboard, uint32_t format, int32_t fd, uint32_t size);
void key(wl_proxy* keyboard, uint32_t timeMs, uint32_t evdevKey, uint32_t state);
void modifiers(wl_proxy* keyboard, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
void destroyVirtualKeyboard(wl_proxy* keyboard);

// zwlr_data_control_manager_v1
wl_proxy* createDataSource(wl_proxy* manager);
wl_proxy* getDataDevice(wl_proxy* manager, wl_seat* seat);
void destroyDataControlManager(wl_proxy* manager);
// zwlr_data_control_device_v1; a null source clears the selection. Primary needs version 2.
void setSelection(wl_proxy* device, wl_proxy* source);
void setPrimarySelection(wl_proxy* device, wl_proxy* source);
void destroyDataDevice(wl_proxy* device);
// zwlr_data_control_source_v1
void offer(wl_proxy* source, const char* mimeType);
void destroyDataSource(wl_proxy* source);
// zwlr_data_control_offer_v1
void receive(wl_proxy* offer, const char* mimeType, int32_t fd);
void destroyDataOffer(wl_proxy* offer);

// Event handlers, in the events' order (the listener layout libwayland calls through).
struct DataDeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct DataSourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct DataOfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};
}  // namespace WaylandProtocols
