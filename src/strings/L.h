#pragma once

#include "strings/StringKeys.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>

// Every user-visible text, read as L::<Section>::<key>() (for example L::MenuBar::quit()).
// Each call asks LocalizationManager::shared() for the current language at that moment and
// returns that language's text unchanged; nothing is cached, so a language switch shows at the
// next read. The keys of every section are listed in strings/StringKeys.h; the one key that is
// not a valid C++ name, Common's "delete", is L::Common::delete_().
//
// Texts holding "%d" or "%@" are returned unfilled; fill them with L::format.
namespace L {

#define ORLUNE_L_DECLARE_TEXT(key) QString key();
#define ORLUNE_L_DECLARE_LIST(key) QStringList key();
#define ORLUNE_L_DECLARE_SECTION(Section, property)                            \
    namespace Section {                                                        \
    ORLUNE_STRING_KEYS_##Section(ORLUNE_L_DECLARE_TEXT, ORLUNE_L_DECLARE_LIST) \
    }

ORLUNE_STRING_SECTIONS(ORLUNE_L_DECLARE_SECTION)

#undef ORLUNE_L_DECLARE_SECTION
#undef ORLUNE_L_DECLARE_LIST
#undef ORLUNE_L_DECLARE_TEXT

namespace Incubator {
// The idle lines for a persona level: 4-6, 7-9 and exactly 10 have their own lists; every other
// level (1-3, but also 0, negative and above 10) gets the level 1-3 list.
QStringList idleTexts(int level);
}  // namespace Incubator

// The count's word: `one` for exactly one, else `other` (English counts; Chinese has one form).
inline const QString& plural(qint64 count, const QString& one, const QString& other)
{
    return count == 1 ? one : other;
}

// One argument of L::format, already turned into the text it inserts.
class FormatArg {
public:
    FormatArg(const QString& text) : m_text(text) {}
    FormatArg(QStringView text) : m_text(text.toString()) {}
    FormatArg(const char* utf8) : m_text(QString::fromUtf8(utf8)) {}
    // Numbers only: a bool or a character type would print as a surprising number.
    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
             !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) FormatArg(T number)
        : m_text(QString::number(number))
    {}
    template <typename T>
    requires std::floating_point<T> FormatArg(T number) : m_text(QString::number(number)) {}

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Fills the placeholders "%d" and "%@" of text, left to right, with args in order, in one pass:
// an argument is inserted literally, so an argument that itself holds "%@", "%d" or "%1" stays as
// it is. A placeholder without an argument is kept as written; extra arguments are ignored.
QString format(const QString& text, std::initializer_list<FormatArg> args);

template <typename... Args>
requires(sizeof...(Args) > 0 && (std::constructible_from<FormatArg, const Args&> && ...)) QString
    format(const QString& text, const Args&... args)
{
    return format(text, std::initializer_list<FormatArg>{FormatArg(args)...});
}

}  // namespace L
