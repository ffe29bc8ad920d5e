#include "core/SharedInstance.h"
#include "platform/linux/LinuxPlatform.h"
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

std::unique_ptr<ScriptRunner> LinuxPlatform::makeScriptRunner()
{
    return std::unique_ptr<ScriptRunner>(new UnavailableScriptRunner);
}

ScriptRunner& ScriptRunner::shared()
{
    return SharedInstance<ScriptRunner>::instance([] { return LinuxPlatform::makeScriptRunner().release(); });
}
