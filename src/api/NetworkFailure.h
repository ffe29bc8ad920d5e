#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

// A connection that failed, as the user reads it: a proxy that refused (or asks for a sign-in)
// says so and names itself, in the interface language; anything else is Qt's own text.
namespace NetworkFailure {
QString text(const QNetworkReply& reply);
QString text(QAbstractSocket::SocketError error, const QString& errorString, const QUrl& url);
}  // namespace NetworkFailure
