// The focused window read from sway's layout tree: a native window by its app id, an XWayland
// one by its class, each with its process; nothing where no window has the focus or the answer
// is no tree.
#include "platform/linux/SwayFrontmostApplication.h"

#include <QtTest>

class TestSwayFrontmost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void focusedWindowIsFound_data()
    {
        QTest::addColumn<QByteArray>("tree");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("pid");
        const QByteArray workspace = R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace",)"
                                     R"("focused":false,"nodes":[%1],"floating_nodes":[%2]}]}]})";
        auto tree = [&](const char* nodes, const char* floating = "") {
            return QByteArray(workspace).replace("%1", nodes).replace("%2", floating);
        };
        QTest::newRow("native") << tree(R"({"type":"con","focused":false,"app_id":"org.gnome.TextEditor","pid":7},)"
                                        R"({"type":"con","focused":true,"app_id":"foot","pid":42})")
                                << "foot" << qint64(42);
        QTest::newRow("XWayland") << tree(R"({"type":"con","focused":true,"app_id":null,"pid":9,)"
                                          R"("window_properties":{"class":"XTerm","instance":"xterm"}})")
                                  << "XTerm" << qint64(9);
        QTest::newRow("floating") << tree(R"({"type":"con","focused":false,"app_id":"a","pid":1})",
                                          R"({"type":"floating_con","focused":true,"app_id":"orlune","pid":5})")
                                  << "orlune" << qint64(5);
        QTest::newRow("empty workspace focused")
            << QByteArray(R"({"type":"root","nodes":[{"type":"workspace","focused":true,"nodes":[]}]})") << QString()
            << qint64(0);
        QTest::newRow("nothing focused") << tree(R"({"type":"con","focused":false,"app_id":"a","pid":1})") << QString()
                                         << qint64(0);
        QTest::newRow("not JSON") << QByteArray("\x01\x02 no tree") << QString() << qint64(0);
        QTest::newRow("JSON, no object") << QByteArray("[1,2,3]") << QString() << qint64(0);
    }
    void focusedWindowIsFound()
    {
        QFETCH(QByteArray, tree);
        QFETCH(QString, id);
        QFETCH(qint64, pid);
        const std::optional<RunningApplication> app = SwayFrontmostApplication::focusedIn(tree);
        QCOMPARE(app.has_value(), !id.isEmpty());
        if (!app)
            return;
        QCOMPARE(app->bundleId, id);
        QCOMPARE(app->windowClass, id);
        QCOMPARE(app->pid, pid);
        QCOMPARE(app->windowId, quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSwayFrontmost)
#include "tst_sway_frontmost.moc"
