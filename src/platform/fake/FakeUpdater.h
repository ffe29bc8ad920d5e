#pragma once

#include "platform/Updater.h"

// Counts what it was asked to do.
class FakeUpdater final : public Updater {
public:
    int starts = 0;
    int checks = 0;
    void start() override { ++starts; }
    Answer checkForUpdates() override
    {
        ++checks;
        return Answer::fromPackageManager;
    }
    QString description() const override { return QStringLiteral("fake"); }
};
