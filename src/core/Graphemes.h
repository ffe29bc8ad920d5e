#pragma once

#include <QString>
#include <QStringView>

// Every user-visible count, limit and preview goes through here.
namespace Graphemes {

qsizetype count(QStringView text);
qsizetype countUtf8(const char* utf8, qsizetype bytes);
QString first(const QString& text, qsizetype n);
QString last(const QString& text, qsizetype n);

}  // namespace Graphemes
