// The earlier Windows program's Access catalogue brought into a new catalogue:
// Access files made by the tests' own Jet writer (checked against mdbtools in
// tst_jetwriter) and a real Access-written file from Debian, converted through
// the program's reader in its own process, then read back from the new file.
#include "SchemaText.h"
#include "app/Conversion.h"
#include "data/AccessImport.h"
#include "data/NewCatalogue.h"
#include "platform/access/AccessFile.h"
#include "platform/db/Connection.h"
#include "platform/process/ChildProcess.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Progress.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/JetCatalogue.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/ProgressWatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>

using namespace Qt::StringLiterals;

namespace {

using Jet::Table;

// A film row as the Access file holds it.
QVariantList film(qint64 key, QVariant nameR, QVariant nameE = u"Film"_s, QVariant prim = QVariant(),
                  QVariant box = qint64(1), QVariant dir = QVariant(), QVariant time = 0.0625)
{
    // The values stand in the order of the Film table's columns, which the tests below rely on
    // when they change a cell by its index. The default time 0.0625 is 90 minutes as a part of a
    // day (90 / 1440).
    return {key, nameR, nameE, prim, box, dir, time};
}

// A small catalogue with what must come through: NULL beside empty text,
// Cyrillic beside Latin, dates with their time of day to the last bit, keys
// at Long's ends and with gaps, references that point nowhere or are NULL.
// In one byte a character (Jet 3) only what its code page holds.
QList<Table> richCatalogue(bool oneByte = false)
{
    QList<Table> tables = Jet::CatalogueTables();
    // The keys are out of order, so a comparison must sort them. Box 999 and director -1 are in no
    // table. The time 0.06597222222222222 is 95 minutes, and 0.5000000000000001 is the next double
    // after 0.5, which any rounding on the way would turn into 0.5.
    Jet::TableNamed(tables, u"Film"_s).rows = {
        film(1, u"Брат"_s, u"Brother"_s, u"Диск с субтитрами"_s, qint64(2), qint64(1), 0.06597222222222222),
        film(7, u""_s, QVariant(), u""_s, QVariant(), QVariant(), QVariant()),
        film(2147483647, u"Ёжик в тумане — Hedgehog"_s, oneByte ? u"Le Herisson"_s : u"Le Hérisson"_s,
             QString(100, u'ж'), qint64(999)),
        film(-5, QString(60, u'Щ'), QString(60, u'a'), oneByte ? u"№ 5"_s : u"\u0400 zero low byte, \u0100"_s,
             qint64(0), qint64(-1), 0.5000000000000001),
    };
    Jet::TableNamed(tables, u"Box"_s).rows = {{qint64(1), u"A-1"_s, u"Полка"_s}, {qint64(2), u""_s, QVariant()}};
    Jet::TableNamed(tables, u"Actor"_s).rows = {{qint64(3), u"Сергей Бодров"_s}, {qint64(4), QVariant()}};
    Jet::TableNamed(tables, u"Category"_s).rows = {{qint64(1), u"Драма"_s}};
    Jet::TableNamed(tables, u"Director"_s).rows = {{qint64(1), u"Алексей Балабанов"_s}};
    Jet::TableNamed(tables, u"Lica"_s).rows = {
        {qint64(1), u"Иван"_s, u"ул. Ленина, 1"_s, u"+7 900 000-00-00"_s, QVariant()}};
    // The second link names actor 77, while the actors' keys are 3 and 4; it must come through as
    // it is.
    Jet::TableNamed(tables, u"ListAct"_s).rows = {{qint64(1), qint64(1), qint64(3)},
                                                  {qint64(2), qint64(1), qint64(77)}};
    Jet::TableNamed(tables, u"ListCat"_s).rows = {{qint64(1), qint64(1), qint64(1)},
                                                  {qint64(5), QVariant(), qint64(1)}};
    // The whole part of a date counts days and the fraction is the time of day: 45003.75 is 18:00,
    // three days after 45000. The second row has no second date.
    Jet::TableNamed(tables, u"Dvij"_s).rows = {{qint64(1), qint64(1), qint64(1), 45000.0, 45003.75},
                                               {qint64(2), qint64(7), qint64(1), 46011.0, QVariant()}};
    // Together 4 films, 2 boxes, 2 actors, 1 category, 1 director, 1 row of Lica and 2 rows in
    // each of ListAct, ListCat and Dvij: the 17 rows that commandLine() expects. A row added here
    // changes that number.
    return tables;
}

// A catalogue of many rows over many pages.
QList<Table> largeCatalogue(int films)
{
    QList<Table> tables = Jet::CatalogueTables();
    Table &film = Jet::TableNamed(tables, u"Film"_s);
    // Gives three rows for one film: itself and two links. So 3000 films make 9000 rows.
    for (int i = 1; i <= films; ++i)
        film.rows.append({qint64(i), u"Фильм номер %1"_s.arg(i), u"Film %1"_s.arg(i), QVariant(), qint64(i % 50),
                          QVariant(), i / 1440.0});
    Table &links = Jet::TableNamed(tables, u"ListAct"_s);
    // Link i belongs to film i / 2 + 1: link 1 to film 1, links 2 and 3 to film 2. With 3000 films
    // the last link, 6000, points to film 3001, which is not there.
    for (int i = 1; i <= films * 2; ++i)
        links.rows.append({qint64(i), qint64(i / 2 + 1), qint64(i % 300)});
    return tables;
}

// Every row of a table in key order, each value with its storage class, reals bit for bit.
QStringList stored(const QString &file, const QString &table)
{
    // Reads the file through SQLite's own interface and not the program's, so a mistake in the
    // program's reading cannot hide one in its writing.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\" ORDER BY 1";
    // A table that cannot be read gives one row with an error, so the comparison fails with the
    // table's name instead of looking like an empty table.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {u"error: "_s + table};
    }
    QStringList rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // Goes by the type stored with the value, which in SQLite may differ from the column's
            // declared one. The number 5 becomes 5 and the text becomes '5', so a value kept in
            // the wrong form shows up.
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_NULL:
                values.append(u"NULL"_s);
                break;
            case SQLITE_INTEGER:
                values.append(QString::number(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT: {
                const double real = sqlite3_column_double(stmt, i);
                quint64 bits;
                // The bits are shown in hexadecimal: 0.5 gives 3fe0000000000000, and the next
                // double after it ends in 1. A decimal form could round the two to the same text.
                std::memcpy(&bits, &real, 8);
                values.append(u"real:"_s + QString::number(bits, 16));
                break;
            }
            default:
                values.append(u'\'' + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)))
                              + u'\'');
            }
        }
        rows.append(values.join(u'|'));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The same rows as the Access tables hold them, in the form stored() gives;
// the columns the catalogue gained since, which Access has not, empty.
QStringList expected(const Table &table)
{
    // How many columns the new catalogue has beyond the Access table. Names are compared exactly,
    // so a table renamed to another letter case would get 0 here. The NULLs are added at the end
    // of a row, which holds while the newer columns stand last.
    qsizetype later = 0;
    for (const NewCatalogue::TargetTable &target : NewCatalogue::CatalogueTables())
        if (target.name == table.name)
            later = target.columns.size() - table.columns.size();
    QList<QVariantList> rows = table.rows;
    // Matches the ORDER BY 1 in stored(): film -5, last in the list, comes first.
    std::sort(rows.begin(), rows.end(),
              [](const QVariantList &a, const QVariantList &b) { return a[0].toLongLong() < b[0].toLongLong(); });
    QStringList shown;
    for (const QVariantList &row : rows) {
        QStringList values;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QVariant &value = row[i];
            // An empty string is not a null QVariant, so it goes on to the text branch and becomes
            // '', apart from NULL.
            if (value.isNull()) {
                values.append(u"NULL"_s);
            } else if (table.columns[i].type == Jet::Type::Text) {
                values.append(u'\'' + value.toString() + u'\'');
            } else if (table.columns[i].type == Jet::Type::DateTime) {
                const double real = value.toDouble();
                quint64 bits;
                std::memcpy(&bits, &real, 8);
                values.append(u"real:"_s + QString::number(bits, 16));
            } else {
                values.append(QString::number(value.toLongLong()));
            }
        }
        for (qsizetype i = 0; i < later; ++i)
            values.append(u"NULL"_s);
        shown.append(values.join(u'|'));
    }
    return shown;
}

// For conversions whose progress the test does not look at.
const AccessImport::Progress Quiet = [](qint64, qint64) {};

// What a conversion that must fail said; empty when it did not fail.
QString refusalOf(const QString &from, const QString &to)
{
    // Other kinds of exception are let through, so a failure that is not told as a DatabaseError
    // fails the test instead of passing for a refusal.
    try {
        AccessImport::ToNewFile(from, to, Quiet);
    } catch (const DatabaseError &error) {
        return error.reason();
    }
    return {};
}

QStringList folderContents(const QString &path)
{
    // Hidden and system entries are listed too, so that a temporary file or a link that points
    // nowhere is not overlooked. Sorted by name, the result can be compared with a fixed list.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The tests share one temporary folder, which init() empties before each test and each data row.
// That is why many of them can compare the folder's whole contents to prove that nothing was left
// behind.
class TestAccessImport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes an Access file into the test's folder and gives its full path. An earlier file of
    // that name is removed first.
    QString access(const QString &name, const QList<Table> &tables, const Jet::Options &options = {}) const
    {
        const QString file = path(name);
        QFile::remove(file);
        Jet::Write(file, tables, options);
        return file;
    }

private slots:
    void init()
    {
        // What cannot be removed as a file is taken for a folder, such as the one fullDisk()
        // makes.
        for (const QString &name : folderContents(m_dir.path()))
            if (!QFile::remove(path(name)))
                QDir(path(name)).removeRecursively();
    }

    void everythingKept_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("compressed");
        // The version travels through the table as a plain number and is cast back to the enum in
        // the test.
        QTest::newRow("Jet 4, compressed text") << int(Jet::Version::Jet4) << true;
        QTest::newRow("Jet 4, UCS-2 text") << int(Jet::Version::Jet4) << false;
        QTest::newRow("Jet 3, Windows-1251") << int(Jet::Version::Jet3) << true;
    }

    void everythingKept()
    {
        QFETCH(int, version);
        QFETCH(bool, compressed);
        Jet::Options options;
        options.version = Jet::Version(version);
        options.compressText = compressed;
        options.codePage = 1251;
        const QList<Table> tables = richCatalogue(options.version == Jet::Version::Jet3);
        const QString from = access(u"old.mdb"_s, tables, options);
        // Taken before the conversion, to show at the end that the Access file was read and not
        // changed by a single byte.
        const QByteArray before = bytesOf(from);
        const QString to = path(u"films.mdb"_s);

        const AccessImport::Converted converted = AccessImport::ToNewFile(from, to, Quiet);

        qint64 rows = 0;
        for (const Table &table : tables) {
            QCOMPARE(stored(to, table.name), expected(table));
            rows += table.rows.size();
        }
        // The count must cover the tables together, not the last one or the films alone.
        QCOMPARE(converted.rows, rows);
        QVERIFY(converted.leftOut.isEmpty());
        QCOMPARE(bytesOf(from), before);
        // The counters go on after the highest key; the file is a whole catalogue.
        QCOMPARE(valueIn(to, u"SELECT seq FROM sqlite_sequence WHERE name = 'Film'"_s).toLongLong(),
                 qint64(2147483647));
        Connection::Inspect(to, QString::fromUtf8(SchemaSqlText));
        // The two files alone: no temporary or journal file may stay beside them.
        QCOMPARE(folderContents(m_dir.path()), QStringList({u"films.mdb"_s, u"old.mdb"_s}));
    }

    // Many data pages in both tables read, every key checked.
    void manyPages()
    {
        const QString from = access(u"old.mdb"_s, largeCatalogue(3000));
        const QString to = path(u"films.mdb"_s);
        qint64 last = 0;
        qint64 calls = 0;
        const AccessImport::Converted converted = AccessImport::ToNewFile(from, to, [&](qint64 done, qint64 total) {
            // A failed check here returns from the callback alone, so the conversion runs on, but
            // the test is still marked as failed.
            QVERIFY(done >= last && done <= total);
            last = done;
            ++calls;
        });
        QCOMPARE(converted.rows, qint64(9000));
        // The last report must reach the total, or a progress bar would stop short of its end.
        QCOMPARE(last, qint64(9000));
        QVERIFY(calls > 1);
        QCOMPARE(valueIn(to, u"SELECT count(*) FROM Film"_s).toLongLong(), qint64(3000));
        // The keys run from 1 to 6000, so their sum is 6000 * 6001 / 2 = 18003000. A link lost, or
        // one read in place of another, changes it.
        QCOMPARE(valueIn(to, u"SELECT sum(IndLAct) FROM ListAct"_s).toLongLong(), qint64(6000) * 6001 / 2);
        // Counts the indexes of the whole schema, so an index added to or taken from the schema
        // changes this number.
        QCOMPARE(valueIn(to, u"SELECT count(*) FROM sqlite_schema WHERE type = 'index'"_s).toLongLong(), qint64(8));
    }

    void layout_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal"); // empty: converted
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("names in another letter case") << u"case"_s << QString() << QStringList();
        // What is left out is named to the user, the table first and then the column, and does not
        // stop the conversion.
        QTest::newRow("a table and a column of the user's own")
            << u"extra"_s << QString() << QStringList{u"таблица Notes"_s, u"столбец Film.Rating"_s};
        QTest::newRow("a table missing") << u"no Dvij"_s << u"в ней нет таблицы Dvij."_s << QStringList();
        QTest::newRow("a column missing") << u"no STime"_s << u"в таблице Film нет столбца STime."_s << QStringList();
    }

    void layout()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        QFETCH(QStringList, leftOut);
        QList<Table> tables = richCatalogue();
        // Tables go to lower case and columns to upper case, so neither matches the catalogue's
        // spelling as it stands; they must be found regardless of case.
        if (change == u"case"_s) {
            for (Table &table : tables) {
                table.name = table.name.toLower();
                for (Jet::Column &column : table.columns)
                    column.name = column.name.toUpper();
            }
        } else if (change == u"extra"_s) {
            tables.append(Table{u"Notes"_s, {{u"Id"_s, Jet::Type::Long, 0}}, {{qint64(1)}}});
            Table &film = Jet::TableNamed(tables, u"Film"_s);
            // The extra column goes into the middle, at index 3, and shifts those after it by one.
            // A reader that went by position instead of name would put their values in the wrong
            // places. The rows get a cell at the same index to stay in step.
            film.columns.insert(3, {u"Rating"_s, Jet::Type::Integer, 0});
            for (QVariantList &row : film.rows)
                row.insert(3, 5);
        } else if (change == u"no Dvij"_s) {
            tables.removeIf([](const Table &table) { return table.name == u"Dvij"_s; });
        } else {
            // STime is the last column, so it is dropped from the end, and with it the last cell
            // of each row.
            Table &film = Jet::TableNamed(tables, u"Film"_s);
            film.columns.removeLast();
            for (QVariantList &row : film.rows)
                row.removeLast();
        }
        const QString from = access(u"old.mdb"_s, tables);
        const QString to = path(u"films.mdb"_s);
        // The whole message is compared, since the user must learn which file was refused and what
        // it lacks. A refusal for the layout must also leave no new file.
        if (!refusal.isEmpty()) {
            QCOMPARE(refusalOf(from, to), u"Файл "_s + Files::Shown(from)
                                              + u" не является каталогом фильмов: это база данных Microsoft Access, "_s
                                              + refusal);
            QVERIFY(!QFile::exists(to));
            return;
        }
        const AccessImport::Converted converted = AccessImport::ToNewFile(from, to, Quiet);
        QCOMPARE(converted.leftOut, leftOut);
        QCOMPARE(valueIn(to, u"SELECT count(*) FROM Film"_s).toLongLong(), qint64(4));
        // A fresh copy, because the tables above may have been renamed and are looked up here by
        // their usual names. Box has the same values in both converted cases.
        QList<Table> original = richCatalogue();
        QCOMPARE(stored(to, u"Box"_s), expected(Jet::TableNamed(original, u"Box"_s)));
    }

    // A value the catalogue cannot hold as it is stops everything, told by
    // table, key and column: no silent cut, no file.
    void valueThatDoesNotFit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("told");
        // One character over the limit: 61 against 60. The row is found by its key, which is 7 for
        // the second film.
        QTest::newRow("a text longer than the catalogue allows")
            << u"long"_s << u"Таблица Film, запись с ключом 7, столбец NameR: текст длиннее 60 знаков (61)."_s;
        QTest::newRow("a key with a fraction")
            << u"fraction"_s
            << u"Таблица Box, запись с ключом 2.5, столбец IndBox: число 2.5 не целое или слишком велико."_s;
        QTest::newRow("a key beyond any integer")
            << u"huge"_s << u"столбец IndBox: число 1e+20 не целое или слишком велико."_s;
        QTest::newRow("a key given twice")
            << u"twice"_s << u"Таблица Actor, запись с ключом 3, столбец IndAct: ключ повторяется."_s;
        QTest::newRow("a text where a number belongs")
            << u"text"_s << u"Таблица ListAct, запись с ключом 1, столбец toAct: текст «три» вместо числа."_s;
        // Which of the two is the catalogue's cannot be told: neither is taken.
        QTest::newRow("two tables whose names differ only in case")
            << u"FILM"_s << u"две таблицы «FILM» и «Film»: их имена различаются только регистром букв"_s;
        QTest::newRow("two columns whose names differ only in case")
            << u"NAMER"_s
            << u"в таблице Film два столбца «NameR» и «NAMER»: их имена различаются только регистром букв"_s;
    }

    void valueThatDoesNotFit()
    {
        QFETCH(QString, change);
        QFETCH(QString, told);
        QList<Table> tables = richCatalogue();
        if (change == u"long"_s) {
            // Column 1 is NameR and row 1 is the film with key 7, as the expected message says.
            Table &film = Jet::TableNamed(tables, u"Film"_s);
            film.columns[1].length = 100; // the user widened the column in Access
            film.rows[1][1] = QString(61, u'ю');
        } else if (change == u"fraction"_s || change == u"huge"_s) {
            // The key column becomes a Double, so both keys are given as doubles. The first, 1.0,
            // is whole and must pass, as the message has to name the second: 2.5, or 1e20, which
            // is beyond the 64-bit range of about 9.2e18.
            Table &box = Jet::TableNamed(tables, u"Box"_s);
            box.columns[0].type = Jet::Type::Double;
            box.rows[1][0] = change == u"huge"_s ? 1e20 : 2.5;
            box.rows[0][0] = 1.0;
        } else if (change == u"twice"_s) {
            // The second actor takes the key of the first, 3.
            Jet::TableNamed(tables, u"Actor"_s).rows[1][0] = qint64(3);
        } else if (change == u"FILM"_s) {
            // A copy of Film with its first row, put ahead of the real one; the message names the
            // two in that order.
            Table one = Jet::TableNamed(tables, u"Film"_s);
            one.name = change;
            one.rows = one.rows.mid(0, 1);
            tables.prepend(one);
        } else if (change == u"NAMER"_s) {
            // The new column needs a cell in each row, or the rows would be shorter than the
            // table's columns.
            Table &film = Jet::TableNamed(tables, u"Film"_s);
            film.columns.append({change, Jet::Type::Text, 60});
            for (QVariantList &row : film.rows)
                row.append(u"другое"_s);
        } else {
            // The column now holds text, so both links get text cells. The first, with key 1,
            // holds a word and is the one the message names.
            Table &links = Jet::TableNamed(tables, u"ListAct"_s);
            links.columns[2] = {u"toAct"_s, Jet::Type::Text, 10};
            links.rows[0][2] = u"три"_s;
            links.rows[1][2] = u"77"_s;
        }
        const QString from = access(u"old.mdb"_s, tables);
        const QString to = path(u"films.mdb"_s);
        const QString said = refusalOf(from, to);
        // Compared in part, because the message says more than the reason, among it that no
        // catalogue was made, which the next line checks.
        QVERIFY2(said.contains(told), qPrintable(said));
        QVERIFY(said.contains(u"Каталог не создан"_s));
        // The refusal comes while rows are being carried over, so a half-filled file must not
        // remain under any name.
        QCOMPARE(folderContents(m_dir.path()), QStringList{u"old.mdb"_s});
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        QTest::newRow("cut short mid-page") << u"cut"_s << u"обрезан"_s;
        QTest::newRow("its last pages gone") << u"pages gone"_s << u"повреждён"_s;
        QTest::newRow("a data page overwritten") << u"garbage"_s << u"повреждён"_s;
        QTest::newRow("the table list overwritten") << u"catalogue"_s << u"повреждён"_s;
        QTest::newRow("locked with a password") << u"password"_s << u"защищена паролем"_s;
        QTest::newRow("not an Access file") << u"sqlite"_s << u"не является базой данных Microsoft Access"_s;
        // Rows on a page the reader never reaches are missed without a word.
        QTest::newRow("a table that counts more rows than are read")
            << u"count"_s << u"в таблице ListAct прочитано строк: 4000 из 4001"_s;
    }

    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        // The password has to be set before the file is written; the other faults are made in the
        // bytes afterwards.
        Jet::Options options;
        if (fault == u"password"_s)
            options.password = u"секрет"_s;
        // 2000 films give 4000 links, the number that the fault "count" looks for.
        const QString from = access(u"old.mdb"_s, largeCatalogue(2000), options);
        QByteArray bytes = bytesOf(from);
        // The damage below is placed by whole pages of this size.
        const int page = 4096;
        // Taking off a page and 100 bytes leaves a length that is no multiple of 4096, while eight
        // whole pages taken off leave a proper length, so the loss must be noticed from the
        // contents. The garbage fills pages 8 to 11 with a fixed pattern, the same in each run.
        // For "count" the definition page is known by its first byte, 0x02, and the row count 4000
        // at offset 16, which becomes 4001 while the rows stay as they were.
        if (fault == u"cut"_s)
            bytes.truncate(bytes.size() - page - 100);
        else if (fault == u"pages gone"_s)
            bytes.truncate(bytes.size() - 8 * page);
        else if (fault == u"garbage"_s)
            for (qsizetype at = 8 * page; at < 12 * page; ++at)
                bytes[at] = char(at * 7919 % 251);
        else if (fault == u"catalogue"_s)
            bytes.replace(2 * page, page, QByteArray(page, '\xff'));
        else if (fault == u"sqlite"_s)
            bytes = QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0');
        else if (fault == u"count"_s)
            for (qsizetype at = 0; at < bytes.size(); at += page) // ListAct's definition, 4000 rows
                if (bytes[at] == 0x02 && qFromLittleEndian<quint32>(bytes.constData() + at + 16) == 4000)
                    qToLittleEndian<quint32>(4001, bytes.data() + at + 16);
        writeBytes(from, bytes);
        const QString to = path(u"films.mdb"_s);
        const QString said = refusalOf(from, to);
        QVERIFY2(said.contains(told), qPrintable(said));
        // A damaged source is left as it was found too; the reader must not try to mend it.
        QCOMPARE(bytesOf(from), bytes);
        QCOMPARE(folderContents(m_dir.path()), QStringList{u"old.mdb"_s});
    }

    // Access files written by Access itself, read through the same path.
    void realAccessFile()
    {
        const QString monitor = QStringLiteral(SAMPLES) + u"/Monitor.mdb"_s;
        // The sample is fetched apart from the sources, so without it the test is skipped and not
        // failed.
        if (!QFile::exists(monitor))
            QSKIP("Monitor.mdb from Debian's mrtg-contrib was not fetched by the set-up");
        QVERIFY(AccessFile::Is(monitor));
        const AccessFile file(monitor);
        QCOMPARE(file.tables(), QStringList{u"Monitor_Authenticate"_s});
        // A sound Access file, but with a single table that is not one of the catalogue's. Several
        // are missing, and Film is the one named.
        QCOMPARE(refusalOf(monitor, path(u"films.mdb"_s)),
                 u"Файл "_s + Files::Shown(monitor)
                     + u" не является каталогом фильмов: это база данных Microsoft Access, в ней нет таблицы Film."_s);
        QVERIFY(!QFile::exists(path(u"films.mdb"_s)));
    }

    void existingTargetNeverOverwritten()
    {
        const QString from = access(u"old.mdb"_s, richCatalogue());
        const QString to = path(u"films.mdb"_s);
        // The contents are no database at all: it is enough that something has the name.
        writeBytes(to, "the user's own file");
        QVERIFY(refusalOf(from, to).contains(u"уже есть"_s));
        QCOMPARE(bytesOf(to), QByteArray("the user's own file"));
        // A link planted there is not followed either.
        QFile::remove(to);
        // The link points to a file that does not exist, so a check that follows links would find
        // the name free, and writing through it would make elsewhere.mdb.
        QVERIFY(QFile::link(path(u"elsewhere.mdb"_s), to));
        QVERIFY(refusalOf(from, to).contains(u"уже есть"_s));
        QVERIFY(!QFile::exists(path(u"elsewhere.mdb"_s)));
    }

    void fullDisk()
    {
        const QString disk = path(u"disk"_s);
        QVERIFY(QDir().mkpath(disk));
        // Mounting needs rights that an ordinary user may lack, hence the skip.
        if (!mountSmallDisk(disk, "64k"))
            QSKIP("this user may not mount a small disk");
        // 6000 rows, far more than 64 KB can hold, so the space runs out during the writing.
        const QString from = access(u"old.mdb"_s, largeCatalogue(2000));
        const QString said = refusalOf(from, disk + u"/films.mdb"_s);
        // The folder is listed and the disk unmounted before any check: a failed check returns at
        // once, and a disk still mounted would be in the way when init() clears the folder.
        const QStringList left = folderContents(disk);
        ::umount(QFile::encodeName(disk).constData());
        QVERIFY2(said.startsWith(u"Не удалось записать новый каталог"_s), qPrintable(said));
        QVERIFY2(said.contains(u"на диске не осталось места"_s), qPrintable(said));
        QCOMPARE(left, QStringList());
    }

    // A kill midway leaves no catalogue, and the next run converts.
    // The reader trusts the file: one that makes it take memory without end
    // is stopped by a limit, as one that makes it loop is by the time limit.
    void readerIsLimitedInMemory()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer cannot run under a limit of the address space");
#endif
        try {
            // The child asks for 2 GiB under a limit of 256 MiB. The write through a volatile
            // pointer keeps the compiler from dropping an allocation that nothing uses. The
            // failure in the child has to arrive here as a DatabaseError.
            ChildProcess::Run(
                [](ChildProcess::Channel &) {
                    // Far more than the limit, and little enough to be had without one.
                    auto *taken = new char[size_t(2) << 30];
                    *static_cast<volatile char *>(taken) = 1;
                    delete[] taken;
                },
                Quiet, {60, qint64(256) << 20}, u"не прочитан"_s);
            QFAIL("the child took the memory");
        } catch (const DatabaseError &error) {
            QCOMPARE(Report::Reason(error), u"Недостаточно памяти: закройте другие программы и повторите попытку."_s);
        }
    }

    // Whatever starts next removes what the killed one left.
    void killMidway_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("an import into the same name") << u"same"_s;
        QTest::newRow("an import into another name") << u"other"_s;
        QTest::newRow("the program on the Access file, its conversion declined") << u"declined"_s;
    }

    void killMidway()
    {
        QFETCH(QString, next);
        // 300000 rows in all, so that the conversion is still at work when the kill comes.
        const QString from = access(u"old.mdb"_s, largeCatalogue(100000));
        const QString to = path(u"films.mdb"_s);
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Run as a program of its own, because SIGKILL cannot be caught and would end the test
        // with it. No clean-up code of the killed program gets to run.
        process.start(QStringLiteral(FILMCAT), {u"--import"_s, from, to});
        QVERIFY(process.waitForStarted());
        // Killed once it has begun writing.
        QByteArray said;
        // The output is added up, since reading takes it away and the word may come in two pieces.
        // The wait also ends when the program stops by itself, which the next check then tells
        // apart.
        QTRY_VERIFY_WITH_TIMEOUT((said += process.readAllStandardError()).contains("Перенос:")
                                     || process.state() == QProcess::NotRunning,
                                 20000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        QVERIFY(!QFile::exists(to));
        // The reader in its own process went with it: nothing grows meanwhile.
        const QStringList left = folderContents(m_dir.path());
        QTest::qWait(300);
        QCOMPARE(folderContents(m_dir.path()), left);
        // Beside the Access file there may be leftovers, but their names must start with the
        // target's name and a dot, so that they can be known for what they are.
        for (const QString &name : left)
            QVERIFY2(name == u"old.mdb"_s || name.startsWith(u"films.mdb."_s), qPrintable(name));

        QProcess again;
        const QString other = path(u"other.mdb"_s);
        // The starter opens windows, so it gets the offscreen platform to run without a display;
        // the import from the command line is started without that.
        if (next == u"declined"_s) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            again.setProcessEnvironment(environment);
            again.start(QStringLiteral(STARTER), {from}); // its question closed: «Нет»
        } else {
            again.start(QStringLiteral(FILMCAT), {u"--import"_s, from, next == u"same"_s ? to : other});
        }
        QVERIFY(again.waitForFinished(60000));
        // Declining ends the program with 1, as no catalogue was opened; both imports end with 0.
        QCOMPARE(again.exitCode(), next == u"declined"_s ? 1 : 0);
        // In none of the three cases may a leftover of films.mdb stay, even when the next run
        // writes to another name or writes nothing.
        const QStringList made = next == u"same"_s    ? QStringList{u"films.mdb"_s, u"old.mdb"_s}
                                 : next == u"other"_s ? QStringList{u"old.mdb"_s, u"other.mdb"_s}
                                                      : QStringList{u"old.mdb"_s};
        QCOMPARE(folderContents(m_dir.path()), made);
        // Two links for each of the 100000 films: the repeated run made a complete catalogue and
        // did not go on from a partial one.
        if (next == u"same"_s)
            QCOMPARE(valueIn(to, u"SELECT count(*) FROM ListAct"_s).toLongLong(), qint64(200000));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments"); // OLD stands for the Access file
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::newRow("into films.mdb in the working folder") << QStringList{u"OLD"_s} << 0 << u"создан, строк: 17"_s;
        QTest::newRow("into a named file") << QStringList{u"OLD"_s, u"new.mdb"_s} << 0 << u"создан"_s;
        // The target is given relative to the working folder, where old.mdb is the Access file
        // itself, so this row also asks to write over the source.
        QTest::newRow("onto an existing file") << QStringList{u"OLD"_s, u"old.mdb"_s} << 1 << u"уже есть"_s;
        QTest::newRow("from a file that is not there") << QStringList{u"nothing.mdb"_s} << 1 << u"не найден"_s;
        QTest::newRow("from a file that is no Access file")
            << QStringList{u"other.txt"_s} << 1 << u"не является базой данных Microsoft Access"_s;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, told);
        const QString from = access(u"old.mdb"_s, richCatalogue());
        const QByteArray before = bytesOf(from);
        writeBytes(path(u"other.txt"_s), "not a database");
        // The replacement heeds letter case, so OLD becomes the full path while old.mdb stays as
        // it is.
        arguments.replaceInStrings(u"OLD"_s, from);
        QProcess process;
        // With no target named, films.mdb is made in the working folder; this keeps it inside the
        // test's own.
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral(FILMCAT), QStringList{u"--import"_s} + arguments);
        QVERIFY(process.waitForFinished(60000));
        // A crash also leaves an exit code, so the way the program ended is checked before the
        // code.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(told), qPrintable(err));
        // The last progress line counts the 17 rows of richCatalogue().
        if (status == 0)
            QVERIFY2(err.contains(u"Перенос: 17 из 17 строк (100%)"_s), qPrintable(err));
        // Holds for the refused runs as well, among them the one that named the source as its
        // target.
        QCOMPARE(bytesOf(from), before);
    }

    // At the start: the offer, its default, the progress and its cancel.
    void offeredAtStart_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("yes") << u"yes"_s;
        QTest::newRow("no, the default") << u"no"_s;
        QTest::newRow("cancelled midway") << u"cancel"_s;
    }

    void offeredAtStart()
    {
        QFETCH(QString, answer);
        // The cancel needs a conversion that lasts long enough to be stopped; the other answers do
        // with the small catalogue.
        QList<Table> tables = answer == u"cancel"_s ? largeCatalogue(100000) : richCatalogue();
        const QString catalogue = access(u"films.mdb"_s, tables);
        const QByteArray before = bytesOf(catalogue);
        // Takes the name the Access file would be kept under, so the conversion has to find
        // another and leave this file alone.
        writeBytes(path(u"films-access.mdb"_s), "an earlier copy");
        // Shows the progress window at once instead of after a delay, so that there is something
        // to cancel. The value is shared by the whole program and is set back right after the
        // call, before a check can return.
        WorkProgress::ShowAfterMs = 0;
        // The answers are used in turn: the first for the offer, the Ok for the message after it.
        // They must be in place before the call, which waits for its boxes to be closed.
        MessageBoxAnswer answers(QList{answer == u"no"_s ? QMessageBox::No : QMessageBox::Yes, QMessageBox::Ok});
        const ProgressWatch watch(answer == u"cancel"_s ? u"Перенос каталога из Microsoft Access…"_s : QString());
        const Offered offered = OfferConversion(catalogue);
        WorkProgress::ShowAfterMs = 500;

        QVERIFY(answers.answered);
        QVERIFY(answers.texts[0].contains(u"каталог прежней программы для Windows"_s));
        QCOMPARE(answers.defaultButton, QMessageBox::No);
        // Declining and cancelling must come to the same: the Access file unchanged under its own
        // name, and no third file in the folder.
        if (answer != u"yes"_s) {
            QCOMPARE(offered, Offered::Ended);
            QCOMPARE(bytesOf(catalogue), before);
            QCOMPARE(folderContents(m_dir.path()), QStringList({u"films-access.mdb"_s, u"films.mdb"_s}));
            if (answer == u"cancel"_s)
                QVERIFY(watch.cancelled);
            return;
        }
        QCOMPARE(offered, Offered::Converted);
        // The first name is taken, so a number is added. The message has to give this name, as it
        // is where the user finds the old file.
        const QString keptAs = path(u"films-access (2).mdb"_s);
        QCOMPARE(answers.texts.size(), 2);
        QVERIFY2(answers.texts[1].contains(Files::Shown(keptAs)), qPrintable(answers.texts[1]));
        // The Access file is now under this name, byte for byte, while films.mdb holds the new
        // catalogue.
        QCOMPARE(bytesOf(keptAs), before);
        QCOMPARE(bytesOf(path(u"films-access.mdb"_s)), QByteArray("an earlier copy"));
        QCOMPARE(folderContents(m_dir.path()),
                 QStringList({u"films-access (2).mdb"_s, u"films-access.mdb"_s, u"films.mdb"_s}));
        // A catalogue as any the program makes.
        Connection::Inspect(catalogue, QString::fromUtf8(SchemaSqlText));
        QCOMPARE(stored(catalogue, u"Film"_s), expected(Jet::TableNamed(tables, u"Film"_s)));
    }

    // Killed with the Access file given its second name and the new catalogue
    // not yet in its place: the name still holds the Access file, the next
    // start offers the conversion again and takes that second name again.
    void conversionKilledBeforeItsEndIsOfferedAgain()
    {
        QList<Table> tables = richCatalogue();
        const QString catalogue = access(u"films.mdb"_s, tables);
        const QByteArray before = bytesOf(catalogue);
        QProcess killed;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"STARTER_ANSWER"_s, u"yes"_s);
        // Names the point at which the started program is to kill itself; the answer above gets it
        // through the offer without a user.
        environment.insert(u"FILMCAT_KILL_AT"_s, u"conversion-kept"_s);
        killed.setProcessEnvironment(environment);
        killed.start(QStringLiteral(STARTER), {catalogue});
        QVERIFY(killed.waitForFinished(60000));
        // QProcess reports death by a signal as a crash, so this shows that the program was killed
        // and did not finish in the ordinary way.
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        QCOMPARE(bytesOf(catalogue), before);

        MessageBoxAnswer answers({QMessageBox::Yes, QMessageBox::Ok});
        QCOMPARE(OfferConversion(catalogue), Offered::Converted);
        QCOMPARE(answers.texts.size(), 2);
        // The name has no number: the second name left by the killed run was taken again, not
        // passed over as in offeredAtStart(). The folder check below shows that no further copy
        // was made.
        QCOMPARE(bytesOf(path(u"films-access.mdb"_s)), before);
        QCOMPARE(folderContents(m_dir.path()), QStringList({u"films-access.mdb"_s, u"films.mdb"_s}));
        QCOMPARE(stored(catalogue, u"Film"_s), expected(Jet::TableNamed(tables, u"Film"_s)));
    }

    // Not the catalogue: today's refusal, naming what is missing.
    void otherAccessFileAtStart()
    {
        QList<Table> tables = richCatalogue();
        tables.removeIf([](const Table &table) { return table.name == u"Lica"_s; });
        const QString catalogue = access(u"films.mdb"_s, tables);
        const QByteArray before = bytesOf(catalogue);
        // A single Ok is enough, as this file gets a refusal and not the question whether to
        // convert.
        MessageBoxAnswer answers(QMessageBox::Ok);
        QCOMPARE(OfferConversion(catalogue), Offered::Ended);
        QVERIFY(answers.text.contains(u"в ней нет таблицы Lica."_s));
        QCOMPARE(bytesOf(catalogue), before);
        // The Access file was not given a second name either: the layout is checked before
        // anything in the folder is touched for good.
        QCOMPARE(folderContents(m_dir.path()), QStringList{u"films.mdb"_s});
    }
};

// The offer and the progress are shown in windows, so these tests need a GUI application though
// most of them work on files.
FILMCAT_GUI_TEST_MAIN(TestAccessImport)
#include "tst_accessimport.moc"
