// A Qt text window that answers each key late, the way a busy editor does:
//   orlune_slow_qt_target TITLE OUT_FILE DELAY_MS
// Its text is written to OUT_FILE (whole, through a rename) after every change.
#include <QApplication>
#include <QKeyEvent>
#include <QSaveFile>
#include <QTextEdit>
#include <QThread>

namespace {
class LateTextEdit : public QTextEdit {
public:
    explicit LateTextEdit(int delayMs) : m_delayMs(delayMs) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        QThread::msleep(m_delayMs);
        QTextEdit::keyPressEvent(e);
    }

private:
    int m_delayMs;
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[2]);
    LateTextEdit edit(QString::fromLocal8Bit(argv[3]).toInt());
    edit.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    edit.resize(400, 150);
    const auto save = [&] {
        QSaveFile f(out);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(edit.toPlainText().toUtf8());
            f.commit();
        }
    };
    QObject::connect(&edit, &QTextEdit::textChanged, save);
    save();
    edit.show();
    return app.exec();
}
