#pragma once

#include "ui/dashboard/pages/preferences/PreferencesViewModel.h"

#include "contacts/ContactsManager.h"
#include "hid/HIDMappingManager.h"
#include "platform/fake/FakeContactStore.h"
#include "platform/fake/FakeGlobalKeySource.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "TestEnv.h"

#include <QHash>

#include <atomic>

// The links of the preferences view model on private stores, with every platform link faked:
// the automation probe counts its runs and gives `probeAnswer`, and the installed applications
// are the ones in `installed`.
struct PreferencesHarness {
    TestEnv env;
    FakeLoginItemService loginItems;
    FakeSystemPermissions permissions;
    FakeContactStore contactStore;
    ContactsManager contacts{&contactStore};
    FakeGlobalKeySource keys;
    HIDMappingManager hid{&env.settings(), nullptr, &keys};
    std::atomic<int> probes{0};
    bool probeAnswer = true;
    QHash<QString, InstalledApp> installed;

    explicit PreferencesHarness(ContactStore::Status contactsStatus = ContactStore::Status::NotDetermined)
    {
        contactStore.status = contactsStatus;
    }

    PreferencesLinks links()
    {
        PreferencesLinks l;
        l.settings = &env.settings();
        l.defaults = &env.defaults();
        l.loginItems = &loginItems;
        l.contacts = &contacts;
        l.permissions = &permissions;
        l.hidMappingManager = &hid;
        l.automationProbe = [this] {
            ++probes;
            return probeAnswer;
        };
        l.applicationLookup = [this](const QString& id) -> std::optional<InstalledApp> {
            if (installed.contains(id))
                return installed.value(id);
            return std::nullopt;
        };
        return l;
    }
};
