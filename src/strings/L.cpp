#include "strings/L.h"

#include "settings/LocalizationManager.h"
#include "strings/StringsTable.h"

namespace {

// Asked anew on every read: the interface language can change between two reads of one key.
const strings::StringsTable& currentTable()
{
    return strings::stringsFor(LocalizationManager::shared().currentLanguage());
}

}  // namespace

#define ORLUNE_L_DEFINE_TEXT(key) \
    QString key()                 \
    {                             \
        return section().key();   \
    }
#define ORLUNE_L_DEFINE_LIST(key) \
    QStringList key()             \
    {                             \
        return section().key();   \
    }
#define ORLUNE_L_DEFINE_SECTION(Section, property)                           \
    namespace L::Section {                                                   \
    static const strings::Section##Strings& section()                        \
    {                                                                        \
        return currentTable().property();                                    \
    }                                                                        \
    ORLUNE_STRING_KEYS_##Section(ORLUNE_L_DEFINE_TEXT, ORLUNE_L_DEFINE_LIST) \
    }

ORLUNE_STRING_SECTIONS(ORLUNE_L_DEFINE_SECTION)

#undef ORLUNE_L_DEFINE_SECTION
#undef ORLUNE_L_DEFINE_LIST
#undef ORLUNE_L_DEFINE_TEXT

namespace L {

QStringList Incubator::idleTexts(int level)
{
    if (level >= 4 && level <= 6)
        return idleTextsLevel4to6();
    if (level >= 7 && level <= 9)
        return idleTextsLevel7to9();
    if (level == 10)
        return idleTextsLevel10();
    return idleTextsLevel1to3();
}

QString format(const QString& text, std::initializer_list<FormatArg> args)
{
    QString out;
    out.reserve(text.size());
    auto next = args.begin();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'%' && i + 1 < n && next != args.end()) {
            const QChar kind = text.at(i + 1);
            if (kind == u'd' || kind == u'@') {
                out += next->text();
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace L
