#pragma once

#include "E2eSession.h"

#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QtTest>

namespace E2eDashboard {

// From the tray to the memo sync page, where a screen reader switches the service on and opens
// its sheet. Failures report through QTest.
inline void openMemoSyncSheet(E2eSession& session, const QString& service)
{
    session.openDashboard();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::memoSync), "push button"}),
             qPrintable(E2eSession::namesShown()));
    QVERIFY2(E2eSession::drive({"press", L::MemoSync::enableSync() + u' ' + service}),
             qPrintable(E2eSession::namesShown()));
    QVERIFY2(E2eSession::drive({"press", service, "push button"}), qPrintable(E2eSession::namesShown()));
}

}  // namespace E2eDashboard
