#pragma once

#include <QString>

// Created and started once at launch.
class Updater {
public:
    // On Linux updates come from the package manager, so that is always the answer.
    enum class Answer { fromPackageManager = 0 };

    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual Answer checkForUpdates() = 0;
    virtual QString description() const = 0;
};
