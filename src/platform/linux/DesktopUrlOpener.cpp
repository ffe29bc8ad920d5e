#include "core/SharedInstance.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// xdg-open reaches the default handler; without it Qt's desktop services try other ways.
class DesktopUrlOpener : public UrlOpener {
public:
    // Longer than this to start, and the address counts as not handed over.
    static constexpr int kStartTimeoutMs = 2000;

    bool openUrl(const QUrl& url) override
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return QDesktopServices::openUrl(url);
        return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
    }

    // Other apps' schemes ("bear:") reach their handler only through xdg-open; Qt's fallback browsers
    // do not know them.
    QString missingOpener() const override
    {
        const QString opener = QStringLiteral("xdg-open");
        return QStandardPaths::findExecutable(opener).isEmpty() ? opener : QString();
    }

    bool openUrl(const QUrl& url, QObject* context, std::function<void()> failed) override
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty() || !failed)
            return openUrl(url);
        // Not parented: the opener may live as long as the browser it starts, past our quit.
        auto* process = new QProcess;
        process->setProgram(opener);
        process->setArguments({url.toString(QUrl::FullyEncoded)});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        QObject::connect(process, &QProcess::finished, process,
                         [process, guard, hasContext, failed](int code, QProcess::ExitStatus status) {
                             process->deleteLater();
                             if ((status != QProcess::NormalExit || code != 0) && (guard || !hasContext))
                                 failed();
                         });
        process->start();
        if (!process->waitForStarted(kStartTimeoutMs)) {
            process->deleteLater();
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<UrlOpener> LinuxPlatform::makeUrlOpener()
{
    return std::unique_ptr<UrlOpener>(new DesktopUrlOpener);
}

UrlOpener& UrlOpener::shared()
{
    return SharedInstance<UrlOpener>::instance([] { return LinuxPlatform::makeUrlOpener().release(); });
}
