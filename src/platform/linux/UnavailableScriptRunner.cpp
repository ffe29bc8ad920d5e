#include "core/SharedInstance.h"
#include "platform/ScriptRunner.h"

namespace {

// Linux has no AppleScript runtime or Notes application: every run fails with one clear message.
class UnavailableScriptRunner final : public ScriptRunner {
public:
    Result run(const QString&, int) override
    {
        Result r;
        r.status = Result::Status::failed;
        r.errorMessage =
            QStringLiteral("AppleScript is not available on this system (no Notes application to automate)");
        return r;
    }
};

}  // namespace

ScriptRunner& ScriptRunner::shared()
{
    return SharedInstance<ScriptRunner>::instance([] { return new UnavailableScriptRunner; });
}
