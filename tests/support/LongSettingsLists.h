#pragma once

#include "core/UserDefaults.h"
#include "hid/HIDMappingStore.h"
#include "settings/SettingsTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

// Stored lists far longer than the pages expect, as a tester's settings file had them:
// `mappings` external-keyboard mappings on 450 keyboards and `styles` custom polish styles,
// written into the settings file (45 000 and 10 000 make some 13 MB). Header-only: the callers
// link the stores it writes for.
inline void storeLongLists(UserDefaults& defaults, int mappings, int styles)
{
    QJsonArray mappingList;
    for (int i = 0; i < mappings; ++i) {
        HIDMapping m;
        m.id = QUuid::createUuid();
        m.deviceName = QStringLiteral("Keyboard %1").arg(i % 450);
        m.vendorID = 1133;
        m.productID = i % 450;
        m.sourceUsage = quint32(4 + i % 26);
        m.sourceKeyName = QString(QChar(u'A' + i % 26));
        m.targetKeyCode = 58;
        mappingList.append(m.toJson());
    }
    QJsonArray styleList;
    for (int i = 0; i < styles; ++i)
        styleList.append(CustomProfile{CustomProfile::canonicalId(QUuid::createUuid()),
                                       QStringLiteral("Style %1").arg(i),
                                       QStringLiteral("Rewrite it the way style %1 does: short sentences, plain words, "
                                                      "every fact kept, nothing added, the speaker's own tone.")
                                           .arg(i)}
                             .toJson());
    defaults.set("hidMappings", QJsonDocument(mappingList).toJson(QJsonDocument::Compact));
    defaults.set("customProfiles", QJsonDocument(styleList).toJson(QJsonDocument::Compact));
}
