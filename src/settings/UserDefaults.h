#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A typed per-user key-value store in the role of the platform's user defaults.
//
// Values keep their kind: bool, integer (qlonglong), double, string, data (QByteArray),
// dictionary (QVariantMap) and list (QVariantList). The file is one JSON object; data is
// written as {"$data": "<base64>"} so that it can be told from a string. Every change is
// written at once (atomically) unless a Batch is open, in which case it is written when
// the outermost Batch closes.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process-wide store at $XDG_CONFIG_HOME/ORLUNE/defaults.json.
    static UserDefaults& standard();
    // Points standard() at another file (tests, or a private instance); nullptr restores it.
    static void setStandardOverride(UserDefaults* defaults);

    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_path; }

    bool contains(const QString& key) const;
    // The stored object, or an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    QStringList keys() const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Readings in the manner of the platform's typed accessors.
    bool boolForKey(const QString& key) const;  // absent/other: false
    qlonglong integerForKey(const QString& key) const;  // absent/other: 0
    double doubleForKey(const QString& key) const;  // absent/other: 0.0
    QString stringForKey(const QString& key) const;  // absent/non-string: null QString
    QByteArray dataForKey(const QString& key) const;  // absent/non-data: empty
    // Integer-valued, non-negative number (not a bool); else nullopt.
    std::optional<quint64> unsignedForKey(const QString& key) const;
    // Dictionary whose keys and values are all strings; else nullopt.
    std::optional<QHash<QString, QString>> stringDictionaryForKey(const QString& key) const;

    // Re-reads the file (for a store another process may have written, and for tests).
    void reload();
    // True when the file existed but could not be read; it is moved aside before the next write.
    bool loadFailed() const { return m_loadFailed; }

    class Batch {
    public:
        explicit Batch(UserDefaults& d) : m_d(d) { ++m_d.m_batchDepth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        UserDefaults& m_d;
    };

    // Converters shared with other JSON stores that keep typed values.
    static QJsonValue toJson(const QVariant& v);
    static QVariant fromJson(const QJsonValue& v);

Q_SIGNALS:
    void changed(const QString& key);

private:
    void persist();
    QString m_path;
    QVariantMap m_values;
    int m_batchDepth = 0;
    bool m_dirty = false;
    bool m_loadFailed = false;
};
