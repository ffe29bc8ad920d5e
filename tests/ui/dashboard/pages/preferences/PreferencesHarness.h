#pragma once

#include "ui/dashboard/pages/preferences/PreferencesViewModel.h"

#include "contacts/ContactsManager.h"
#include "hid/HIDMappingManager.h"
#include "platform/fake/FakeContactStore.h"
#include "platform/fake/FakeGlobalKeySource.h"
#include "platform/fake/FakeLoginItemService.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "platform/fake/RecordingUrlOpener.h"
#include "TestEnv.h"

#include <QHash>

#include <atomic>
#include <memory>

// The platform services a preferences view model takes, every one faked (the lists benchmark
// uses them too).
struct PreferencesFakes {
    FakeLoginItemService loginItems;
    FakeSystemPermissions permissions;
    FakeContactStore contactStore;
    ContactsManager contacts{&contactStore};
    RecordingUrlOpener opener;
    FakeGlobalKeySource keys;
};

// A preferences view model on private stores, with every platform service faked: the automation
// probe counts its runs and gives `probeAnswer`, and the installed applications are the ones in
// `installed`.
struct PreferencesHarness : PreferencesFakes {
    TestEnv env;
    HIDMappingManager hid{env.settings(), nullptr, keys};
    std::atomic<int> probes{0};
    bool probeAnswer = true;
    QHash<QString, InstalledApp> installed;

    explicit PreferencesHarness(ContactStore::Status contactsStatus = ContactStore::Status::NotDetermined)
    {
        contactStore.status = contactsStatus;
    }

    std::unique_ptr<PreferencesViewModel> viewModel()
    {
        auto probe = [this] {
            ++probes;
            return probeAnswer;
        };
        auto lookup = [this](const QString& id) -> std::optional<InstalledApp> {
            if (installed.contains(id))
                return installed.value(id);
            return std::nullopt;
        };
        return std::make_unique<PreferencesViewModel>(env.settings(), env.defaults(), loginItems, contacts, permissions,
                                                      hid, opener, probe, lookup);
    }
};
