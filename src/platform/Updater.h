#pragma once

#include <QString>

// The software-update framework: a controller created once at launch, started at creation,
// and its check-for-updates action. On Linux updates come from the package manager.
class Updater {
public:
    static Updater& shared();
    static void setSharedOverride(Updater* instance);

    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
    virtual QString description() const = 0;
};
