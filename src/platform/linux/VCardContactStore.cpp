#include "core/Log.h"
#include "core/FileReader.h"
#include "platform/linux/VCardContactStore.h"

#include "core/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

struct Property {
    QByteArray name;  // upper case, without group
    QList<QByteArray> params;  // upper case, e.g. "ENCODING=QUOTED-PRINTABLE"
    QByteArray value;  // raw bytes after the colon
};

bool isQuotedPrintable(const QList<QByteArray>& params)
{
    for (const QByteArray& p : params)
        if (p == "QUOTED-PRINTABLE" || p == "ENCODING=QUOTED-PRINTABLE")
            return true;
    return false;
}

QByteArray charsetOf(const QList<QByteArray>& params)
{
    for (const QByteArray& p : params)
        if (p.startsWith("CHARSET="))
            return p.mid(8);
    return QByteArrayLiteral("UTF-8");
}

QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString decodeText(const QByteArray& bytes, const QByteArray& charset)
{
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// Splits on unescaped `sep` and resolves \\ \; \, \n.
QStringList splitEscaped(const QString& value, QChar sep)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            cur.append((n == u'n' || n == u'N') ? QChar(u'\n') : n);
        } else if (c == sep) {
            parts.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    parts.append(cur);
    return parts;
}

// Joins folded continuations (leading space or tab) and quoted-printable soft line breaks.
QList<QByteArray> logicalLines(const QByteArray& document)
{
    QList<QByteArray> lines;
    const QList<QByteArray> raw = document.split('\n');
    for (QByteArray line : raw) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lines.isEmpty() && (line.startsWith(' ') || line.startsWith('\t'))) {
            lines.last().append(line.mid(1));
            continue;
        }
        if (!lines.isEmpty() && lines.last().endsWith('=') && lines.last().toUpper().contains("QUOTED-PRINTABLE")) {
            lines.last().chop(1);
            lines.last().append(line);
            continue;
        }
        lines.append(line);
    }
    return lines;
}

std::optional<Property> parseLine(const QByteArray& line)
{
    // The first colon outside a quoted parameter ends name and parameters.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    const QList<QByteArray> head = line.left(colon).split(';');
    Property p;
    p.name = head.first().toUpper();
    const qsizetype dot = p.name.lastIndexOf('.');
    if (dot >= 0)
        p.name = p.name.mid(dot + 1);
    for (qsizetype i = 1; i < head.size(); ++i)
        p.params.append(head.at(i).trimmed().toUpper().replace('"', ""));
    p.value = line.mid(colon + 1);
    return p;
}

QString propertyText(const Property& p)
{
    QByteArray bytes = p.value;
    if (isQuotedPrintable(p.params))
        bytes = decodeQuotedPrintable(bytes);
    return decodeText(bytes, charsetOf(p.params));
}

}  // namespace

ContactStore& ContactStore::platformStore()
{
    static VCardContactStore store;
    return store;
}

VCardContactStore::VCardContactStore()
{
    const QVariant stored = UserDefaults::standard().object(QString::fromLatin1(kFilesKey));
    for (const QVariant& v : stored.toList())
        if (v.typeId() == QMetaType::QString)
            m_files.append(v.toString());
}

ContactStore::Status VCardContactStore::authorizationStatus() const
{
    const QString key = QString::fromLatin1(kAccessKey);
    if (!UserDefaults::standard().contains(key))
        return Status::NotDetermined;
    return UserDefaults::standard().boolForKey(key) ? Status::Authorized : Status::Denied;
}

void VCardContactStore::requestAccess(std::function<void(bool, const QString&)> done)
{
    // The user's own files need no system grant; the consent is ours.
    UserDefaults::standard().set(QString::fromLatin1(kAccessKey), true);
    if (done)
        done(true, QString());
}

QStringList VCardContactStore::vCardFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_files;
}

void VCardContactStore::setVCardFiles(const QStringList& files)
{
    {
        QMutexLocker lock(&m_mutex);
        m_files = files;
    }
    UserDefaults::standard().set(QString::fromLatin1(kFilesKey), QVariant(files).toList());
}

QString VCardContactStore::contactsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/contacts");
}

QList<ContactRecord> VCardContactStore::parse(const QByteArray& document)
{
    QList<ContactRecord> contacts;
    std::optional<ContactRecord> current;
    for (const QByteArray& line : logicalLines(document)) {
        const auto prop = parseLine(line);
        if (!prop)
            continue;
        if (prop->name == "BEGIN" && prop->value.trimmed().toUpper() == "VCARD") {
            current = ContactRecord{};
            continue;
        }
        if (!current)
            continue;
        if (prop->name == "END" && prop->value.trimmed().toUpper() == "VCARD") {
            contacts.append(*current);
            current.reset();
            continue;
        }
        if (prop->name == "N") {
            const QStringList parts = splitEscaped(propertyText(*prop), u';');
            current->familyName = parts.value(0);
            current->givenName = parts.value(1);
        } else if (prop->name == "NICKNAME") {
            current->nickname = splitEscaped(propertyText(*prop), u',').value(0);
        } else if (prop->name == "ORG") {
            current->organizationName = splitEscaped(propertyText(*prop), u';').value(0);
        }
    }
    return contacts;
}

ContactStore::EnumerateResult VCardContactStore::enumerateContacts() const
{
    EnumerateResult result;
    QStringList paths;
    const QString folder = contactsFolder();
    if (QFileInfo(folder).isDir()) {
        QDirIterator it(folder, {QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            paths.append(it.next());
        paths.sort();
    }
    for (const QString& f : vCardFiles()) {
        if (!QFileInfo::exists(f)) {
            qCWarning(lcPlatform).noquote() << "[Contacts] ⚠️ vCard file is gone:" << f;
            continue;
        }
        paths.append(f);
    }
    for (const QString& path : paths) {
        // A FIFO or device named as a vCard file must not block or flood the refresh.
        const FileReader::Result file = FileReader::read(path, kMaxFileBytes);
        if (!file.ok()) {
            result.error = file.status == FileReader::Status::tooLarge
                               ? QStringLiteral("%1: larger than %2 bytes").arg(path).arg(kMaxFileBytes)
                               : file.error;
            return result;
        }
        result.contacts += parse(file.data);
    }
    result.ok = true;
    return result;
}
