#include "GtkTextWindow.h"

#include "E2eDesktop.h"
#include "E2eSession.h"

#include <QtTest>

GtkTextWindow::GtkTextWindow(const QString& title, const QString& text, Field field)
    : m_title(title), m_text(text), m_field(field)
{}

GtkTextWindow::~GtkTextWindow()
{
    m_process.closeWriteChannel();
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
        m_process.kill();
}

void GtkTextWindow::start()
{
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORLUNE_GTK_TARGET), m_title, m_text, m_dir.filePath(QStringLiteral("text")),
                     m_field == Field::readOnly ? QStringLiteral("read-only") : QStringLiteral("editable")});
    QVERIFY(m_process.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += m_process.readAllStandardOutput()).contains("ready") || m_process.state() != QProcess::Running,
        E2eDesktop::kPeerShownMs);
    QVERIFY2(said.contains("ready"), m_process.readAllStandardError().constData());
}

void GtkTextWindow::activate()
{
    const QString id = E2eSession::outputOf("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                        QString::number(m_process.processId()), "--name", m_title})
                           .split('\n')
                           .first();
    QVERIFY(!id.isEmpty());
    QVERIFY(E2eSession::run("xdotool", {"windowactivate", id}));
    QTRY_COMPARE_WITH_TIMEOUT(E2eSession::outputOf("xdotool", {"getactivewindow"}).trimmed(), id, 10000);
}

QString GtkTextWindow::text() const
{
    return E2eDesktop::readText(m_dir.filePath(QStringLiteral("text")));
}
