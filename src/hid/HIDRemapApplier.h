#pragma once

#include "hid/HIDMappingStore.h"
#include "platform/GlobalKeySource.h"
#include "settings/SettingsTypes.h"

#include <QList>

// The remap applied in the key adaptor: in single-key mode a mapped key of the mapped keyboard
// model counts as the push-to-talk key. Combination mode needs no remap (the manager watches the
// mapped key itself).
namespace HIDRemapApplier {

QList<KeyRemap> adaptorRemaps(const QList<HIDMapping>& mappings, HotkeyMode mode);
// Mappings whose key cannot be applied in the key adaptor (no key code for its usage).
QList<HIDMapping> unappliedMappings(const QList<HIDMapping>& mappings);
// Hands the remaps to the key source, and says which mappings it cannot apply.
void apply(GlobalKeySource& source, const QList<HIDMapping>& mappings, HotkeyMode mode);

}  // namespace HIDRemapApplier
