#pragma once

#include <QString>

#include <optional>
#include <utility>

// The keyboard usage page of USB HID against the virtual key codes the hotkey settings store.
namespace HIDUsageTable {

// Display name of a key of the keyboard usage page.
QString keyName(quint32 usagePage, quint32 usage);
// Virtual key code -> keyboard-page usage (111 entries).
std::optional<quint32> hidUsageForKeyCode(quint16 keyCode);
// The reverse, for keys seen by the key source.
std::optional<quint16> keyCodeForHidUsage(quint32 usage);
// Destination usage page and usage for a push-to-talk key code; Option when it has none.
std::pair<quint32, quint32> targetHIDUsageAndPage(quint16 keyCode);

}  // namespace HIDUsageTable
