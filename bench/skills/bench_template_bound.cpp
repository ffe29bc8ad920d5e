// The skill file that made a 200 MB request: 124 kB that names a 100 kB value 2,000 times. Times
// one render of it through the template engine and reads the process's peak memory around it.
#include "skills/TemplateEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

namespace {
// VmHWM, in kB: the peak resident size so far.
qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString prompt = QStringLiteral("{{config.v}} ").repeated(2000);
    const QMap<QString, QString> config{{QStringLiteral("v"), QString(100 * 1000, u'x')}};
    const qint64 before = peakKb();
    QElapsedTimer t;
    t.start();
    const TemplateEngine::RenderResult result = TemplateEngine::render(prompt, config, {});
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const qint64 after = peakKb();
    QTextStream(stdout) << "one render of 2,000 x {{config.v}} with a 100 kB value: " << QString::number(ms, 'f', 2)
                        << " ms, peak memory +" << (after - before) / 1024 << " MiB, "
                        << (result.error ? "refused" : "built") << " (target: refused, under 10 ms and 1 MiB)\n";
    return result.error ? 0 : 1;
}
