#include "E2eDesktop.h"

#include "E2eSession.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace E2eDesktop {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool activate(const QString& title, qint64 pid)
{
    // The pattern comes last: xdotool takes what follows it as its next command.
    QStringList search{"search", "--all", "--onlyvisible"};
    if (pid != 0)
        search << "--pid" << QString::number(pid);
    search << "--name" << '^' + title + '$';
    const QStringList ids = E2eSession::outputOf("xdotool", search).split(u'\n', Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return false;
    E2eSession::run("xdotool", {"windowactivate", ids.last()});
    return E2eSession::outputOf("xdotool", {"getactivewindow"}).trimmed() == ids.last();
}

bool activateWhenShown(const QString& title, const QProcess& peer, bool byPid)
{
    bool active = false;
    (void)QTest::qWaitFor(
        [&] {
            return (active = activate(title, byPid ? peer.processId() : 0)) || peer.state() == QProcess::NotRunning;
        },
        kPeerShownMs);
    return active;
}

}  // namespace E2eDesktop
