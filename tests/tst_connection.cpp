// Opening the catalogue file: a new one where there is none, every kind of
// file that is not a catalogue or is damaged refused with a clear message and
// left exactly as it was, a read-only catalogue browsed and kept from writes,
// and a file held by another program. Writing: the copy before the first
// write, what happens when it cannot be made, damage met while the file is
// open, and a file replaced under the program.
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DamagedCatalogue.h"
#include "tests/support/Files.h"

#include "SchemaText.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds one 4096-byte page with zero at byte 0, one at byte 1 and the engine name from byte 4.
// The replace takes out exactly 15 bytes, so the name must be 15 characters long, as both callers'
// names are, or the page changes its length.
QByteArray accessHeader(const char *engine)
{
    QByteArray bytes(4096, '\0');
    bytes[1] = '\x01';
    bytes.replace(4, 15, engine);
    return bytes;
}

// A catalogue big enough to have pages past its first few, standing alone.
void bigCatalogue(CatalogueFixture &fixture)
{
    // The last statement leaves write-ahead mode, which moves the log into the main file and
    // removes it. The cases that cut the file short depend on this: pages still held in a log
    // beside it could hide what was cut off.
    fixture.seed();
    fillCatalogue(fixture);
    fixture.exec(u"PRAGMA journal_mode=DELETE"_s);
}

// Counts rows by file name, so the tests can read a backup or a moved catalogue as easily as the
// fixture's own. The table name is pasted into the statement, so pass only plain literals. The
// default argument is evaluated at the call, so where points to the calling test line.
qlonglong rowsIn(const QString &file, const char *table, std::source_location where = std::source_location::current())
{
    return valueIn(file, u"SELECT count(*) FROM "_s + QLatin1StringView(table), where).toLongLong();
}

// The name this process gives a new file it makes for target.
QString newFileOf(const QString &target, qint64 pid = QCoreApplication::applicationPid())
{
    // For films.mdb.bak and process 123 this gives films.mdb.bak.123.new. The tests plant links
    // and leftovers under this name, so it must stay equal to the one the program makes.
    return target + u'.' + QString::number(pid) + u".new"_s;
}

QStringList newFilesIn(const QString &folder)
{
    // The trailing star also finds companions such as films.mdb.bak.123.new-journal, and the
    // System filter lets links that lead nowhere be listed.
    return QDir(folder).entryList({u"*.new*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Where a copy cannot be made: the catalogue file to open, and what was
// done to the system for it (a small disk of its own mounted on a folder,
// seen by this process only; a file marked unchangeable), undone when the
// test ends so that its folder can be removed.
struct Condition {
    // An empty path means that nothing was done, so a condition that was skipped halfway undoes
    // only what it had really set up. The detaching unmount succeeds even when some file on the
    // disk is still open.
    ~Condition()
    {
        if (!disk.isEmpty())
            ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
        // An unchangeable file cannot be deleted, so the mark must go before the fixture's folder
        // can be removed.
        if (!unchangeable.isEmpty())
            setUnchangeable(unchangeable, false);
    }
    // Reads the file's flags, changes the one bit and writes them back, keeping the other flags.
    // Returns false when the file cannot be opened, the file system has no such flags or the
    // process may not set this one; callers take that as a reason to skip.
    static bool setUnchangeable(const QString &path, bool on)
    {
        // Opening for reading is enough for both calls, and it is needed: a file already marked
        // unchangeable cannot be opened for writing, so the mark could not be taken off again.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        // Runs only when the flags were really read; otherwise the zero in flags would wipe out
        // the file's other flags.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }
    // The test presets this to the fixture's own path; a condition changes it only when the
    // catalogue is to be opened somewhere else.
    QString file;
    QString skip; // why the condition cannot be made here
    QString disk;
    QString unchangeable;
};

// Carried as an int in the test data. GoOn and DoNotWrite become true and false from the backup
// question; with NoQuestion no question is installed at all.
enum BackupAnswer { GoOn, DoNotWrite, NoQuestion };


} // namespace

using Setup = std::function<void(CatalogueFixture &)>;
// Makes the function type known to Qt's meta-type system, which the test data columns go through.
// The macro has to stand outside every namespace, so the aliases are out here too.
Q_DECLARE_METATYPE(Setup)
using Place = std::function<void(CatalogueFixture &, Condition &)>;
Q_DECLARE_METATYPE(Place)
using Step = std::function<void()>;
Q_DECLARE_METATYPE(Step)

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    // QTest finds these slots by name and runs them in the order declared. This one runs once
    // before the tests; a slot with a partner ending in _data runs once for each row the partner
    // adds.
    void initTestCase();
    void newCatalogueWhereThereIsNone();
    void existingCatalogueOpens_data();
    void existingCatalogueOpens();
    void foreignFileRefusedUntouched_data();
    void foreignFileRefusedUntouched();
    void readOnlyCatalogueBrowsesAndRefusesWrites_data();
    void readOnlyCatalogueBrowsesAndRefusesWrites();
    void fileHeldByAnotherProgram();
    void backupBeforeTheFirstWriteOfARun();
    void backupHasTheCataloguesPermissions_data();
    void backupHasTheCataloguesPermissions();
    void backupThatCannotBeMadeIsAskedAboutOnce_data();
    void backupThatCannotBeMadeIsAskedAboutOnce();
    void plantedLinkRedirectsNothing_data();
    void plantedLinkRedirectsNothing();
    void leftoversOfGoneRunsAreRemoved();
    void damageMetWhileOpenStopsWrites_data();
    void damageMetWhileOpenStopsWrites();
    void damageFoundByTheCheckBesideStopsWrites_data();
    void damageFoundByTheCheckBesideStopsWrites();
    void replacedFileTakesNoWrite_data();
    void replacedFileTakesNoWrite();
};

void TestConnection::initTestCase()
{
    // Must come before any test: the cases that take away read or write permission show nothing in
    // a process that file modes do not bind, as is usual for root.
    obeyFilePermissions();
}

void TestConnection::newCatalogueWhereThereIsNone()
{
    CatalogueFixture fixture;
    QVERIFY(!QFile::exists(fixture.path()));
    {
        // The inner scope closes the program's connection before the file is looked at from
        // outside.
        OpenCatalogue open(fixture);
        QVERIFY(DA->ADOCn.Connected());
        QVERIFY(!DA->ADOCn.ReadOnly());
        // Box is expected to be open without an Open call here, while other tests open Film
        // themselves.
        QVERIFY(DA->Box.Active() && DA->Box.IsEmpty());
    }
    for (const char *table : {"Film", "Box", "Actor", "Category", "Director", "Lica", "ListAct", "ListCat", "Dvij"})
        QCOMPARE(fixture.scalar(u"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '"_s
                                + QString::fromLatin1(table) + u"'"_s),
                 QVariant(1LL));
    // The write-ahead setting is stored in the file, so a fresh connection still sees it after the
    // program has closed.
    QCOMPARE(fixture.scalar(u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
    // SQLite removes the log and its index when the last connection closes cleanly, so only the
    // catalogue is left. A backup or a temporary file would also show up here.
    QCOMPARE(QDir(fixture.dirPath()).entryList(QDir::Files), QStringList{u"films.mdb"_s});
}

// Whatever a setup does, it must leave five films, because the test checks that count for every
// row.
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
        // With automatic checkpoints off, the delete stays in the log and does not reach the main
        // file.
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; DELETE FROM Film WHERE IndFilm = 5;", nullptr, nullptr, nullptr);
        QVERIFY(QFile::copy(crashed.path(), f.path()));
        QVERIFY(QFile::copy(crashed.path() + u"-wal"_s, f.path() + u"-wal"_s));
        // Closed only after both files are copied: closing the last connection would move the log
        // into the main file and delete it. The copy has four films once its log is applied, and
        // the insert below brings it back to five.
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

// Each row gives a way to put something unusable at the catalogue's path and a piece of text that
// the refusal must contain. The wording tells the kinds apart: unknown format, damaged, cut short,
// missing table, no permission.
void TestConnection::foreignFileRefusedUntouched_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("says");

    // Makes a setup that writes the given bytes. The content is captured by copy, since the setup
    // runs long after this function has returned.
    const auto bytes = [](QByteArray content) {
        return Setup([content](CatalogueFixture &f) { writeBytes(f.path(), content); });
    };
    QByteArray noise(8192, '\0');
    // The fixed seed gives the same noise on every run, so a failure can be repeated. The 8192
    // bytes are filled as 2048 numbers of four bytes each.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);

    QTest::newRow("a folder") << Setup([](CatalogueFixture &f) { QDir().mkpath(f.path()); }) << u"папка"_s;
    QTest::newRow("empty file") << bytes({}) << u"пуст"_s;
    QTest::newRow("random bytes") << bytes(noise) << u"формат файла неизвестен"_s;
    QTest::newRow("text file") << bytes("films: none\n") << u"формат файла неизвестен"_s;
    QTest::newRow("Access 97/2000 database") << bytes(accessHeader("Standard Jet DB")) << u"Microsoft Access"_s;
    QTest::newRow("Access 2007 database") << bytes(accessHeader("Standard ACE DB")) << u"Microsoft Access"_s;
    // These are 15 bytes, one short of the full SQLite signature, which ends in a zero byte. The
    // file must still be reported as a damaged catalogue, not as an unknown format.
    QTest::newRow("SQLite header alone") << bytes("SQLite format 3") << u"повреждён"_s;
    QTest::newRow("web page") << bytes("<!DOCTYPE html><html><body>Фильмы</body></html>")
                              << u"формат файла неизвестен"_s;
    QTest::newRow("zip archive") << bytes(QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z'))
                                 << u"формат файла неизвестен"_s;
    QTest::newRow("zeros") << bytes(QByteArray(100, '\0')) << u"формат файла неизвестен"_s;
    // Bytes 16 and 17 hold the page size, high byte first, so this header says 3, while SQLite
    // needs a power of two from 512 up. The signature is complete here and the file is a full 4096
    // bytes, so its length is not what gives it away.
    QTest::newRow("SQLite header with a bad page size") << bytes([] {
        QByteArray header = QByteArray("SQLite format 3", 16) + QByteArray(4080, '\0');
        header[16] = '\0';
        header[17] = '\x03';
        return header;
    }()) << u"неверный заголовок"_s;
    // An existence check that follows links reports no file here, the same as for a new catalogue.
    // The program must refuse all the same and not create a catalogue where the link points.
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
    // Leaving write-ahead mode after the change puts everything into the one file, so the test
    // compares a catalogue that stands alone. The two column cases below do the same.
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
        // Cuts at a page boundary: a size of 100000 would give 50000, then 12 whole pages, then
        // 49152. No page is left in part, so the loss shows only against the size that the header
        // records.
        QVERIFY(file.resize(file.size() / 2 / 4096 * 4096));
    }) << u"обрезан"_s;
    QTest::newRow("truncated mid-page") << Setup([](CatalogueFixture &f) {
        bigCatalogue(f);
        QFile file(f.path());
        // Less than one page is taken off, so the last page is there only in part and the size is
        // no longer a multiple of 4096.
        QVERIFY(file.resize(file.size() - 1000));
    }) << u"обрезан"_s;
    QTest::newRow("first page only") << Setup([](CatalogueFixture &f) {
        bigCatalogue(f);
        QFile file(f.path());
        // The file header is whole and valid; only the pages it counts on are gone.
        QVERIFY(file.resize(4096));
    }) << u"обрезан"_s;
    // The page is overwritten in place and the file keeps its length, so the cases built with this
    // must be found by reading the pages, down to the name of the table they belong to.
    const auto damaged = [](const QString &page) {
        return Setup([page](CatalogueFixture &f) {
            f.seed();
            fillCatalogue(f);
            damagePage(f, page);
        });
    };
    const QString filmDamaged = u"повреждён: испорчены данные таблицы Film."_s;
    QTest::newRow("a middle leaf of Film overwritten") << damaged(Page::FilmMiddleLeaf) << filmDamaged;
    QTest::newRow("the last leaf of Film overwritten") << damaged(Page::FilmLastLeaf) << filmDamaged;
    QTest::newRow("the root page of Film overwritten") << damaged(Page::FilmRoot) << filmDamaged;
    QTest::newRow("a leaf of ListAct overwritten")
        << damaged(Page::ListActLeaf) << u"повреждён: испорчены данные таблицы ListAct."_s;
    QTest::newRow("no read permission") << Setup([](CatalogueFixture &f) {
        f.seed();
        // Only writing is left to the owner, so the test cannot lean on the file's bytes here; its
        // size and time are what show that it was not touched.
        QVERIFY(QFile::setPermissions(f.path(), QFile::WriteOwner));
    }) << u"нет прав на чтение"_s;
    QTest::newRow("a folder that may not be looked into") << Setup([](CatalogueFixture &f) {
        f.seed();
        // Without the execute permission on the folder its names can be listed, but no file in it
        // can be reached, not even for its size.
        QVERIFY(QFile::setPermissions(f.dirPath(), QFile::ReadOwner | QFile::WriteOwner));
    }) << u"нет прав на чтение"_s;
    // Nothing is seeded, so the program would have to create a catalogue, and the folder does not
    // let it.
    QTest::newRow("no catalogue in a read-only folder")
        << Setup([](CatalogueFixture &f) { f.protect(false, true); }) << u"нет прав на запись в папку"_s;
}

// Takes the bytes, the folder's listing and the file's stamp before opening, then requires a
// CatalogueError and the same three afterwards. The listing shows files made beside it, and the
// stamp shows a rewrite that put back the same bytes.
void TestConnection::foreignFileRefusedUntouched()
{
    QFETCH(Setup, setup);
    QFETCH(QString, says);
    CatalogueFixture fixture;
    setup(fixture);
    const QByteArray before = bytesOf(fixture.path());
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
        QVERIFY2(error.reason().contains(says), qPrintable(error.reason()));
        // The message must name the file as well as the reason.
        QVERIFY2(error.reason().contains(fixture.path()), qPrintable(error.reason()));
    }
    // A failed opening must not leave the global data module pointing at something half built.
    QVERIFY(DA == nullptr);
    QCOMPARE(bytesOf(fixture.path()), before);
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
    // The other connection must read something, because SQLite creates the log and index at the
    // first access, not at opening. It then stays open so that they remain beside the catalogue.
    if (engineFilesBeside) {
        sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other);
        QCOMPARE(sqlite3_exec(other, "SELECT count(*) FROM Film", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(QFile::exists(fixture.path() + u"-shm"_s));
    }
    // Comes after the other connection's read, which could not have created its files in a
    // protected folder.
    fixture.protect(fileProtected, folderProtected);
    const QByteArray before = bytesOf(fixture.path());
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
        // Appending and filling in a row are still allowed on a read-only catalogue; the refusal
        // is expected from Post, so only that call is inside the try.
        DA->Box.Append();
        DA->Box.FieldByName(u"Nomer"_s).setAsString(u"C3"_s);
        try {
            DA->Box.Post();
            QFAIL("a read-only catalogue took a write");
        } catch (const DatabaseError &error) {
            QVERIFY2(error.message().contains(u"только для чтения"_s), qPrintable(error.message()));
            QVERIFY2(error.message().contains(fixture.path()), qPrintable(error.message()));
        }
        // Drops the refused row, so the count goes back to the three seeded boxes.
        DA->Box.Cancel();
        QCOMPARE(DA->Box.RecordCount(), 3); // still browsable
    }
    if (other)
        sqlite3_close(other);
    QCOMPARE(bytesOf(fixture.path()), before);
    QCOMPARE(files(), filesBefore); // no backup either
}

void TestConnection::fileHeldByAnotherProgram()
{
    CatalogueFixture fixture;
    fixture.seed();
    const QByteArray before = bytesOf(fixture.path());

    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other);
    // In write-ahead mode an exclusive transaction alone would still let others read. The
    // exclusive locking mode shuts out readers too, so the program cannot even open the file.
    QCOMPARE(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QElapsedTimer waited;
    waited.start();
    try {
        fixture.open();
        QFAIL("opened a file held exclusively by another program");
    } catch (const CatalogueError &error) {
        QVERIFY2(error.reason().contains(u"занят другой программой"_s), qPrintable(error.reason()));
    }
    // The 100 milliseconds are slack for differences between clocks. A much shorter wait would
    // mean that the program gave up without using its busy timeout.
    QVERIFY(waited.elapsed() >= Connection::BusyTimeoutMs - 100); // it waited for the other program first
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(bytesOf(fixture.path()), before);
}

// Follows the number of people through two runs. The seed has 2; the first run adds two, with the
// backup staying at 2; the second run starts from 4, copies that and adds one, which leaves 4 in
// the backup and 5 in the catalogue.
void TestConnection::backupBeforeTheFirstWriteOfARun()
{
    CatalogueFixture fixture;
    fixture.seed();
    const QString backup = fixture.path() + u".bak"_s;
    const auto peopleIn = [](const QString &file) { return rowsIn(file, "Lica"); };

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
    // The copy must hold everything in its one file, with no log that could be lost when the copy
    // is moved.
    QVERIFY(!QFile::exists(backup + u"-wal"_s));
    fixture.close();
    Connection::Inspect(backup, QString::fromUtf8(SchemaSqlText)); // whole, and it stands alone
    QCOMPARE(QDir(fixture.dirPath()).entryList(QDir::Files), (QStringList{u"films.mdb"_s, u"films.mdb.bak"_s}));
}

void TestConnection::backupHasTheCataloguesPermissions_data()
{
    QTest::addColumn<int>("permissions");
    QTest::newRow("the owner's only") << 0600;
    QTest::newRow("the owner's, read by the group") << 0640;
    // This row shows most: a common umask of 022 would cut 0664 down to 0644 if the mode were only
    // asked for when the copy is created.
    QTest::newRow("written by the group, read by all") << 0664;
}

void TestConnection::backupHasTheCataloguesPermissions()
{
    QFETCH(int, permissions);
    CatalogueFixture fixture;
    fixture.seed();
    QCOMPARE(::chmod(QFile::encodeName(fixture.path()).constData(), mode_t(permissions)), 0);
    {
        OpenCatalogue open(fixture);
        addPerson();
    }
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(fixture.path() + u".bak"_s).constData(), &status), 0);
    // The mask removes the file type from st_mode and keeps the permission bits together with the
    // set-id and sticky bits, so one of those appearing on the copy would also fail.
    QCOMPARE(int(status.st_mode & 07777), permissions);
}

// Four conditions, each with both answers, give eight rows; one more row has nobody to ask.
void TestConnection::backupThatCannotBeMadeIsAskedAboutOnce_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("answer");

    const struct {
        const char *name;
        Place place;
        QString why;
    } conditions[] = {
        {"no room on the disk for the copy and the writes after it",
         [](CatalogueFixture &f, Condition &c) {
             const QString disk = f.dirPath() + u"/disk"_s;
             QVERIFY(QDir().mkpath(disk));
             // Room for the catalogue and its writes, not for a copy as well.
             if (!mountSmallDisk(disk, "2m")) {
                 c.skip = u"no disk of its own can be mounted here"_s;
                 return;
             }
             // Set only after the mount has succeeded, since the destructor unmounts whatever is
             // named here.
             c.disk = disk;
             c.file = c.disk + u"/films.mdb"_s;
             QVERIFY(QFile::copy(f.path(), c.file));
         },
         u"на диске недостаточно места"_s},
        {"a folder in its place",
         [](CatalogueFixture &f, Condition &) { QVERIFY(QDir().mkpath(f.path() + u".bak/old"_s)); },
         u"на месте файла — папка"_s},
        {"the old copy may not be replaced",
         [](CatalogueFixture &f, Condition &c) {
             QVERIFY(QFile::copy(f.path(), f.path() + u".bak"_s));
             if (Condition::setUnchangeable(f.path() + u".bak"_s, true))
                 c.unchangeable = f.path() + u".bak"_s;
             else
                 c.skip = u"this file system cannot mark a file unchangeable"_s;
         },
         u"нет прав на запись"_s},
        {"a name too long for the copy's new file",
         [](CatalogueFixture &f, Condition &c) {
             // Fits the file system, and so does "<name>.bak"; "<name>.bak.<pid>.new" does not.
             c.file = f.dirPath() + u"/films-"_s + QString(234, u'x') + u".mdb"_s;
             // The name has 6 + 234 + 4 = 244 characters, and 248 with ".bak". The new file's name
             // adds two dots, "new" and the process number, so it is 253 plus the number's digits:
             // from three digits on it passes the usual limit of 255.
             QVERIFY(QFile::rename(f.path(), c.file));
         },
         u"слишком длинное имя файла"_s},
    };
    for (const auto &condition : conditions) {
        QTest::addRow("%s, going on without it", condition.name) << condition.place << condition.why << int(GoOn);
        QTest::addRow("%s, not writing", condition.name) << condition.place << condition.why << int(DoNotWrite);
    }
    // Uses the second condition by its position, so keep the folder case at index 1 when adding to
    // the list.
    QTest::newRow("a folder in its place, nobody to ask")
        << conditions[1].place << conditions[1].why << int(NoQuestion);
}

void TestConnection::backupThatCannotBeMadeIsAskedAboutOnce()
{
    QFETCH(Place, place);
    QFETCH(QString, why);
    QFETCH(int, answer);
    const bool goOn = answer == GoOn;
    CatalogueFixture fixture;
    fixture.seed();
    // Declared after the fixture and so destroyed before it: the disk is unmounted and the mark
    // removed while the folder still exists.
    Condition condition;
    condition.file = fixture.path();
    place(fixture, condition);
    if (!condition.skip.isEmpty())
        QSKIP(qPrintable(condition.skip));
    // A failed QVERIFY inside the place function leaves only that function, so the failure has to
    // be looked for here or the test would go on with a condition half made.
    if (QTest::currentTestFailed())
        return;
    const QString file = condition.file;

    // Built directly on the condition's file, because the catalogue may be on the small disk or
    // under the long name and not at the fixture's path.
    DA = new TDA(file);
    QStringList asked;
    if (answer != NoQuestion)
        DA->ADOCn.setBackupQuestion([&](const DatabaseError &error) {
            asked += error.reason();
            return goOn;
        });
    QStringList refused;
    // The first write brings up the question; the other two show that the answer, whichever it
    // was, holds for the rest of the run.
    for (int write = 0; write < 3; ++write) {
        try {
            addPerson();
        } catch (const DatabaseError &error) {
            refused += error.reason();
            // Drops the row that could not be posted, so the next attempt starts from a clean
            // state.
            DA->Lica.Cancel();
        }
    }
    fixture.close();

    QCOMPARE(asked.size(), answer == NoQuestion ? 0 : 1); // once, not at every write
    for (const QString &text : asked)
        QVERIFY2(text.contains(why), qPrintable(text));
    // Without a question the program behaves as if the answer were no: all three writes are
    // refused and the 2 seeded people remain. Going on gives 2 + 3 = 5.
    QCOMPARE(refused.size(), goOn ? 0 : 3);
    for (const QString &text : refused) {
        QVERIFY2(text.contains(u"Изменения не сохраняются"_s) && text.contains(why), qPrintable(text));
        QVERIFY2(text.contains(file + u".bak"_s), qPrintable(text));
    }
    QCOMPARE(rowsIn(file, "Lica"), goOn ? 5 : 2);
    // A copy that failed partway must take its new file away again. The folder searched is that of
    // the file opened, which may be the small disk.
    QCOMPARE(newFilesIn(QFileInfo(file).absolutePath()), QStringList());
}

void TestConnection::plantedLinkRedirectsNothing_data()
{
    QTest::addColumn<bool>("catalogueThere");
    QTest::newRow("at the copy's new file") << true;
    QTest::newRow("at a new catalogue's file") << false;
}

void TestConnection::plantedLinkRedirectsNothing()
{
    QFETCH(bool, catalogueThere);
    CatalogueFixture fixture, elsewhere;
    elsewhere.seed(); // someone else's file, which the link would have written over
    const QByteArray theirs = bytesOf(elsewhere.path());
    if (catalogueThere)
        fixture.seed();
    // The new file's name can be worked out beforehand from the target and the process number, so
    // a link can be waiting there when the program comes to create it.
    const QString planted = newFileOf(catalogueThere ? fixture.path() + u".bak"_s : fixture.path());
    QVERIFY(QFile::link(elsewhere.path(), planted));

    QStringList asked;
    // The two rows part here. With a catalogue in place it opens, and only the copy fails; without
    // one, creating the catalogue fails and open throws. The QVERIFY on each path makes sure that
    // the right row took it.
    try {
        fixture.open();
        QVERIFY(catalogueThere);
        DA->ADOCn.setBackupQuestion([&asked](const DatabaseError &error) {
            asked += error.reason();
            return true;
        });
        addPerson();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(u"уже есть файл или ссылка"_s), qPrintable(asked[0]));
        // The question was answered with yes, so the write went through without a copy: 2 seeded
        // people and 1 added.
        QCOMPARE(rowsIn(fixture.path(), "Lica"), 3);
    } catch (const CatalogueError &error) {
        QVERIFY(!catalogueThere);
        QVERIFY2(error.reason().contains(u"Не удалось создать новый каталог"_s), qPrintable(error.reason()));
        QVERIFY(!QFile::exists(fixture.path()));
    }
    fixture.close();
    QCOMPARE(bytesOf(elsewhere.path()), theirs);
    QVERIFY(QFileInfo(planted).isSymLink()); // not the program's to remove
}

void TestConnection::leftoversOfGoneRunsAreRemoved()
{
    CatalogueFixture fixture;
    fixture.seed();
    QProcess ended;
    ended.start(u"true"_s);
    QVERIFY(ended.waitForStarted());
    // The number must be read while the process runs, as QProcess gives 0 once it has finished.
    // Waiting for the end then leaves a number that was real and belongs to a process that is
    // gone.
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString backup = fixture.path() + u".bak"_s;

    // This process's own number was an earlier process's: its new files live
    // only within the call that makes them. A killed import's into another
    // name of the folder goes too.
    const QStringList leftovers{newFileOf(backup, gone),         newFileOf(backup, gone) + u"-journal"_s,
                                newFileOf(fixture.path(), gone), newFileOf(fixture.path(), gone) + u"-journal"_s,
                                newFileOf(fixture.path()),       newFileOf(fixture.dirPath() + u"/new.mdb"_s, gone)};
    // A run that goes on, files that only look alike (another program's of
    // a name like the program's own), and a link.
    const QString notADatabase = fixture.dirPath() + u"/notes.txt"_s;
    // Each of these differs from a leftover in one way: its process, this one's parent, still
    // runs; there is no process number in the name; the ending is not one of the engine's; or the
    // file beside the name is not a database.
    const QStringList others{newFileOf(backup, ::getppid()), backup + u".notes.new"_s,
                             newFileOf(backup, gone) + u"-notes"_s, newFileOf(notADatabase, gone)};
    // Names containing "notes" get only filler, the others the 16-byte SQLite signature first. The
    // parent process's file therefore looks like a real database and still has to stay.
    for (const QString &name : leftovers + others)
        writeBytes(name, (name.contains(u"notes"_s) ? QByteArray() : QByteArray("SQLite format 3\0", 16))
                             + QByteArray(5000, 'x'));
    const QString link = newFileOf(backup, gone) + u"-wal"_s;
    QVERIFY(QFile::link(fixture.path(), link));

    // Opening alone must do the clearing; nothing is written in this test.
    fixture.open();
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(name), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFile::exists(name), qPrintable(name));
    // Asks about the link itself, since an existence check would follow it to the catalogue and
    // say nothing about the link.
    QVERIFY(QFileInfo(link).isSymLink());
}

// Three ways of reaching the damaged page: a list read again, an edit, and a statement run
// directly on the connection. Each must raise the error and put the whole connection into its
// damaged state.
void TestConnection::damageMetWhileOpenStopsWrites_data()
{
    QTest::addColumn<Step>("meet");
    QTest::newRow("the film list read again") << Step([] { DA->Film.Refresh(); });
    QTest::newRow("a film edited") << Step([] {
        QVERIFY(DA->Film.Locate(u"IndFilm"_s, 3005));
        DA->Film.Edit();
        DA->Film.FieldByName(u"Prim"_s).setAsString(u"изменено"_s);
        DA->Film.Post();
    });
    QTest::newRow("a statement of the layer's own") << Step([] { DA->ADOCn.exec(u"SELECT max(Prim) FROM Film"_s); });
}

void TestConnection::damageMetWhileOpenStopsWrites()
{
    QFETCH(Step, meet);
    CatalogueFixture fixture;
    fixture.seed();
    fillCatalogue(fixture);
    fixture.open();
    int told = 0;
    DA->ADOCn.setDamageHandler([&told] { ++told; });
    DA->Film.Open();
    // Done before the damage, so the refusal checked later cannot come from a backup that failed.
    addPerson(); // the run's copy is made

    damagePage(fixture, Page::FilmLastLeaf);
    // Another program writes: the program reads the file anew.
    fixture.exec(u"UPDATE Box SET Prim = 'другая программа' WHERE IndBox = 2"_s);
    const QByteArray damaged = bytesOf(fixture.path());
    try {
        meet();
        QFAIL("the damaged page was read without an error");
    } catch (const DatabaseError &error) {
        // SQLite may give an extended code whose low byte is the basic one: 779, for example, is 3
        // * 256 + 11, and 11 is SQLITE_CORRUPT. The mask accepts all of them.
        QCOMPARE(error.code() & 0xff, SQLITE_CORRUPT);
    }
    QCOMPARE(told, 1);
    QVERIFY(DA->ADOCn.Damaged());
    const QString found = DA->ADOCn.damage().reason();
    QVERIFY2(found.contains(fixture.path()) && found.contains(u"испорчены данные таблицы Film"_s), qPrintable(found));
    try {
        addPerson();
        QFAIL("a damaged catalogue took a write");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.reason().contains(u"повреждён"_s) && error.reason().contains(fixture.path()),
                 qPrintable(error.reason()));
    }
    DA->Lica.Cancel();
    fixture.close();
    // The refused write after the first error must not call the handler a second time.
    QCOMPARE(told, 1);
    QCOMPARE(bytesOf(fixture.path()), damaged);
    // An ordinary last close would move the log into the main file and delete it. With damage
    // known neither may happen, which is why the bytes are unchanged too.
    QVERIFY(QFile::exists(fixture.path() + u"-wal"_s)); // the run's log stays with it
}

void TestConnection::damageFoundByTheCheckBesideStopsWrites_data()
{
    QTest::addColumn<bool>("writeFirst"); // a write waits for the verdict; else it comes through the event loop
    QTest::newRow("a write waits for the verdict") << true;
    QTest::newRow("the verdict told by itself") << false;
}

// The data module up while the check of every page goes on: its first reads
// miss the damaged page, the check finds it; nothing is written to the file
// or made beside it.
void TestConnection::damageFoundByTheCheckBesideStopsWrites()
{
    QFETCH(bool, writeFirst);
    CatalogueFixture fixture;
    fixture.seed();
    fillCatalogue(fixture);
    // The damage is there before the program starts, unlike in the test above, where it comes
    // while the file is open.
    damagePage(fixture, Page::FilmMiddleLeaf);
    const QByteArray damaged = bytesOf(fixture.path());
    const QStringList filesBefore = QDir(fixture.dirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    DA = new TDA(fixture.path(), nullptr, TDA::PageCheck::Beside);
    int told = 0;
    DA->ADOCn.setDamageHandler([&told] { ++told; });
    // The constructor has returned without a verdict, although the page is already damaged.
    QVERIFY(!DA->ADOCn.Damaged());
    QCOMPARE(DA->Box.RecordCount(), 3);
    if (writeFirst) {
        try {
            addPerson();
            QFAIL("a damaged catalogue took a write");
        } catch (const DatabaseError &error) {
            QVERIFY2(error.reason().contains(u"испорчены данные таблицы Film"_s)
                         && error.reason().contains(fixture.path()),
                     qPrintable(error.reason()));
        }
        DA->Lica.Cancel();
        QVERIFY(DA->ADOCn.Damaged());
    } else {
        // Keeps the event loop running until the handler has been called or the time runs out;
        // without the loop the verdict would not be delivered.
        QTRY_COMPARE(told, 1);
        QVERIFY(DA->ADOCn.Damaged());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, addPerson());
        DA->Lica.Cancel();
    }
    fixture.close();
    QCOMPARE(told, writeFirst ? 0 : 1); // a refused write tells the damage itself
    QCOMPARE(bytesOf(fixture.path()), damaged);
    QCOMPARE(QDir(fixture.dirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
}

void TestConnection::replacedFileTakesNoWrite_data()
{
    QTest::addColumn<bool>("byAnother");
    QTest::newRow("replaced by another catalogue") << true;
    QTest::newRow("moved away") << false;
}

void TestConnection::replacedFileTakesNoWrite()
{
    QFETCH(bool, byAnother);
    CatalogueFixture fixture, other;
    fixture.seed();
    other.seed();
    // Leaves two films against the fixture's five, so the count at the end tells which catalogue
    // is at the path.
    other.exec(u"DELETE FROM Film WHERE IndFilm > 2"_s);
    const QString moved = fixture.path() + u".moved"_s;
    fixture.open();
    addPerson(); // this run's log holds a write

    // As a sync tool does it: the other file renamed over it, in one step.
    const QByteArray from = QFile::encodeName(byAnother ? other.path() : fixture.path());
    const QByteArray to = QFile::encodeName(byAnother ? fixture.path() : moved);
    // The C function replaces an existing target in one step, whereas QFile::rename refuses to
    // overwrite. The program's open connection stays with the old file, whatever its name is now.
    QCOMPARE(std::rename(from.constData(), to.constData()), 0);
    const QByteArray now = bytesOf(fixture.path());
    try {
        addPerson();
        QFAIL("the write went to the file opened");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.reason().contains(u"заменён другим файлом или перемещён"_s)
                     && error.reason().contains(u"запустите программу снова"_s),
                 qPrintable(error.reason()));
    }
    DA->Lica.Cancel();
    fixture.close();

    QCOMPARE(bytesOf(fixture.path()), now);
    // QFileInfo gives a size of 0 for a missing file too, so the log may be either gone or empty.
    // A filled one could be taken for the new catalogue's own.
    QCOMPARE(QFileInfo(fixture.path() + u"-wal"_s).size(), 0); // nothing of the old file's log left for the new one
    if (byAnother) {
        QCOMPARE(rowsIn(fixture.path(), "Film"), 2);
        QCOMPARE(rowsIn(fixture.path(), "Lica"), 2);
    } else {
        // Opened under the new name, the file has no log beside it, so the third person is found
        // only if the log was written into the old file itself.
        QCOMPARE(rowsIn(moved, "Lica"), 3); // what was written before stays with the file opened
    }
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
