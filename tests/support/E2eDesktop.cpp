#include "E2eDesktop.h"

#include "E2eSession.h"

#include <QFile>
#include <QStringList>

namespace E2eDesktop {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool activate(const QString& title)
{
    const QStringList ids = E2eSession::outputOf("xdotool", {"search", "--onlyvisible", "--name", '^' + title + '$'})
                                .split(u'\n', Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return false;
    E2eSession::run("xdotool", {"windowactivate", ids.last()});
    return E2eSession::outputOf("xdotool", {"getactivewindow", "getwindowname"}).trimmed() == title;
}

}  // namespace E2eDesktop
