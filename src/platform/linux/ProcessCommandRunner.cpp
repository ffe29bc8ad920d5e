#include "platform/linux/LinuxPlatform.h"
#include "platform/CommandRunner.h"

#include <QProcess>

namespace {

// Output is drained while the tool runs, so a full pipe never stalls it, and the wait is bounded.
class ProcessCommandRunner : public CommandRunner {
public:
    // For a killed tool to be reaped.
    static constexpr int kKillWaitMs = 1000;

    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        Result r;
        QProcess p;
        p.setProgram(program);
        p.setArguments(arguments);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QIODevice::ReadOnly);
        if (!p.waitForStarted(timeoutMs)) {
            r.errorString = p.errorString();
            return r;
        }
        r.started = true;
        if (!p.waitForFinished(timeoutMs)) {
            r.timedOut = true;
            r.errorString = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
            p.kill();
            p.waitForFinished(kKillWaitMs);
        }
        r.standardOutput = p.readAllStandardOutput();
        r.standardError = p.readAllStandardError();
        r.exitCode = r.timedOut ? -1 : p.exitCode();
        return r;
    }
};

}  // namespace

std::unique_ptr<CommandRunner> LinuxPlatform::makeCommandRunner()
{
    return std::unique_ptr<CommandRunner>(new ProcessCommandRunner);
}
