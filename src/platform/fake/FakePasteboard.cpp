#include "platform/fake/FakePasteboard.h"

void FakePasteboard::setItems(const QList<Item>& items)
{
    m_items = items;
    ++m_changeCount;
    ++m_writes;
}

void FakePasteboard::simulateForeignWrite(const QString& text)
{
    m_items = {Item{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
    ++m_changeCount;
}
