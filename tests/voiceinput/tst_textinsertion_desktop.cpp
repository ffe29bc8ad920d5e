// Placeholder replaced below once the real-desktop test is written.
#include <QTest>
class TestTextInsertionDesktop : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestTextInsertionDesktop)
#include "tst_textinsertion_desktop.moc"
