#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Typed per-user key-value store, one JSON object on disk; data is written as {"$data": "<base64>"}
// to tell it from a string. Each change is written atomically at once, or when the outermost
// Batch closes. Other processes may write the file too: a write reads it again and replaces only
// the keys this process changed, keeping every other member as the file spells it. The file is
// private to the user (0600, its folder 0700 when this store creates it).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // $XDG_CONFIG_HOME/ORLUNE/defaults.json; the composition root's while it lives (a test puts
    // its own in with ScopedShared<UserDefaults>).
    static UserDefaults& standard();

    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_path; }

    bool contains(const QString& key) const;
    // Invalid when absent.
    QVariant object(const QString& key) const;
    QStringList keys() const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    bool boolForKey(const QString& key) const;  // absent/other: false
    qlonglong integerForKey(const QString& key) const;  // absent/other: 0
    double doubleForKey(const QString& key) const;  // absent/other: 0.0
    QString stringForKey(const QString& key) const;  // absent/non-string: null QString
    QByteArray dataForKey(const QString& key) const;  // absent/non-data: empty
    // A non-negative whole number, not a bool.
    std::optional<quint64> unsignedForKey(const QString& key) const;
    // Only when all keys and values are strings.
    std::optional<QHash<QString, QString>> stringDictionaryForKey(const QString& key) const;

    // For a file another process may have written, and for tests. Changes not yet written are lost.
    void reload();
    // The file existed but was unreadable; it is moved aside before the next write.
    bool loadFailed() const { return m_loadFailed; }
    // For a reader that keeps only part of a value the file holds: the whole file is moved aside
    // before the next write, as an unreadable one is, so what was left out stays on disk. `label`
    // names the copy ("<file>.<label>-<time stamp>"); an unreadable file keeps its own label.
    // Once the file as read is kept aside, later asks until the next reload are met by that copy.
    void keepAsideBeforeNextWrite(const QString& label);

    class Batch {
    public:
        explicit Batch(UserDefaults& d) : m_d(d) { ++m_d.m_batchDepth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        UserDefaults& m_d;
    };

    // Shared with other JSON stores of typed values.
    static QJsonValue toJson(const QVariant& v);
    static QVariant fromJson(const QJsonValue& v);

Q_SIGNALS:
    void changed(const QString& key);

private:
    void persist();
    void markChanged(const QString& key);
    bool writeWhole();
    // False when `onDisk` is not a JSON object; else written (or the failure logged).
    bool writeMerged(const QByteArray& onDisk);
    bool writeFile(const QByteArray& data);
    QString m_path;
    QVariantMap m_values;
    // What this process last read from the file or wrote to it. A key set to its known value is
    // not a change: callers that store their whole copy at each save leave other writers' edits.
    QVariantMap m_known;
    // Keys changed since the last write; the file's other members are another writer's.
    QSet<QString> m_changedKeys;
    int m_batchDepth = 0;
    bool m_dirty = false;
    bool m_loadFailed = false;
    QString m_asideLabel;
    bool m_keptAsideSinceLoad = false;
};
