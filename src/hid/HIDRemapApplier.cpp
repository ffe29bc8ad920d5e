#include "core/Log.h"
#include "hid/HIDRemapApplier.h"

#include "hid/HIDUsageTable.h"

#include <QDebug>

namespace HIDRemapApplier {

QList<KeyRemap> adaptorRemaps(const QList<HIDMapping>& mappings, HotkeyMode mode)
{
    QList<KeyRemap> out;
    if (mode != HotkeyMode::singleKey)
        return out;
    for (const HIDMapping& m : mappings) {
        if (m.sourceUsagePage != 7)
            continue;
        if (auto source = HIDUsageTable::keyCodeForHidUsage(m.sourceUsage))
            out.append({m.vendorID, m.productID, *source, m.targetKeyCode});
    }
    return out;
}

QList<HIDMapping> unappliedMappings(const QList<HIDMapping>& mappings)
{
    QList<HIDMapping> out;
    for (const HIDMapping& m : mappings)
        if (m.sourceUsagePage != 7 || !HIDUsageTable::keyCodeForHidUsage(m.sourceUsage) || m.targetKeyCode == 63)
            out.append(m);
    return out;
}

void apply(GlobalKeySource& source, const QList<HIDMapping>& mappings, HotkeyMode mode)
{
    source.setRemaps(adaptorRemaps(mappings, mode));
    if (mode != HotkeyMode::singleKey)
        return;
    for (const HIDMapping& m : unappliedMappings(mappings))
        qCWarning(lcHid).noquote() << QStringLiteral("[HID] ⚠️ %1 %2 cannot be remapped here: %3")
                                          .arg(m.deviceName, m.sourceKeyName,
                                               m.targetKeyCode == 63
                                                   ? QStringLiteral("the Function key does not exist on X11")
                                                   : QStringLiteral("the key has no X11 key code"));
}

}  // namespace HIDRemapApplier
