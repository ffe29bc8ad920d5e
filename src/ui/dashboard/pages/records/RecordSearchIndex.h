#pragma once

#include "records/UsageRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The case-folded texts (content and original) of a list of records, kept in one UTF-8 buffer
// in list order, so a search runs one fast substring scan over the buffer and skips to the next
// record after each hit instead of comparing every record's strings.
//
// A record matches when its content, or its original when it has one, contains the query under
// case folding: the same test as comparing the folded strings. UTF-8 keeps that exact, because a
// well-formed UTF-8 needle only matches at character boundaries; texts that are not well-formed
// UTF-16 (a lone surrogate) are compared as strings.
class RecordSearchIndex {
public:
    // Code units (beyond ASCII) that have no case mapping, so their folding is themselves.
    static bool foldsToItself(char16_t c);

    void clear();
    // Room for `records` records whose folded texts take about `bytes`, so the buffer is
    // allocated once instead of grown step by step: a buffer grown by reallocation is moved
    // page by page, which makes its first scan several times slower than later ones.
    void reserve(qsizetype records, qsizetype bytes);
    // The buffer's size so far, for estimates of what more records will take.
    qsizetype bytes() const { return m_text.size(); }
    void append(const UsageRecord& record);
    void removeAt(qsizetype index);
    qsizetype size() const { return m_starts.size(); }

    // Indexes of the records that contain `query` (trimmed, not empty), ascending; nullopt for a
    // query the buffer cannot answer exactly (one with a NUL or a lone surrogate), which the
    // caller then compares as strings.
    std::optional<QList<int>> find(const QString& query) const;

private:
    // Record i's bytes are [m_starts[i], m_starts[i + 1]) (the last one ends at the buffer's
    // end): the folded content, a NUL, the folded original (if any), a NUL.
    QByteArray m_text;
    QList<qsizetype> m_starts;
    // Records whose texts are kept as folded strings instead (see above); ascending indexes.
    struct Irregular {
        int index;
        QString content;
        QString original;  // null when the record has none
    };
    QList<Irregular> m_irregular;
};
