#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The desktop's opener (xdg-open) hands the address to the default handler. Where the desktop has
// none, Qt's desktop services try the other ways it knows.
class DesktopUrlOpener : public UrlOpener {
public:
    // How long the opener may take to start before the address counts as not handed over.
    static constexpr int kStartTimeoutMs = 2000;

    bool openUrl(const QUrl& url) override
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty())
            return QDesktopServices::openUrl(url);
        return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)});
    }

    // Another application's scheme ("bear:") reaches its handler only through xdg-open; the
    // browsers Qt's desktop services fall back to without it do not know such schemes.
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
        // Not parented: the opener may run as long as the browser it starts, and quitting must
        // not end it.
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

UrlOpener* g_override = nullptr;

}  // namespace

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener platformOpener;
    return g_override ? *g_override : platformOpener;
}

void UrlOpener::setSharedOverride(UrlOpener* instance)
{
    g_override = instance;
}
