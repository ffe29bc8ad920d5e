#include "RecordSearchIndex.h"

#include "records/SearchFolding.h"

#include <algorithm>
#include <cstring>

namespace {
void appendFolded(const QString& text, QByteArray& out)
{
    SearchFolding::appendFolded(text, out);
}
}  // namespace

bool RecordSearchIndex::foldsToItself(char16_t c)
{
    return SearchFolding::foldsToItself(c);
}

void RecordSearchIndex::clear()
{
    m_text.clear();
    m_starts.clear();
    m_irregular.clear();
}

void RecordSearchIndex::reserve(qsizetype records, qsizetype bytes)
{
    if (records > m_starts.capacity())
        m_starts.reserve(records);
    if (bytes > m_text.capacity())
        m_text.reserve(bytes);
}

void RecordSearchIndex::append(const UsageRecord& record)
{
    const int index = int(m_starts.size());
    m_starts.append(m_text.size());
    if (!record.content.isValidUtf16() || (record.originalContent && !record.originalContent->isValidUtf16())) {
        // UTF-8 has no form for these; the record keeps an empty range in the buffer.
        m_irregular.append({index, record.content.toCaseFolded(),
                            record.originalContent ? record.originalContent->toCaseFolded() : QString()});
        return;
    }
    appendFolded(record.content, m_text);
    m_text += '\0';
    if (record.originalContent)
        appendFolded(*record.originalContent, m_text);
    m_text += '\0';
}

void RecordSearchIndex::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_starts.size())
        return;
    const qsizetype start = m_starts.at(index);
    const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : m_text.size();
    const qsizetype length = end - start;
    m_text.remove(start, length);
    m_starts.removeAt(index);
    for (qsizetype i = index; i < m_starts.size(); ++i)
        m_starts[i] -= length;
    m_irregular.removeIf([index](const Irregular& r) { return r.index == index; });
    for (Irregular& r : m_irregular)
        if (r.index > index)
            --r.index;
}

std::optional<QList<int>> RecordSearchIndex::find(const QString& query) const
{
    const QString folded = query.toCaseFolded();
    if (folded.isEmpty() || folded.contains(QChar(u'\0')) || !folded.isValidUtf16())
        return std::nullopt;
    const QByteArray needle = folded.toUtf8();
    QList<int> out;
    const char* const text = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype pos = 0;
    while (pos < size) {
        const void* hit = memmem(text + pos, size_t(size - pos), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        const qsizetype at = static_cast<const char*>(hit) - text;
        // The record holding the hit: the last one starting at or before it (records with an
        // empty range share their start with the next one and never hold a hit).
        const auto it = std::upper_bound(m_starts.constBegin(), m_starts.constEnd(), at);
        const int record = int(it - m_starts.constBegin()) - 1;
        out.append(record);
        // A NUL ends each text and the needle has none, so a hit never runs into the next text.
        pos = it == m_starts.constEnd() ? size : *it;
    }
    if (!m_irregular.isEmpty()) {
        QList<int> irregular;
        for (const Irregular& r : m_irregular)
            if (r.content.contains(folded) || (!r.original.isNull() && r.original.contains(folded)))
                irregular.append(r.index);
        QList<int> merged;
        merged.reserve(out.size() + irregular.size());
        std::merge(out.cbegin(), out.cend(), irregular.cbegin(), irregular.cend(), std::back_inserter(merged));
        out = std::move(merged);
    }
    return out;
}
