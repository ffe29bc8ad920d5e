#pragma once

#include <QString>

// Whether the desktop has an application registered for a URL scheme ("bear"), in the role of
// the platform workspace's application lookup for another application's URL scheme.
class UrlSchemeHandlers {
public:
    static UrlSchemeHandlers& shared();
    // Tests: another lookup; nullptr restores the platform's.
    static void setSharedOverride(UrlSchemeHandlers* instance);

    virtual ~UrlSchemeHandlers() = default;
    // Reads the desktop's registrations at each call; safe from any thread.
    virtual bool hasHandler(const QString& scheme) = 0;

    // What ensureHandler() found or did; `detail` names the entry and program involved.
    struct Registration {
        enum class Outcome {
            alreadyThisProgram,  // the scheme's default handler starts `program`
            anotherCopy,  // it starts another program that exists; left as it is
            registered,  // none (or one whose program is gone): a per-user entry for `program` is the default now
            failed,  // that entry or the default could not be written
        };
        Outcome outcome = Outcome::failed;
        QString detail;
    };
    // Makes the desktop hand links of `scheme` to `program` (an absolute path) unless another
    // existing program already takes them: the counterpart of an application bundle's URL types
    // for a program run where it was built. Reads and writes files only; safe from any thread.
    virtual Registration ensureHandler(const QString& scheme, const QString& program)
    {
        Q_UNUSED(scheme);
        Q_UNUSED(program);
        return {Registration::Outcome::failed, QStringLiteral("not supported on this desktop")};
    }
};
