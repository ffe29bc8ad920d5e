#pragma once

#include <QString>

// Start at login (Linux: an XDG autostart entry).
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    // False with a readable reason when refused.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
    // The system's state, whatever was asked before.
    virtual bool isEnabled() const = 0;
};
