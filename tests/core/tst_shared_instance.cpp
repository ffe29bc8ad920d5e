#include "core/SharedInstance.h"
#include "memosync/adapters/NotionRateLimiter.h"
#include "overlay/OverlayStateManager.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CompositorMonitor.h"

#include <QGuiApplication>
#include <QPointer>
#include <QtTest>

namespace {

struct Service {
    const char* name;
    QObject* (*reach)();
};

const Service kServices[] = {
    {"OverlayStateManager", []() -> QObject* { return &OverlayStateManager::shared(); }},
    {"NotionRateLimiter", []() -> QObject* { return &NotionRateLimiter::shared(); }},
    {"ColorSchemeSetting", []() -> QObject* { return &ColorSchemeSetting::shared(); }},
    {"CompositorMonitor", []() -> QObject* { return &CompositorMonitor::shared(); }},
};

char g_name[] = "tst_shared_instance";

// Each case makes its own application objects, one after the other, as a tool run twice would.
struct App {
    int argc = 1;
    char* argv[2] = {g_name, nullptr};
    QGuiApplication app{argc, argv};
};

}  // namespace

class TestSharedInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeWithoutRootGoesBeforeTheApplication_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kServices)); ++i)
            QTest::newRow(kServices[i].name) << i;
    }
    // A service made on first use, with no composition root, is freed while the application
    // object still exists; the next application gets a live one, never the freed one.
    void madeWithoutRootGoesBeforeTheApplication()
    {
        QFETCH(int, index);
        bool destroyed = false;
        bool applicationThere = false;
        {
            App a;
            QObject* service = kServices[index].reach();
            QVERIFY(service);
            connect(service, &QObject::destroyed, [&] {
                destroyed = true;
                applicationThere = QCoreApplication::instance() != nullptr;
            });
        }
        QVERIFY(destroyed);
        QVERIFY(applicationThere);
        App again;
        QPointer<QObject> service = kServices[index].reach();
        QVERIFY(service);
        service->setObjectName(QStringLiteral("live"));
        QCOMPARE(kServices[index].reach()->objectName(), QStringLiteral("live"));
    }

    // Stand-ins nest: each guard puts back the one before it; a null one lets the real one answer.
    void standInsComeBackInOrder()
    {
        App a;
        OverlayStateManager first;
        OverlayStateManager second;
        {
            ScopedShared<OverlayStateManager> outer(first);
            QCOMPARE(&OverlayStateManager::shared(), &first);
            {
                ScopedShared<OverlayStateManager> inner(second);
                QCOMPARE(&OverlayStateManager::shared(), &second);
                {
                    ScopedShared<OverlayStateManager> none(nullptr);
                    OverlayStateManager* made = &OverlayStateManager::shared();
                    QVERIFY(made != &first && made != &second);
                }
                QCOMPARE(&OverlayStateManager::shared(), &second);
            }
            QCOMPARE(&OverlayStateManager::shared(), &first);
        }
        QVERIFY(&OverlayStateManager::shared() != &first);
    }

    // What is made while a root lives is the root's and goes with it, the later-listed first;
    // what a test made before the root is left alone.
    void rootFreesInReverseOfItsList()
    {
        App a;
        QPointer<QObject> before = &ColorSchemeSetting::shared();
        QStringList gone;
        {
            RootShares<NotionRateLimiter, OverlayStateManager, ColorSchemeSetting> root;
            // Made in the opposite order to the list: the list decides.
            connect(&OverlayStateManager::shared(), &QObject::destroyed, [&] { gone << "overlay"; });
            connect(&NotionRateLimiter::shared(), &QObject::destroyed, [&] { gone << "limiter"; });
            QCOMPARE(&ColorSchemeSetting::shared(), before.data());
            QVERIFY(root.first.isMade());
            QVERIFY(!root.rest.rest.first.isMade());
        }
        QCOMPARE(gone, (QStringList{"overlay", "limiter"}));
        QVERIFY(before);
        QCOMPARE(&ColorSchemeSetting::shared(), before.data());
        QVERIFY(SharedInstance<OverlayStateManager>::current() == nullptr);
    }
};

QTEST_APPLESS_MAIN(TestSharedInstance)
#include "tst_shared_instance.moc"
