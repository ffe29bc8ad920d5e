#pragma once

#include "platform/Updater.h"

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
