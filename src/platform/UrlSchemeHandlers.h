#pragma once

#include <QString>

class UrlSchemeHandlers {
public:
    static UrlSchemeHandlers& shared();

    virtual ~UrlSchemeHandlers() = default;
    // Uncached; thread-safe.
    virtual bool hasHandler(const QString& scheme) = 0;

    struct Registration {
        enum class Outcome {
            alreadyThisProgram,
            anotherCopy,  // another existing program, left as it is
            registered,  // a per-user entry, as none or a stale one was there
            failed,
        };
        Outcome outcome = Outcome::failed;
        QString detail;
    };
    // For a program run where it was built; thread-safe, files only.
    virtual Registration ensureHandler(const QString& scheme, const QString& program)
    {
        Q_UNUSED(scheme);
        Q_UNUSED(program);
        return {Registration::Outcome::failed, QStringLiteral("not supported on this desktop")};
    }
};
