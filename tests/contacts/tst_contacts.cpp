#include "TestEnv.h"

#include "contacts/ContactsManager.h"
#include "platform/fake/FakeContactStore.h"
#include "platform/linux/VCardContactStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using Contacts = QList<ContactRecord>;

namespace {
ContactRecord person(const QString& given, const QString& family, const QString& nick = {}, const QString& org = {})
{
    return ContactRecord{given, family, nick, org};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

class TestContacts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nameRules_data();
    void nameRules();
    void vcardParsing_data();
    void vcardParsing();
    void withoutAccessNothingIsRead();
    void fetchReplacesCache();
    void failedFetchKeepsCache();
    void requestAccessReportsOnMainThreadLater();
    void vcardStoreReadsFolderAndUserFiles();
    void vcardStoreUnreadableFileFails_data();
    void vcardStoreUnreadableFileFails();
};

void TestContacts::nameRules_data()
{
    QTest::addColumn<Contacts>("contacts");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Anna Lee") << Contacts{person("Anna", "Lee")} << QStringList{"Anna", "Lee", "LeeAnna"};
    QTest::newRow("one-character family name")
        << Contacts{person("小明", "王", "明明")} << QStringList{"小明", "明明", "王小明"};
    QTest::newRow("shared family name once, Latin before Chinese")
        << Contacts{person("Bo", "Zhang"), person("Al", "Zhang"), person("伟", "李")}
        << QStringList{"Al", "Bo", "Zhang", "ZhangAl", "ZhangBo", "李伟"};
    QTest::newRow("organisation only") << Contacts{person("", "", "", "Acme")} << QStringList{"Acme"};
    QTest::newRow("one plus one character") << Contacts{person("伟", "李")} << QStringList{"李伟"};
    QTest::newRow("spaces: full name trimmed, parts not")
        << Contacts{person("Anna ", " Lee")} << QStringList{" Lee", "Anna ", "LeeAnna"};
    QTest::newRow("single characters only") << Contacts{person("", "A", "B", "C")} << QStringList{};
    QTest::newRow("grapheme clusters count as one") << Contacts{person("", "", "e\u0301", "👍🏽")} << QStringList{};
    QTest::newRow("empty") << Contacts{} << QStringList{};
    QTest::newRow("composed and decomposed forms are one name")
        << Contacts{person("Jos\u00e9", ""), person("Jose\u0301", "")} << QStringList{"Jos\u00e9"};
}

void TestContacts::nameRules()
{
    QFETCH(Contacts, contacts);
    QFETCH(QStringList, expected);
    QCOMPARE(ContactsManager::namesFromContacts(contacts), expected);
}

void TestContacts::vcardParsing_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Contacts>("expected");
    QTest::newRow("vCard 3.0") << QByteArray(
                                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Anna;;;\r\nFN:Anna Lee\r\n"
                                      "NICKNAME:Annie,AL\r\nORG:Acme Inc.;Research\r\nEND:VCARD\r\n")
                               << Contacts{person("Anna", "Lee", "Annie", "Acme Inc.")};
    QTest::newRow("folded lines and escapes") << QByteArray(
                                                     "BEGIN:VCARD\nVERSION:4.0\nN:O\\;Brien;Se\n án;;;\n"
                                                     "ORG:Smith\\, Jones\nEND:VCARD\n")
                                              << Contacts{person("Seán", "O;Brien", "", "Smith, Jones")};
    QTest::newRow("vCard 2.1 quoted-printable")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=8E=8B;=E5=B0=8F=\r\n"
               "=E6=98=8E;;;\r\nEND:VCARD\r\n")
        << Contacts{person("小明", "王")};
    QTest::newRow("grouped property, lower case")
        << QByteArray("begin:vcard\nitem1.n:Doe;John\nend:vcard\n") << Contacts{person("John", "Doe")};
    QTest::newRow("two cards, garbage between") << QByteArray(
                                                       "BEGIN:VCARD\nN:A;B\nEND:VCARD\nnoise\n:::\n"
                                                       "BEGIN:VCARD\nORG:Org\nEND:VCARD\n")
                                                << Contacts{person("B", "A"), person("", "", "", "Org")};
    QTest::newRow("unterminated card dropped") << QByteArray("BEGIN:VCARD\nN:A;B\n") << Contacts{};
    QTest::newRow("binary garbage") << QByteArray(
                                           "\xff\x00\x01"
                                           "BEGIN\x00:VCARD",
                                           14)
                                    << Contacts{};
}

void TestContacts::vcardParsing()
{
    QFETCH(QByteArray, document);
    QFETCH(Contacts, expected);
    QCOMPARE(VCardContactStore::parse(document), expected);
}

void TestContacts::withoutAccessNothingIsRead()
{
    FakeContactStore store;
    store.setContacts({person("Anna", "Lee")});
    ContactsManager manager(&store);
    manager.fetchContactNames();
    QTRY_COMPARE(manager.cachedNames().size(), 3);

    store.status = ContactStore::Status::Denied;
    QVERIFY(!manager.isAuthorized());
    bool called = false;
    QStringList got{"x"};
    manager.fetchContactNames([&](const QStringList& names) {
        called = true;
        got = names;
    });
    QVERIFY(called);  // at once, on the calling thread
    QVERIFY(got.isEmpty());
    QCOMPARE(manager.cachedNames().size(), 3);
    QCOMPARE(store.reads(), 1);
}

void TestContacts::fetchReplacesCache()
{
    FakeContactStore store;
    store.setContacts({person("Anna", "Lee"), person("", "", "", "Acme")});
    ContactsManager manager(&store);
    QVERIFY(!manager.lastUpdated());
    QSignalSpy changed(&manager, &ContactsManager::cachedNamesChanged);
    bool done = false;
    manager.refreshCache([&] { done = true; });
    QVERIFY(!done);
    QTRY_VERIFY(done);
    QCOMPARE(manager.cachedNames(), (QStringList{"Acme", "Anna", "Lee", "LeeAnna"}));
    QVERIFY(manager.lastUpdated());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.getHotwordsString(), QString("Acme, Anna, Lee, LeeAnna"));
}

void TestContacts::failedFetchKeepsCache()
{
    FakeContactStore store;
    store.setContacts({person("Anna", "Lee")});
    ContactsManager manager(&store);
    manager.refreshCache();
    QTRY_COMPARE(manager.cachedNames().size(), 3);
    const auto stamp = manager.lastUpdated();
    store.setFailure("disk on fire");
    QStringList got{"x"};
    bool called = false;
    QTest::ignoreMessage(QtWarningMsg, "[Contacts] Fetch error: disk on fire");
    manager.fetchContactNames([&](const QStringList& names) {
        called = true;
        got = names;
    });
    QTRY_VERIFY(called);
    QVERIFY(got.isEmpty());
    QCOMPARE(manager.cachedNames().size(), 3);
    QCOMPARE(manager.lastUpdated(), stamp);
}

void TestContacts::requestAccessReportsOnMainThreadLater()
{
    TestEnv env;
    VCardContactStore store;
    ContactsManager manager(&store);
    QCOMPARE(manager.authorizationStatus(), ContactsManager::AuthorizationStatus::NotDetermined);
    bool granted = false, called = false;
    manager.requestAccess([&](bool g, const QString&) {
        called = true;
        granted = g;
    });
    QVERIFY(!called);
    QTRY_VERIFY(called);
    QVERIFY(granted);
    QVERIFY(manager.isAuthorized());
    // The consent survives a restart.
    VCardContactStore again;
    QCOMPARE(again.authorizationStatus(), ContactStore::Status::Authorized);
}

void TestContacts::vcardStoreReadsFolderAndUserFiles()
{
    TestEnv env;
    QCOMPARE(VCardContactStore::contactsFolder(), env.dataHome() + "/contacts");
    writeFile(env.dataHome() + "/contacts/a.vcf", "BEGIN:VCARD\nN:Lee;Anna\nEND:VCARD\n");
    writeFile(env.dataHome() + "/contacts/sub/b.vcf", "BEGIN:VCARD\nORG:Acme\nEND:VCARD\n");
    writeFile(env.dataHome() + "/contacts/notes.txt", "BEGIN:VCARD\nORG:Ignored\nEND:VCARD\n");
    const QString own = env.root() + "/export.vcf";
    writeFile(own, "BEGIN:VCARD\nN:王;小明\nEND:VCARD\n");
    VCardContactStore store;
    store.requestAccess({});
    store.setVCardFiles({own, env.root() + "/gone.vcf"});
    ContactsManager manager(&store);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("vCard file is gone"));
    manager.refreshCache();
    QTRY_COMPARE(manager.cachedNames(), (QStringList{"Acme", "Anna", "Lee", "LeeAnna", "小明", "王小明"}));
    QCOMPARE(VCardContactStore().vCardFiles().size(), 2);
}

void TestContacts::vcardStoreUnreadableFileFails_data()
{
    QTest::addColumn<bool>("folder");
    // Fails for every user, root included (CI runs as root).
    QTest::newRow("a folder where the file was") << true;
    QTest::newRow("no read permission") << false;
}

void TestContacts::vcardStoreUnreadableFileFails()
{
    QFETCH(bool, folder);
    TestEnv env;
    const QString own = env.root() + "/locked.vcf";
    if (folder) {
        QVERIFY(QDir().mkpath(own));
        writeFile(own + "/inside.vcf", "BEGIN:VCARD\nN:Lee;Anna\nEND:VCARD\n");
    } else {
        writeFile(own, "BEGIN:VCARD\nN:Lee;Anna\nEND:VCARD\n");
        QFile::setPermissions(own, QFileDevice::Permissions());
        if (QFile(own).open(QIODevice::ReadOnly))
            QSKIP("running as a user who reads every file");
    }
    VCardContactStore store;
    store.setVCardFiles({own});
    const auto r = store.enumerateContacts();
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains("locked.vcf"));
}

QTEST_GUILESS_MAIN(TestContacts)
#include "tst_contacts.moc"
