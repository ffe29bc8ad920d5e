#pragma once

#include <QString>

// The software-update framework: a controller created once at launch, started at creation,
// and its check-for-updates action. On Linux updates come from the package manager.
class Updater {
public:
    // What a check found, for the place it was asked from to show. On Linux the application
    // does not update itself: the answer is always that the package manager does.
    enum class Answer { fromPackageManager = 0 };

    static Updater& shared();
    static void setSharedOverride(Updater* instance);

    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual Answer checkForUpdates() = 0;
    virtual QString description() const = 0;
};
