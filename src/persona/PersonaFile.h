#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Persona files are replaced atomically inside a folder private to the user.
namespace PersonaFile {
inline constexpr int folderPermissions = 0700;
inline constexpr int filePermissions = 0600;

// Fractions of a second are dropped.
QString formatDate(const QDateTime& dt);
// RFC 3339 date-time only.
std::optional<QDateTime> parseDate(const QString& text);
// UTC, whole seconds.
QDateTime now();

// Held across every read-modify-write; readers need none, as files are replaced atomically.
QRecursiveMutex& writeLock();

enum class ReadState { missing, ok, unreadable };
struct ReadResult {
    ReadState state = ReadState::missing;
    QJsonDocument doc;
    QString error;
};
ReadResult readJson(const QString& path);

// `keepAside` keeps an unreadable file aside first; `tag` is the caller's log tag.
bool writeJson(const QString& path, const QJsonDocument& doc, bool keepAside, const QString& tag, QString* error);

// Optional keys may be absent or null; the first problem is kept.
class Fields {
public:
    explicit Fields(const QJsonObject& o) : m_o(o) {}
    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    qint64 integer(const QString& key);
    int int32(const QString& key);
    std::optional<int> optionalInt32(const QString& key);
    QDateTime date(const QString& key);
    QUuid uuid(const QString& key);
    QStringList stringList(const QString& key);
    std::optional<QList<QUuid>> optionalUuidList(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);
    void fail(const QString& message);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QJsonValue required(const QString& key);
    bool absent(const QString& key) const;
    QJsonObject m_o;
    QString m_error;
};

QString uuidText(const QUuid& id);

template <typename T>
struct LoadedList {
    QList<T> items;
    ReadState state = ReadState::missing;
    QString error;
};

template <typename T>
LoadedList<T> loadList(const QString& path)
{
    LoadedList<T> out;
    const ReadResult r = readJson(path);
    out.state = r.state;
    out.error = r.error;
    if (r.state != ReadState::ok)
        return out;
    if (!r.doc.isArray()) {
        out.state = ReadState::unreadable;
        out.error = QStringLiteral("the file holds no JSON array");
        return out;
    }
    const QJsonArray a = r.doc.array();
    for (qsizetype i = 0; i < a.size(); ++i) {
        QString why;
        std::optional<T> item;
        if (a.at(i).isObject())
            item = T::fromJson(a.at(i).toObject(), &why);
        else
            why = QStringLiteral("not an object");
        if (!item) {
            out.items.clear();
            out.state = ReadState::unreadable;
            out.error = QStringLiteral("entry %1: %2").arg(i).arg(why);
            return out;
        }
        out.items.append(*item);
    }
    return out;
}

template <typename T>
QJsonDocument listDocument(const QList<T>& items)
{
    QJsonArray a;
    for (const T& item : items)
        a.append(item.toJson());
    return QJsonDocument(a);
}
}  // namespace PersonaFile
