#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// The case folding the library's search compares under: a record matches when its folded
// content, or its folded original when it has one, contains the folded query. Texts are folded
// to UTF-8, where a well-formed needle only matches at character boundaries, so a byte search
// gives the same answer as comparing the folded strings.
namespace SearchFolding {

// Code units (beyond ASCII) that have no case mapping, so their folding is themselves.
bool foldsToItself(char16_t c);
// Appends the UTF-8 of the text's case folding.
void appendFolded(QStringView text, QByteArray& out);
// The same for a text as the store hands it back (UTF-8; bytes that are not well-formed UTF-8
// read as the replacement characters a reader of the text gets).
void appendFoldedUtf8(const char* utf8, qsizetype bytes, QByteArray& out);
// What a search compares: the folded content, a NUL, the folded original (empty when there is
// none), a NUL. A needle has no NUL, so a hit never runs from one text into the next.
QByteArray foldedTexts(const char* content, qsizetype contentBytes, const char* original, qsizetype originalBytes);
// The folded query as UTF-8; nullopt for a query a byte search cannot answer exactly (empty,
// one with a NUL or a lone surrogate), which is compared as strings instead.
std::optional<QByteArray> needle(const QString& query);
// The first place in [text, text + size) where the needle's bytes stand, or null: memmem's
// answer, found a block of bytes at a time where the processor can.
const char* find(const char* text, qsizetype size, const char* needle, qsizetype needleSize);
// The same, a block of `bytes` bytes at a time (32, 16, or 0: memmem alone), where the processor
// has such blocks (hasBlocksOf); find() takes the widest.
bool hasBlocksOf(int bytes);
const char* findWithBlocks(int bytes, const char* text, qsizetype size, const char* needle, qsizetype needleSize);

}  // namespace SearchFolding
