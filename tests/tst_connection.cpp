// Opening the catalogue file: a new one where there is none, every kind of
// file that is not a catalogue refused with a clear message and left exactly
// as it was, a read-only catalogue browsed and kept from writes, and a file
// held by another program.
#include "tests/support/CatalogueFixture.h"

#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray accessHeader(const char *engine)
{
    QByteArray bytes(4096, '\0');
    bytes[1] = '\x01';
    bytes.replace(4, 15, engine);
    return bytes;
}

// A catalogue big enough to have pages past its first few.
void bigCatalogue(CatalogueFixture &fixture)
{
    fixture.seed();
    fixture.exec(u"PRAGMA journal_mode=DELETE;"
                 u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 u"INSERT INTO Film (NameR, NameE, Prim) SELECT 'Фильм ' || i, 'Film ' || i, "
                 u"'примечание к фильму номер ' || i FROM n;"_s);
}

} // namespace

using Setup = std::function<void(CatalogueFixture &)>;
Q_DECLARE_METATYPE(Setup)

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { obeyFilePermissions(); }
    void newCatalogueWhereThereIsNone();
    void existingCatalogueOpens_data();
    void existingCatalogueOpens();
    void foreignFileRefusedUntouched_data();
    void foreignFileRefusedUntouched();
    void readOnlyCatalogueBrowsesAndRefusesWrites_data();
    void readOnlyCatalogueBrowsesAndRefusesWrites();
    void fileHeldByAnotherProgram();
    void backupBeforeTheFirstWriteOfARun();
};

void TestConnection::newCatalogueWhereThereIsNone()
{
    CatalogueFixture fixture;
    QVERIFY(!QFile::exists(fixture.path()));
    {
        OpenCatalogue open(fixture);
        QVERIFY(DA->ADOCn.Connected());
        QVERIFY(!DA->ADOCn.ReadOnly());
        QVERIFY(DA->Box.Active() && DA->Box.IsEmpty());
    }
    for (const char *table : {"Film", "Box", "Actor", "Category", "Director", "Lica", "ListAct", "ListCat", "Dvij"})
        QCOMPARE(fixture.scalar(u"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '"_s
                                + QString::fromLatin1(table) + u"'"_s),
                 QVariant(1LL));
    QCOMPARE(fixture.scalar(u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
    QCOMPARE(QDir(fixture.dirPath()).entryList(QDir::Files), QStringList{u"films.mdb"_s});
}

void TestConnection::existingCatalogueOpens_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::newRow("seeded catalogue") << Setup([](CatalogueFixture &f) { f.seed(); });
    QTest::newRow("extra table and column of a later version") << Setup([](CatalogueFixture &f) {
        f.seed();
        f.exec(u"CREATE TABLE Notes (Id INTEGER); ALTER TABLE Film ADD COLUMN Year INTEGER;"_s);
    });
    QTest::newRow("in rollback-journal mode") << Setup([](CatalogueFixture &f) {
        f.seed();
        f.exec(u"PRAGMA journal_mode=DELETE"_s);
    });
    // A program that ended without closing the file leaves its last writes in the log.
    QTest::newRow("a leftover write-ahead log") << Setup([](CatalogueFixture &f) {
        CatalogueFixture crashed;
        crashed.seed();
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(crashed.path()).constData(), &db);
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; DELETE FROM Film WHERE IndFilm = 5;", nullptr, nullptr, nullptr);
        QVERIFY(QFile::copy(crashed.path(), f.path()));
        QVERIFY(QFile::copy(crashed.path() + u"-wal"_s, f.path() + u"-wal"_s));
        sqlite3_close(db);
        // Key 5 is free again only when the log's delete has been applied.
        f.exec(u"INSERT INTO Film (IndFilm, NameR) VALUES (5, 'Зеркало')"_s);
    });
}

void TestConnection::existingCatalogueOpens()
{
    QFETCH(Setup, setup);
    CatalogueFixture fixture;
    setup(fixture);
    OpenCatalogue open(fixture);
    DA->Film.Open();
    QCOMPARE(DA->Film.RecordCount(), 5);
}

void TestConnection::foreignFileRefusedUntouched_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("says");

    const auto bytes = [](QByteArray content) {
        return Setup([content](CatalogueFixture &f) { writeAll(f.path(), content); });
    };
    QByteArray noise(8192, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);

    QTest::newRow("a folder") << Setup([](CatalogueFixture &f) { QDir().mkpath(f.path()); }) << u"папка"_s;
    QTest::newRow("empty file") << bytes({}) << u"пуст"_s;
    QTest::newRow("random bytes") << bytes(noise) << u"формат файла неизвестен"_s;
    QTest::newRow("text file") << bytes("films: none\n") << u"формат файла неизвестен"_s;
    QTest::newRow("Access 97/2000 database") << bytes(accessHeader("Standard Jet DB")) << u"Microsoft Access"_s;
    QTest::newRow("Access 2007 database") << bytes(accessHeader("Standard ACE DB")) << u"Microsoft Access"_s;
    QTest::newRow("SQLite header alone") << bytes("SQLite format 3") << u"повреждён"_s;
    QTest::newRow("web page") << bytes("<!DOCTYPE html><html><body>Фильмы</body></html>") << u"формат файла неизвестен"_s;
    QTest::newRow("zip archive") << bytes(QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z')) << u"формат файла неизвестен"_s;
    QTest::newRow("zeros") << bytes(QByteArray(100, '\0')) << u"формат файла неизвестен"_s;
    QTest::newRow("SQLite header with a bad page size") << bytes([] {
        QByteArray header = QByteArray("SQLite format 3", 16) + QByteArray(4080, '\0');
        header[16] = '\0';
        header[17] = '\x03';
        return header;
    }()) << u"неверный заголовок"_s;
    QTest::newRow("a link to nothing") << Setup([](CatalogueFixture &f) {
        QVERIFY(QFile::link(f.dirPath() + u"/gone.mdb"_s, f.path()));
    }) << u"Не удаётся прочитать"_s;
    QTest::newRow("SQLite file of another program") << Setup([](CatalogueFixture &f) {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(f.path()).constData(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (id INTEGER, body TEXT); INSERT INTO notes VALUES (1, 'x');", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }) << u"нет таблицы"_s;
    QTest::newRow("catalogue without a table") << Setup([](CatalogueFixture &f) {
        f.seed();
        f.exec(u"DROP TABLE Dvij; PRAGMA journal_mode=DELETE;"_s);
    }) << u"нет таблицы Dvij"_s;
    QTest::newRow("catalogue without a box number") << Setup([](CatalogueFixture &f) {
        f.seed();
        f.exec(u"ALTER TABLE Box DROP COLUMN Nomer; PRAGMA journal_mode=DELETE;"_s);
    }) << u"нет столбца Nomer"_s;
    QTest::newRow("catalogue without a column") << Setup([](CatalogueFixture &f) {
        f.seed();
        f.exec(u"ALTER TABLE Film DROP COLUMN STime; PRAGMA journal_mode=DELETE;"_s);
    }) << u"нет столбца STime"_s;
    QTest::newRow("truncated in the middle") << Setup([](CatalogueFixture &f) {
        bigCatalogue(f);
        QFile file(f.path());
        QVERIFY(file.resize(file.size() / 2 / 4096 * 4096));
    }) << u"обрезан"_s;
    QTest::newRow("truncated mid-page") << Setup([](CatalogueFixture &f) {
        bigCatalogue(f);
        QFile file(f.path());
        QVERIFY(file.resize(file.size() - 1000));
    }) << u"обрезан"_s;
    QTest::newRow("first page only") << Setup([](CatalogueFixture &f) {
        bigCatalogue(f);
        QFile file(f.path());
        QVERIFY(file.resize(4096));
    }) << u"обрезан"_s;
    QTest::newRow("no read permission") << Setup([](CatalogueFixture &f) {
        f.seed();
        QVERIFY(QFile::setPermissions(f.path(), QFile::WriteOwner));
    }) << u"нет прав на чтение"_s;
    QTest::newRow("a folder that may not be looked into") << Setup([](CatalogueFixture &f) {
        f.seed();
        QVERIFY(QFile::setPermissions(f.dirPath(), QFile::ReadOwner | QFile::WriteOwner));
    }) << u"нет прав на чтение"_s;
    QTest::newRow("no catalogue in a read-only folder") << Setup([](CatalogueFixture &f) {
        f.protect(false, true);
    }) << u"нет прав на запись в папку"_s;
}

void TestConnection::foreignFileRefusedUntouched()
{
    QFETCH(Setup, setup);
    QFETCH(QString, says);
    CatalogueFixture fixture;
    setup(fixture);
    const QByteArray before = readAll(fixture.path());
    const QStringList filesBefore = QDir(fixture.dirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Also for a file that may not be read.
    const auto stamp = [&fixture] {
        const QFileInfo info(fixture.path());
        return std::pair(info.size(), info.lastModified());
    };
    const auto stampBefore = stamp();

    try {
        fixture.open();
        QFAIL("the file was accepted as a catalogue");
    } catch (const CatalogueError &error) {
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
        QVERIFY2(error.message().contains(fixture.path()), qPrintable(error.message()));
    }
    QVERIFY(DA == nullptr);
    QCOMPARE(readAll(fixture.path()), before);
    QCOMPARE(QDir(fixture.dirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    QCOMPARE(stamp(), stampBefore);
}

void TestConnection::readOnlyCatalogueBrowsesAndRefusesWrites_data()
{
    QTest::addColumn<bool>("fileProtected");
    QTest::addColumn<bool>("folderProtected");
    QTest::addColumn<bool>("engineFilesBeside"); // another program has the catalogue open
    QTest::newRow("read-only file") << true << false << false;
    QTest::newRow("read-only folder") << false << true << false;
    QTest::newRow("read-only file and folder") << true << true << false;
    QTest::newRow("read-only folder, the file open elsewhere") << false << true << true;
}

void TestConnection::readOnlyCatalogueBrowsesAndRefusesWrites()
{
    QFETCH(bool, fileProtected);
    QFETCH(bool, folderProtected);
    QFETCH(bool, engineFilesBeside);
    CatalogueFixture fixture;
    fixture.seed();
    sqlite3 *other = nullptr;
    if (engineFilesBeside) {
        sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other);
        QCOMPARE(sqlite3_exec(other, "SELECT count(*) FROM Film", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(QFile::exists(fixture.path() + u"-shm"_s));
    }
    fixture.protect(fileProtected, folderProtected);
    const QByteArray before = readAll(fixture.path());
    // Beside a read-only file in a writable folder the engine keeps its empty
    // log and index, as for any reader; nothing else may appear.
    const auto files = [&fixture] {
        QStringList names = QDir(fixture.dirPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
        return names;
    };
    const QStringList filesBefore = files();

    {
        OpenCatalogue open(fixture);
        QVERIFY(DA->ADOCn.ReadOnly());
        DA->Film.Open();
        QCOMPARE(DA->Film.RecordCount(), 5);
        DA->Film.First();
        QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), u"амели"_s); // in the catalogue's own order
        DA->Box.Append();
        DA->Box.FieldByName(u"Nomer"_s).setAsString(u"C3"_s);
        try {
            DA->Box.Post();
            QFAIL("a read-only catalogue took a write");
        } catch (const DatabaseError &error) {
            QVERIFY2(error.message().contains(u"только для чтения"_s), qPrintable(error.message()));
            QVERIFY2(error.message().contains(fixture.path()), qPrintable(error.message()));
        }
        DA->Box.Cancel();
        QCOMPARE(DA->Box.RecordCount(), 3); // still browsable
    }
    if (other)
        sqlite3_close(other);
    QCOMPARE(readAll(fixture.path()), before);
    QCOMPARE(files(), filesBefore); // no backup either
}

void TestConnection::fileHeldByAnotherProgram()
{
    CatalogueFixture fixture;
    fixture.seed();
    const QByteArray before = readAll(fixture.path());

    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other);
    QCOMPARE(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QElapsedTimer waited;
    waited.start();
    try {
        fixture.open();
        QFAIL("opened a file held exclusively by another program");
    } catch (const CatalogueError &error) {
        QVERIFY2(error.message().contains(u"занят другой программой"_s), qPrintable(error.message()));
    }
    QVERIFY(waited.elapsed() >= Connection::BusyTimeoutMs - 100); // it waited for the other program first
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(readAll(fixture.path()), before);
}

void TestConnection::backupBeforeTheFirstWriteOfARun()
{
    CatalogueFixture fixture;
    fixture.seed();
    const QString backup = fixture.path() + u".bak"_s;
    const auto peopleIn = [](const QString &file) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Lica", -1, &stmt, nullptr);
        const int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        return count;
    };
    const auto addPerson = [] {
        DA->Lica.Append();
        DA->Lica.FieldByName(u"Name"_s).setAsString(u"Новый"_s);
        DA->Lica.Post();
    };

    fixture.open();
    DA->Film.Open(); // reading alone keeps no copy
    QVERIFY(!QFile::exists(backup));
    addPerson();
    QCOMPARE(peopleIn(backup), 2); // the catalogue as it was before this run wrote
    addPerson();
    QCOMPARE(peopleIn(backup), 2); // one copy a run
    fixture.close();

    fixture.open();
    addPerson();
    QCOMPARE(peopleIn(backup), 4); // the next run that writes replaces it
    QCOMPARE(peopleIn(fixture.path()), 5);
    QVERIFY(!QFile::exists(backup + u"-wal"_s));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
