#pragma once

#include "memosync/SyncModel.h"

#include <QMetaType>
#include <QtTest>

// Readable QCOMPARE failures and table columns for the memo sync values.
Q_DECLARE_METATYPE(SyncResult)

inline char* toString(const SyncResult& r)
{
    return QTest::toString(r.describe());
}
inline char* toString(const SyncError& e)
{
    return QTest::toString(e.describe());
}
