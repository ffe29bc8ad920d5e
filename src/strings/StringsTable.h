#pragma once

#include "settings/SettingsTypes.h"
#include "strings/StringKeys.h"

#include <QString>
#include <QStringList>

// The two complete string tables behind L. Each section is an interface with one pure virtual
// accessor per key; ChineseStrings.cpp and EnglishStrings.cpp implement all of them. Only L and
// the tests use these types: the rest of the system reads L::<Section>::<key>().
namespace strings {

#define ORLUNE_STRINGS_TEXT_ACCESSOR(key) virtual QString key() const = 0;
#define ORLUNE_STRINGS_LIST_ACCESSOR(key) virtual QStringList key() const = 0;
#define ORLUNE_STRINGS_INTERFACE(Section, property)                                              \
    class Section##Strings {                                                                     \
    public:                                                                                      \
        virtual ~Section##Strings() = default;                                                   \
        ORLUNE_STRING_KEYS_##Section(ORLUNE_STRINGS_TEXT_ACCESSOR, ORLUNE_STRINGS_LIST_ACCESSOR) \
    };

ORLUNE_STRING_SECTIONS(ORLUNE_STRINGS_INTERFACE)

#define ORLUNE_STRINGS_TABLE_PROPERTY(Section, property) virtual const Section##Strings& property() const = 0;

class StringsTable {
public:
    virtual ~StringsTable() = default;
    ORLUNE_STRING_SECTIONS(ORLUNE_STRINGS_TABLE_PROPERTY)
};

#undef ORLUNE_STRINGS_TABLE_PROPERTY
#undef ORLUNE_STRINGS_INTERFACE
#undef ORLUNE_STRINGS_LIST_ACCESSOR
#undef ORLUNE_STRINGS_TEXT_ACCESSOR

// Stateless constant tables, usable before any window or event loop exists.
const StringsTable& chineseStrings();
const StringsTable& englishStrings();

inline const StringsTable& stringsFor(AppLanguage language)
{
    return language == AppLanguage::english ? englishStrings() : chineseStrings();
}

}  // namespace strings
