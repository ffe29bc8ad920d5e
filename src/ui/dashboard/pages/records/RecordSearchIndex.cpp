#include "RecordSearchIndex.h"

#include <algorithm>
#include <cstring>

namespace {

// Appends the UTF-8 of the text's case folding, for texts made only of ASCII and of code units
// without any case mapping (CJK, kana, Hangul, CJK and general punctuation): these fold to
// themselves, ASCII letters to lower case. False, with `out` unchanged, for any other text,
// which then goes through QString::toCaseFolded().
bool appendFoldedFast(QStringView text, QByteArray& out)
{
    const qsizetype start = out.size();
    // Room for the longest form (three bytes a unit), trimmed to what was written.
    out.resize(start + text.size() * 3);
    char* p = out.data() + start;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *p++ = char(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        } else if (c >= 0x800 && RecordSearchIndex::foldsToItself(c)) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            out.truncate(start);
            return false;
        }
    }
    out.truncate(p - out.constData());
    return true;
}

void appendFolded(const QString& text, QByteArray& out)
{
    if (!appendFoldedFast(text, out))
        out += text.toCaseFolded().toUtf8();
}

}  // namespace

bool RecordSearchIndex::foldsToItself(char16_t c)
{
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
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
