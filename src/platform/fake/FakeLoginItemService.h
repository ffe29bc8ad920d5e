#pragma once

#include "platform/LoginItemService.h"

#include <QList>

// `refuse` makes the next requests fail as the system would.
class FakeLoginItemService : public LoginItemService {
public:
    bool setEnabled(bool enabled, QString* error) override
    {
        requests.append(enabled);
        if (refuse) {
            if (error)
                *error = QStringLiteral("refused");
            return false;
        }
        enabledNow = enabled;
        return true;
    }
    bool isEnabled() const override { return enabledNow; }

    QList<bool> requests;
    bool refuse = false;
    bool enabledNow = false;
};
