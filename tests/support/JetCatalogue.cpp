/*
 * Turns an SQLite catalogue into in-memory Jet tables. One fixed list of shapes serves twice:
 * handed out as it is, it gives the empty tables, and its column names also build the SELECT that
 * fills each one, so a row's values stand in the order of its table's columns. ReadCatalogue opens
 * the database, fills table after table and closes the connection on success and on failure alike.
 * Errors leave as std::runtime_error.
 */
#include "tests/support/JetCatalogue.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Jet {

namespace {

Column key(const char *name)
{
    return {QString::fromLatin1(name), Type::Long, 0};
}
Column text(const char *name, int length)
{
    return {QString::fromLatin1(name), Type::Text, length};
}
Column date(const char *name)
{
    return {QString::fromLatin1(name), Type::DateTime, 0};
}

// The earlier program's tables: keys and references as Long, texts as long as
// the catalogue allows them, dates as Date/Time; the first column is the key.
QList<Table> shapes()
{
    return {
        {u"Film"_s,
         {key("IndFilm"), text("NameR", 60), text("NameE", 60), text("Prim", 100), key("toBox"), key("toDir"),
          date("STime")},
         {}},
        {u"Box"_s, {key("IndBox"), text("Nomer", 20), text("Prim", 50)}, {}},
        {u"Actor"_s, {key("IndAct"), text("Name", 50)}, {}},
        {u"Category"_s, {key("IndCat"), text("Name", 50)}, {}},
        {u"Director"_s, {key("IndDir"), text("Name", 50)}, {}},
        {u"Lica"_s, {key("IndLic"), text("Name", 50), text("Adr", 50), text("Tel", 50), text("Prim", 50)}, {}},
        {u"ListAct"_s, {key("IndLAct"), key("toFilm"), key("toAct")}, {}},
        {u"ListCat"_s, {key("IndLCat"), key("toFilm"), key("toCat")}, {}},
        {u"Dvij"_s, {key("IndDvij"), key("toFilm"), key("toLic"), date("Data"), date("Vozvr")}, {}},
    };
}

[[noreturn]] void fail(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

void readRows(sqlite3 *db, Table &table)
{
    QStringList names;
    for (const Column &c : table.columns)
        names.append(c.name);
    // The names go into the SQL unquoted, so they must be plain identifiers. For Box this gives
    // SELECT IndBox, Nomer, Prim FROM Box ORDER BY IndBox.
    const QString sql = u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(names.join(u", "_s), table.name, names.first());
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        fail(u"cannot read %1: %2"_s.arg(table.name, QString::fromUtf8(sqlite3_errmsg(db))));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(table.columns.size());
        for (int i = 0; i < table.columns.size(); ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                // An invalid QVariant stands for NULL; the writer turns it back into a NULL field.
                row.append(QVariant());
                continue;
            }
            switch (table.columns.at(i).type) {
            case Type::Text:
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                             sqlite3_column_bytes(statement, i)));
                break;
            case Type::DateTime:
                // The number is passed on as SQLite holds it, with no change of epoch or unit.
                row.append(sqlite3_column_double(statement, i));
                break;
            default:
                // SQLite lets a column hold values of other types than the declared one, and
                // sqlite3_column_int64 would quietly turn text into a number, so the stored type
                // is checked first.
                if (sqlite3_column_type(statement, i) != SQLITE_INTEGER)
                    fail(u"%1.%2 holds a value that is no integer"_s.arg(table.name, table.columns.at(i).name));
                row.append(qint64(sqlite3_column_int64(statement, i)));
                break;
            }
        }
        table.rows.append(std::move(row));
    }
    // Copied before the statement is finalized, because later calls on the connection may replace
    // the message.
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        fail(u"cannot read %1: %2"_s.arg(table.name, error));
}

} // namespace

QList<Table> CatalogueTables()
{
    return shapes();
}

QList<Table> ReadCatalogue(const QString &sqliteFile)
{
    // No create flag is given, so a missing file is an error and not a new, empty catalogue.
    sqlite3 *db = nullptr;
    // Opened for writing though it only reads: a read-only connection could
    // not remove the log files it makes.
    if (sqlite3_open_v2(QFile::encodeName(sqliteFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : u"out of memory"_s;
        // SQLite may hand out a connection even when opening fails, and it still has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        fail(u"cannot open %1: %2"_s.arg(sqliteFile, why));
    }
    QList<Table> tables = shapes();
    try {
        for (Table &table : tables)
            readRows(db, table);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return tables;
}

// The reference points into the caller's list and holds only until that list is resized or
// destroyed. Names are compared with case, and an unknown one throws.
Table &TableNamed(QList<Table> &tables, const QString &name)
{
    for (Table &table : tables)
        if (table.name == name)
            return table;
    fail(u"no table "_s + name);
}

} // namespace Jet
