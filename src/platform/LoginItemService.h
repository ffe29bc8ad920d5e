#pragma once

#include <QString>

// Registers the application to start when the user logs in, in the role of the platform's
// login-item service for the main application (Linux: an XDG autostart entry).
class LoginItemService {
public:
    static LoginItemService& shared();
    static void setSharedOverride(LoginItemService* instance);

    virtual ~LoginItemService() = default;
    // False with a readable reason in `error` when the system refused.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
    // What the system holds now, whatever was asked before.
    virtual bool isEnabled() const = 0;
};
