#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A GTK 3 window of its own process to dictate into (tests/e2e/gtk_text_target.py): one text
// field holding `text`, all of it selected. What the field holds is read back from a file the
// program writes, and a crash of its toolkit cannot end the test. Checks report through QTest.
class GtkTextWindow {
public:
    enum class Field { editable, readOnly };
    GtkTextWindow(const QString& title, const QString& text, Field field = Field::editable);
    // Its program ends with it, also when a check failed.
    ~GtkTextWindow();
    GtkTextWindow(const GtkTextWindow&) = delete;
    GtkTextWindow& operator=(const GtkTextWindow&) = delete;

    // Until the window is shown.
    void start();
    // Until the window manager has made it the active window.
    void activate();
    QString text() const;
    qint64 processId() const { return m_process.processId(); }

private:
    QString m_title, m_text;
    Field m_field;
    QTemporaryDir m_dir;
    QProcess m_process;
};
