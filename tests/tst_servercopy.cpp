// A catalogue copied between a file and a PostgreSQL server of the test's
// own, and back: every row and key kept; a server that already has the
// catalogue's tables, an existing file, a cancel and a server that goes
// away leave the target as it was; and the command line's copies.
#include "data/ServerCatalogue.h"
#include "platform/db/DatabaseError.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/PgCluster.h"
#include "tests/support/Statements.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Copies catalogues both ways between SQLite files and a PostgreSQL cluster started for the tests,
// and compares what the two sides hold before and after. The comparisons rest on lists of text
// lines: fileDump for a file, serverDump for the schema public, folderListing for files left
// behind. One cluster and one connection are shared, and init empties the schema before a test
// runs, so a test that needs a catalogue on the server puts it there with CopyTo first. Refusals
// are judged by the exception's reason; a cancel is this empty type, thrown from a progress
// callback. The last test runs the copies through the separate program.
struct Cancelled {};

// Ignores both counts and does not throw, so the copy runs to its own end or its own refusal.
const ServerCatalogue::Progress NoProgress = [](qint64, qint64) {};

// Every table of a catalogue file, row by row in key order, each value with
// its type, and the schema's own text: two files with the same dump hold the
// same catalogue.
QStringList fileDump(const QString &file)
{
    sqlite3 *db = nullptr;
    // Opened read-only and without SQLITE_OPEN_CREATE, so dumping a path where no file exists
    // cannot create one and upset a later folder listing.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList dump;
    // Prepares one statement and hands its rows to the callback. A statement that cannot be
    // prepared puts an "error:" line into the dump, so the failure shows up in the comparison
    // instead of as a shorter dump. The statement is then null, which skips the loop and which
    // sqlite3_finalize accepts.
    const auto each = [&](const QString &sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            dump.append(u"error: "_s + QString::fromUtf8(sqlite3_errmsg(db)));
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
    };
    QStringList tables;
    // Names that start with "sqlite" are left out, sqlite_sequence among them, so the counters
    // behind given keys are not part of a dump. roundTripKeepsEveryRow therefore reads the counter
    // it cares about on its own.
    each(u"SELECT name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite%' ORDER BY name"_s, [&](sqlite3_stmt *s) {
        dump.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
        // Indexes and other entries add their text to the dump but have no rows to read; just the
        // entries created as tables go on to the second pass. The NULL test comes first because an
        // automatic index has no text of its own.
        if (sqlite3_column_type(s, 1) != SQLITE_NULL
            && QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)))
                   .startsWith(u"CREATE TABLE"_s))
            tables.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))));
    });
    for (const QString &table : tables)
        each(u"SELECT * FROM "_s + table + u" ORDER BY 1"_s, [&](sqlite3_stmt *s) {
            QString line = table;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                // The type is written beside the value, so values that print alike stay apart: the
                // integer 1 gives " i1", the real 1.0 gives " r1" and the text '1' gives it in
                // quotes. NULL and empty text differ the same way.
                switch (sqlite3_column_type(s, i)) {
                case SQLITE_NULL:
                    line += u" NULL"_s;
                    break;
                case SQLITE_INTEGER:
                    line += u" i"_s + QString::number(sqlite3_column_int64(s, i));
                    break;
                case SQLITE_FLOAT:
                    // Seventeen significant digits tell any two different doubles apart, so a
                    // change in the last bit changes the line.
                    line += u" r"_s + QString::number(sqlite3_column_double(s, i), 'g', 17);
                    break;
                default:
                    line +=
                        u" \""_s + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i))) + u'"';
                }
            }
            dump.append(line);
        });
    sqlite3_close_v2(db);
    return dump;
}

// What a server's database holds in its schema: relations, functions and
// every table's rows.
QStringList serverDump(pg_conn *pg)
{
    // pg_class lists indexes, sequences and views as well as tables, and relkind adds the kind's
    // letter. A leftover sequence, or a view turned into a table of the same name, therefore
    // changes the dump.
    QStringList dump =
        run(pg,
            "SELECT c.relname || ' ' || c.relkind::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = 'public' ORDER BY 1")
            .rows;
    dump += run(pg, "SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                    "WHERE n.nspname = 'public' ORDER BY 1")
                .rows;
    // A row is cast to text as a whole and prefixed with its table's name, so no column list is
    // needed. Sorting by that text makes the dump independent of the order in which the server
    // stores rows. The name is quoted, so it is taken in its exact case.
    for (const QString &table : run(pg, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1").rows)
        dump +=
            run(pg, "SELECT '" + table.toUtf8() + " ' || t::text FROM \"" + table.toUtf8() + "\" t ORDER BY 1").rows;
    return dump;
}

// A catalogue larger than the seed, with what a copy can get wrong: NULL
// beside empty text, 60-character titles of "ё", keys at both ends of 64
// bits, reals to the last bit.
void generate(const CatalogueFixture &fixture)
{
    // The remainders of i mix the cases. For i = 6 the title is sixty "ё" (60 zero bytes give 120
    // hex digits, and each "00" becomes one letter), NameE is NULL, Prim is empty, toBox and toDir
    // are 6 and STime is 0.6 + 1e-9. In ListAct, i and i + 2500 give the same film and, 2500 being
    // even, the same actor, so pairs are linked twice and both rows have to survive the copies.
    fixture.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
                 u"INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir, STime) SELECT i, "
                 u"CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN replace(hex(zeroblob(60)), '00', 'ё') "
                 u"ELSE 'Ёлки ' || i END, CASE i % 3 WHEN 0 THEN NULL ELSE 'Film ' || i END, "
                 u"CASE WHEN i % 7 = 0 THEN 'Д''Артаньян \\ 100% _' ELSE '' END, i % 50, NULLIF(i % 9, 0), "
                 u"CASE i % 5 WHEN 0 THEN NULL ELSE i * 0.1 + 1e-9 END FROM n;"
                 u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                 u"INSERT INTO Box (IndBox, Nomer, Prim) SELECT i, 'К-' || i, NULL FROM n;"
                 u"INSERT INTO Actor (IndAct, Name) VALUES (9223372036854775807, 'Последний'), "
                 u"(-9223372036854775808, 'Первый'), (1, ''), (2, NULL);"
                 u"INSERT INTO Category (Name) VALUES ('Комедия'), ('Драма');"
                 u"INSERT INTO Director (Name) VALUES ('Рязанов');"
                 u"INSERT INTO Lica (Name, Adr, Tel, Prim) VALUES ('Пётр', '', NULL, 'ёж');"
                 u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                 u"INSERT INTO ListAct (toFilm, toAct) SELECT i % 2500 + 1, CASE i % 2 WHEN 0 THEN 1 ELSE "
                 u"9223372036854775807 END FROM n;"
                 u"INSERT INTO ListCat (toFilm, toCat) SELECT IndFilm, 1 FROM Film WHERE IndFilm % 3 = 0;"
                 u"INSERT INTO Dvij (toFilm, toLic, Data, Vozvr) VALUES (1, 1, 45000.5, NULL), "
                 u"(2, 1, 45001, 45010.123456789012);"
                 // A key given once and its row deleted: not given again after the copies.
                 u"INSERT INTO Lica (IndLic, Name) VALUES (77, 'Ушёл'); DELETE FROM Lica WHERE IndLic = 77;"_s);
}

// Gives the reason of the DatabaseError that the work throws. Work that succeeds gives "(no
// error)", so a caller's check for a phrase fails and prints that text. An exception of another
// type passes through to the caller.
QString reasonOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DatabaseError &error) {
        return error.reason();
    }
    return u"(no error)"_s;
}

// Hidden and system entries count too, so a journal or working file left beside the target is
// seen. Sorting by name lets two listings be compared directly.
QStringList folderListing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Qt Test runs initTestCase once and init before each test, including each row of a test that has
// a _data slot. The rows' column names must match the names that the test fetches.
class TestServerCopy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void roundTripKeepsEveryRow_data();
    void roundTripKeepsEveryRow();
    void textsCrossAsTyped();
    void notANumberOnTheServerIsRefused();
    void serverWithCatalogueIsRefused_data();
    void serverWithCatalogueIsRefused();
    void existingFileIsRefused();
    void serverWithoutCatalogueGivesNoFile();
    void cancelLeavesTargetAsItWas();
    void serverGoneMidway();
    void connectionFailuresSayWhy_data();
    void connectionFailuresSayWhy();
    void refusalsSayWhyAndWriteNothing_data();
    void refusalsSayWhyAndWriteNothing();
    void commandLine();

private:
    QString url() const { return QString::fromUtf8(m_server->connectionString()); }

    std::unique_ptr<PgCluster> m_server;
    // Declared after m_server and so destroyed before it: the connection is closed while the
    // cluster still exists.
    PgConnection m_pg;
};

void TestServerCopy::initTestCase()
{
    m_server = std::make_unique<PgCluster>();
    // A machine without PostgreSQL skips the whole class, whereas a cluster that is installed but
    // did not start is a failure, which the next check reports.
    if (!m_server->installed())
        QSKIP(qPrintable(m_server->failure()));
    QVERIFY2(m_server->failure().isEmpty(), qPrintable(m_server->failure()));
    m_pg = m_server->connect();
    QVERIFY2(PQstatus(m_pg.get()) == CONNECTION_OK, PQerrorMessage(m_pg.get()));
    // The notices of each test's fresh start are no news.
    QCOMPARE(run(m_pg.get(), "SET client_min_messages = warning").error, QString());
}

void TestServerCopy::init()
{
    // Each test starts on an empty database, its schema as a new database has it.
    QCOMPARE(run(m_pg.get(), "DROP SCHEMA public CASCADE").error, QString());
    // With pg_database_owner as the schema's owner, a role that does not own the database may not
    // create tables in it. The "permission denied" row of refusalsSayWhyAndWriteNothing depends on
    // this.
    QCOMPARE(run(m_pg.get(), "CREATE SCHEMA public AUTHORIZATION pg_database_owner").error, QString());
    QCOMPARE(run(m_pg.get(), "GRANT USAGE ON SCHEMA public TO PUBLIC").error, QString());
}

void TestServerCopy::roundTripKeepsEveryRow_data()
{
    QTest::addColumn<bool>("generated");
    QTest::addColumn<bool>("infinite"); // running times and lending days beyond every number
    QTest::newRow("the seeded catalogue") << false << false;
    QTest::newRow("a larger generated one") << true << false;
    QTest::newRow("reals beyond every number") << false << true;
}

// Dumps the source, copies it to the server, checks what the server made of it, then copies it
// back into a new file and compares that file's dump with the first. The checks in between draw
// keys from the server's sequences, and those draws are carried into the file copied back.
void TestServerCopy::roundTripKeepsEveryRow()
{
    QFETCH(bool, generated);
    QFETCH(bool, infinite);
    CatalogueFixture fixture;
    fixture.create();
    if (generated)
        generate(fixture);
    else
        fixture.seed();
    if (infinite) {
        // 9e999 is beyond the range of a double, and SQLite reads it as infinity. Both signs are
        // stored, so both have to cross and come back.
        fixture.exec(u"UPDATE Film SET STime = 9e999 WHERE IndFilm = 2"_s);
        fixture.exec(u"UPDATE Dvij SET Data = -9e999, Vozvr = 9e999"_s);
    }
    // Compared twice: with the source again after CopyTo, which must leave it unchanged, and with
    // the file that came back.
    const QStringList original = fileDump(fixture.path());
    // Counted straight from the nine tables, independently of the copy. The rows both copies
    // report and the last progress counts must equal it.
    const qint64 rows = fixture
                            .scalar(u"SELECT (SELECT count(*) FROM Film) + (SELECT count(*) FROM Box) + "
                                    u"(SELECT count(*) FROM Actor) + (SELECT count(*) FROM Category) + "
                                    u"(SELECT count(*) FROM Director) + (SELECT count(*) FROM Lica) + "
                                    u"(SELECT count(*) FROM ListAct) + (SELECT count(*) FROM ListCat) + "
                                    u"(SELECT count(*) FROM Dvij)"_s)
                            .toLongLong();

    // Starting at -1 lets a first report of 0 pass, and if no report came at all, the comparison
    // with the row count would fail.
    qint64 lastDone = -1, lastTotal = -1;
    const ServerCatalogue::Copied there =
        ServerCatalogue::CopyTo(fixture.path(), url(), [&](qint64 done, qint64 total) {
            // The count of finished rows may stand still between two reports, but it may not go
            // back or pass the total.
            QVERIFY(done >= lastDone && done <= total);
            lastDone = done;
            lastTotal = total;
        });
    QCOMPARE(there.rows, rows);
    QCOMPARE(lastDone, rows);
    QCOMPARE(lastTotal, rows);
    QVERIFY2(there.server.contains(m_server->database()), qPrintable(there.server));
    QCOMPARE(fileDump(fixture.path()), original);

    // The server's copy has the same limits and the text rules' indexes, and
    // gives new keys past every key it holds and past the one deleted.
    QCOMPARE(run(m_pg.get(), "INSERT INTO Film (NameR) VALUES (repeat('ё', 61))").error.left(44),
             u"new row for relation \"film\" violates check c"_s);
    // PostgreSQL folds unquoted names to lower case, hence the spelling here. A count of 4 means
    // that none of the four indexes is missing.
    QCOMPARE(run(m_pg.get(), "SELECT count(*) FROM pg_indexes WHERE indexname IN ('film_namer_fold', "
                             "'actor_name_fold', 'filmtobox', 'dvijtolic')")
                 .rows,
             QStringList{u"4"_s});
    // The next key drawn for a film must lie past the highest one copied. If there were no rows,
    // max would be NULL and so would the comparison, hence the empty text expected in that case.
    QCOMPARE(run(m_pg.get(), "SELECT nextval(pg_get_serial_sequence('film', 'indfilm')) > max(IndFilm) FROM Film").rows,
             QStringList{rows ? u"t"_s : QString()});
    // Key 77 was given in the file and its row deleted. A sequence set from the highest key still
    // present would offer a lower number, so 78 shows that the deleted key was counted.
    if (generated)
        QCOMPARE(run(m_pg.get(), "SELECT nextval(pg_get_serial_sequence('lica', 'indlic'))").rows,
                 QStringList{u"78"_s});

    const QString back = fixture.dirPath() + u"/back.mdb"_s;
    // Taken before the copy, so that afterwards back.mdb must be the one new entry in the folder.
    const QStringList folder = folderListing(fixture.dirPath());
    const ServerCatalogue::Copied here = ServerCatalogue::CopyFrom(url(), back, NoProgress);
    QCOMPARE(here.rows, rows);
    QCOMPARE(fileDump(back), original);
    QCOMPARE(valueIn(back, u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    // 78: the server gave it once, above.
    if (generated)
        QCOMPARE(valueIn(back, u"SELECT seq FROM sqlite_sequence WHERE name = 'Lica'"_s).toLongLong(), 78);
    // Appending puts back.mdb last, so the list is sorted again to match the order folderListing
    // gives.
    QStringList withCopy = QStringList(folder) << u"back.mdb"_s;
    withCopy.sort();
    QCOMPARE(folderListing(fixture.dirPath()), withCopy);
}

// A file cannot hold a value that is not a number: one on the server stops
// the copy, told by table, key and column, rather than becoming 0 or NULL.
void TestServerCopy::notANumberOnTheServerIsRefused()
{
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    // init left the server empty, so the catalogue is put there first and one value is then
    // spoiled.
    ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress);
    // PostgreSQL's floating-point types can hold NaN, while SQLite stores a NaN bound to a
    // statement as NULL. Without a refusal the running time would be lost without a word.
    QCOMPARE(run(m_pg.get(), "UPDATE Film SET STime = 'NaN' WHERE IndFilm = 4").error, QString());
    const QString back = fixture.dirPath() + u"/back.mdb"_s;
    const QStringList folder = folderListing(fixture.dirPath());
    try {
        ServerCatalogue::CopyFrom(url(), back, NoProgress);
        QFAIL("the copy went through");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.reason().contains(u"Таблица Film, запись с ключом 4, столбец STime: значение NaN"_s),
                 qPrintable(error.reason()));
    }
    // Neither back.mdb nor a half-written file under another name may remain after the refusal.
    QCOMPARE(folderListing(fixture.dirPath()), folder);
}

// The characters the copies' stream gives a meaning of its own (a tab
// between values, a line's end after a row, a backslash, "\N" for NULL, "\."
// for the end) cross both ways as typed, and an empty text stays apart from
// NULL.
void TestServerCopy::textsCrossAsTyped()
{
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    // The doubled backslashes are C++ escapes: '\\N' reaches SQLite as the two characters \N,
    // while \t is already a real tab. Film 902 holds a text ending in a backslash and one with \.
    // alone on a line, the places where a missing escape would join two values or end the stream
    // early.
    fixture.exec(u"INSERT INTO Film (IndFilm, NameR, NameE, Prim) VALUES "
                 u"(900, 'два\tстолбца', char(10) || 'строка' || char(13), '\\N'), "
                 u"(901, '\\.', '', NULL), "
                 u"(902, 'C:\\фильмы\\', '\\', 'конец' || char(10) || '\\.' || char(10))"_s);
    const QStringList original = fileDump(fixture.path());
    ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress);
    // On the server as typed, not as the stream wrote them.
    QCOMPARE(run(m_pg.get(), "SELECT Prim FROM Film WHERE IndFilm = 900").rows, QStringList{u"\\N"_s});
    // Joining NULL to text gives NULL, so the 0 in the middle shows that NameE arrived as empty
    // text. Prim arrived as NULL, which gives "true".
    QCOMPARE(run(m_pg.get(), "SELECT NameR || '|' || length(NameE) || '|' || (Prim IS NULL) FROM Film "
                             "WHERE IndFilm = 901")
                 .rows,
             QStringList{u"\\.|0|true"_s});
    const QString back = fixture.dirPath() + u"/back.mdb"_s;
    ServerCatalogue::CopyFrom(url(), back, NoProgress);
    QCOMPARE(fileDump(back), original);
}

void TestServerCopy::serverWithCatalogueIsRefused_data()
{
    QTest::addColumn<QByteArray>("present");
    // An empty statement tells the test to copy the catalogue itself, so that the second copy is
    // the one refused.
    QTest::newRow("the whole catalogue") << QByteArray();
    // The columns are not the catalogue's, so the name alone must be enough to refuse. The row
    // inside lets the dump show whether the table was touched.
    QTest::newRow("one of the tables") << QByteArray("CREATE TABLE Dvij AS SELECT 1 AS IndDvij, 'чужое' AS Note");
    // A view takes up the name just as a table does, so it has to be found as well.
    QTest::newRow("a view by a table's name") << QByteArray("CREATE VIEW category AS SELECT 1 AS x");
}

void TestServerCopy::serverWithCatalogueIsRefused()
{
    QFETCH(QByteArray, present);
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    if (present.isEmpty())
        ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress);
    else
        QCOMPARE(run(m_pg.get(), present).error, QString());
    const QStringList before = serverDump(m_pg.get());
    // Two empty dumps would be equal whatever happened, so there must be something to compare.
    QVERIFY(!before.isEmpty());

    const QString reason = reasonOf([&] { ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress); });
    QVERIFY2(reason.contains(u"уже есть таблицы каталога"_s) && reason.contains(u"она не изменена"_s),
             qPrintable(reason));
    QCOMPARE(serverDump(m_pg.get()), before);
}

void TestServerCopy::existingFileIsRefused()
{
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    // With a whole catalogue on the server, the existing file is what is left to refuse.
    ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress);
    const QString target = fixture.dirPath() + u"/taken.mdb"_s;
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not to be touched");
    // Closing writes out the buffered text, so the bytes are on disk before the copy meets the
    // file.
    file.close();
    const QStringList folder = folderListing(fixture.dirPath());

    const QString reason = reasonOf([&] { ServerCatalogue::CopyFrom(url(), target, NoProgress); });
    QVERIFY2(reason.contains(u"уже есть"_s), qPrintable(reason));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not to be touched"));
    QCOMPARE(folderListing(fixture.dirPath()), folder);
}

void TestServerCopy::serverWithoutCatalogueGivesNoFile()
{
    // Film is there by name, so the first table reported missing is Box.
    QCOMPARE(run(m_pg.get(), "CREATE TABLE Film (IndFilm bigint)").error, QString());
    const QTemporaryDir folder;
    const QString reason =
        reasonOf([&] { ServerCatalogue::CopyFrom(url(), folder.filePath(u"new.mdb"_s), NoProgress); });
    QVERIFY2(reason.contains(u"нет каталога: нет таблицы Box"_s), qPrintable(reason));
    QCOMPARE(folderListing(folder.path()), QStringList());
}

void TestServerCopy::cancelLeavesTargetAsItWas()
{
    CatalogueFixture fixture;
    fixture.create();
    generate(fixture);
    // Throws once some rows are across but fewer than half. generate adds 8393 rows; with that
    // total, half is 4196 in whole numbers, so the first report from 1 to 4195 cancels the copy.
    const auto cancelMidway = [](qint64 done, qint64 total) {
        if (done > 0 && done < total / 2)
            throw Cancelled();
    };
    const QStringList empty = serverDump(m_pg.get());
    // The exception must come out of the copy with its own type, not wrapped in a DatabaseError.
    QVERIFY_THROWS_EXCEPTION(Cancelled, ServerCatalogue::CopyTo(fixture.path(), url(), cancelMidway));
    QCOMPARE(serverDump(m_pg.get()), empty);

    // This full copy would be refused if the cancelled one had left a table on the server.
    ServerCatalogue::CopyTo(fixture.path(), url(), NoProgress);
    const QString target = fixture.dirPath() + u"/new.mdb"_s;
    const QStringList folder = folderListing(fixture.dirPath());
    QVERIFY_THROWS_EXCEPTION(Cancelled, ServerCatalogue::CopyFrom(url(), target, cancelMidway));
    QCOMPARE(folderListing(fixture.dirPath()), folder);
}

// The server stops while rows go across: the copy says the connection was
// lost, and neither a catalogue file nor anything beside it is left.
void TestServerCopy::serverGoneMidway()
{
    CatalogueFixture fixture;
    fixture.create();
    generate(fixture);
    // A second cluster of the test's own, because the shared one must go on serving the other
    // tests.
    auto own = std::make_unique<PgCluster>();
    QVERIFY2(own->failure().isEmpty(), qPrintable(own->failure()));
    const QString ownUrl = QString::fromUtf8(own->connectionString());
    ServerCatalogue::CopyTo(fixture.path(), ownUrl, NoProgress);
    // Destroying the cluster from inside the callback stops the server while the copy is under
    // way. Testing own first makes later reports harmless. The pointer is captured by reference,
    // so the same callback also serves the cluster made further down.
    const auto stopMidway = [&](qint64 done, qint64 total) {
        if (own && done > 0 && done < total / 2)
            own.reset();
    };
    const QString target = fixture.dirPath() + u"/new.mdb"_s;
    const QStringList folder = folderListing(fixture.dirPath());
    const QString reason = reasonOf([&] { ServerCatalogue::CopyFrom(ownUrl, target, stopMidway); });
    // Shows that the server really was stopped by a report during the copy.
    QVERIFY(!own);
    QVERIFY2(reason.contains(u"соединение с сервером потеряно"_s), qPrintable(reason));
    QCOMPARE(folderListing(fixture.dirPath()), folder);

    own = std::make_unique<PgCluster>();
    QVERIFY2(own->failure().isEmpty(), qPrintable(own->failure()));
    const QString otherUrl = QString::fromUtf8(own->connectionString());
    const QString toReason = reasonOf([&] { ServerCatalogue::CopyTo(fixture.path(), otherUrl, stopMidway); });
    QVERIFY(!own);
    QVERIFY2(toReason.contains(u"соединение с сервером потеряно"_s), qPrintable(toReason));
}

// The change is put at the end of the connection string. libpq takes the last value given for a
// repeated keyword, so one setting is replaced and the rest stay valid.
void TestServerCopy::connectionFailuresSayWhy_data()
{
    QTest::addColumn<QString>("change"); // what is put after the test server's connection string
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such database") << u" dbname=nosuch"_s << u"на сервере нет такой базы данных"_s;
    QTest::newRow("no such user") << u" user=nosuch"_s << u"сервер не принял пользователя"_s;
    // A host that starts with a slash is the folder of a Unix socket, so no name lookup or network
    // is involved.
    QTest::newRow("no server there") << u" host=/nonexistent"_s << u"сервер недоступен"_s;
}

void TestServerCopy::connectionFailuresSayWhy()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    // Constructing the object is the attempt to connect, so no copy is needed to get the reason.
    const QString told = reasonOf([&] { Pg::Connection connection(url() + change); });
    QVERIFY2(told.startsWith(u"Не удалось подключиться к базе данных «"_s) && told.contains(reason), qPrintable(told));
}

void TestServerCopy::refusalsSayWhyAndWriteNothing_data()
{
    QTest::addColumn<QString>("user"); // empty: the server's superuser
    QTest::addColumn<QString>("fileRow");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("serverSaid");
    // Since PostgreSQL 15 only the database's owner may create in its schema public.
    QTest::newRow("permission denied") << u"reader"_s << QString() << u"нет прав на это действие"_s
                                       << u"permission denied for schema public"_s;
    // SQLite keeps a text in an integer column as it is; the server does not.
    QTest::newRow("a value refused") << QString() << u"INSERT INTO Film (IndFilm, toBox) VALUES (1000, 'коробка')"_s
                                     << u"сервер не принял значение"_s << u"invalid input syntax for type bigint"_s;
}

// A row sets either the user or an extra film row and leaves the other empty, so there is one
// cause of refusal at a time. The short reason and the server's own text are checked separately.
void TestServerCopy::refusalsSayWhyAndWriteNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, fileRow);
    QFETCH(QString, reason);
    QFETCH(QString, serverSaid);
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    if (!fileRow.isEmpty())
        fixture.exec(fileRow);
    // Roles belong to the cluster, not to the schema, so init does not remove this one. The DO
    // block creates it if it is absent and can be run again.
    if (!user.isEmpty())
        QCOMPARE(run(m_pg.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') THEN "
                                 "CREATE ROLE reader LOGIN; END IF; END $$")
                     .error,
                 QString());
    const QStringList before = serverDump(m_pg.get());
    try {
        ServerCatalogue::CopyTo(fixture.path(), url() + (user.isEmpty() ? QString() : u" user="_s + user), NoProgress);
        QFAIL("the copy went through");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
        // The server's own words are kept for the log.
        QVERIFY2(error.message().contains(serverSaid), qPrintable(error.message()));
    }
    QCOMPARE(serverDump(m_pg.get()), before);
}

// The steps build on each other: the first copy fills the server, the second is refused because of
// it, and the third creates the back.mdb that the fourth is refused for. The exit codes expected
// are 0 for a finished copy, 1 for a refused or failed one and 2 for missing arguments.
void TestServerCopy::commandLine()
{
    CatalogueFixture fixture;
    fixture.create();
    fixture.seed();
    // Runs the program in the fixture's folder, so relative file names are resolved there, and
    // returns its exit code with what it wrote to standard error.
    const auto filmcat = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(fixture.dirPath());
        process.start(QStringLiteral(FILMCAT), arguments);
        // A run that takes longer than two minutes is killed, and the wait below then collects the
        // ended process before its exit code is read.
        if (!process.waitForFinished(120000))
            process.kill();
        process.waitForFinished();
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };
    // The file defaults to films.mdb in the working folder.
    auto [status, told] = filmcat({u"--copy-to"_s, url()});
    QVERIFY2(status == 0, qPrintable(told));
    QVERIFY2(told.contains(u"скопирован в базу данных «"_s + m_server->database()), qPrintable(told));

    std::tie(status, told) = filmcat({u"--copy-to"_s, url(), u"films.mdb"_s});
    QCOMPARE(status, 1);
    QVERIFY2(told.contains(u"filmcat: Каталог не скопирован."_s) && told.contains(u"уже есть таблицы каталога"_s),
             qPrintable(told));

    std::tie(status, told) = filmcat({u"--copy-from"_s, url(), u"back.mdb"_s});
    QVERIFY2(status == 0, qPrintable(told));
    QVERIFY2(told.contains(u"создан из базы данных «"_s), qPrintable(told));
    QCOMPARE(fileDump(fixture.dirPath() + u"/back.mdb"_s), fileDump(fixture.path()));

    std::tie(status, told) = filmcat({u"--copy-from"_s, url(), u"back.mdb"_s});
    QCOMPARE(status, 1);
    QVERIFY2(told.contains(u"уже есть; каталог копируется только в новый файл"_s), qPrintable(told));

    // The later host replaces the one in the connection string, so the connection fails and
    // other.mdb must not appear.
    std::tie(status, told) = filmcat({u"--copy-from"_s, url() + u" host=/nonexistent"_s, u"other.mdb"_s});
    QCOMPARE(status, 1);
    QVERIFY2(told.contains(u"сервер недоступен"_s), qPrintable(told));
    QVERIFY(!QFileInfo::exists(fixture.dirPath() + u"/other.mdb"_s));

    // Copying to a server can fall back on films.mdb, but copying from one creates a file, and its
    // name must be given.
    std::tie(status, told) = filmcat({u"--copy-from"_s, url()});
    QCOMPARE(status, 2);
    QVERIFY2(told.contains(u"нужно имя нового файла каталога"_s), qPrintable(told));
}

// Runs under a QCoreApplication, since these tests open no window. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestServerCopy)
#include "tst_servercopy.moc"
