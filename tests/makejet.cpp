// filmcat_makejet SQLITE_CATALOGUE OUT.mdb [--jet3] [--uncompressed] [--password=P]:
// writes a catalogue's nine tables as the earlier Windows program kept them in
// its Access file, for the tests and benchmarks of the import.
#include "tests/support/JetWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

struct Shape {
    const char *table;
    QList<Jet::Column> columns;
};

Jet::Column key(const char *name) { return {QString::fromLatin1(name), Jet::Type::Long, 0}; }
Jet::Column text(const char *name, int length) { return {QString::fromLatin1(name), Jet::Type::Text, length}; }
Jet::Column date(const char *name) { return {QString::fromLatin1(name), Jet::Type::DateTime, 0}; }

// The earlier program's tables: keys and references as Long, texts as long as
// the catalogue allows them, dates as Date/Time; the first column is the key.
const QList<Shape> &shapes()
{
    static const QList<Shape> all = {
        {"Film", {key("IndFilm"), text("NameR", 60), text("NameE", 60), text("Prim", 100), key("toBox"), key("toDir"), date("STime")}},
        {"Box", {key("IndBox"), text("Nomer", 20), text("Prim", 50)}},
        {"Actor", {key("IndAct"), text("Name", 50)}},
        {"Category", {key("IndCat"), text("Name", 50)}},
        {"Director", {key("IndDir"), text("Name", 50)}},
        {"Lica", {key("IndLic"), text("Name", 50), text("Adr", 50), text("Tel", 50), text("Prim", 50)}},
        {"ListAct", {key("IndLAct"), key("toFilm"), key("toAct")}},
        {"ListCat", {key("IndLCat"), key("toFilm"), key("toCat")}},
        {"Dvij", {key("IndDvij"), key("toFilm"), key("toLic"), date("Data"), date("Vozvr")}},
    };
    return all;
}

[[noreturn]] void fail(const QString &why) { throw std::runtime_error(why.toStdString()); }

Jet::Table readTable(sqlite3 *db, const Shape &shape)
{
    Jet::Table table;
    table.name = QString::fromLatin1(shape.table);
    table.columns = shape.columns;
    QStringList names;
    for (const Jet::Column &c : shape.columns)
        names.append(c.name);
    const QString sql = u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(names.join(u", "_s), table.name, names.first());
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        fail(u"cannot read %1: %2"_s.arg(table.name, QString::fromUtf8(sqlite3_errmsg(db))));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(shape.columns.size());
        for (int i = 0; i < shape.columns.size(); ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                row.append(QVariant());
                continue;
            }
            switch (shape.columns.at(i).type) {
            case Jet::Type::Text:
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                             sqlite3_column_bytes(statement, i)));
                break;
            case Jet::Type::DateTime:
                row.append(sqlite3_column_double(statement, i));
                break;
            default:
                if (sqlite3_column_type(statement, i) != SQLITE_INTEGER)
                    fail(u"%1.%2 holds a value that is no integer"_s.arg(table.name, shape.columns.at(i).name));
                row.append(qint64(sqlite3_column_int64(statement, i)));
                break;
            }
        }
        table.rows.append(std::move(row));
    }
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        fail(u"cannot read %1: %2"_s.arg(table.name, error));
    return table;
}

int usage()
{
    std::fputs("usage: filmcat_makejet SQLITE_CATALOGUE OUT.mdb [--jet3] [--uncompressed] [--password=P]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList files;
    Jet::Options options;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &a : arguments) {
        if (a == "--jet3"_L1)
            options.version = Jet::Version::Jet3;
        else if (a == "--uncompressed"_L1)
            options.compressText = false;
        else if (a.startsWith("--password="_L1))
            options.password = a.mid(11);
        else if (a.startsWith("--"_L1))
            return usage();
        else
            files.append(a);
    }
    if (files.size() != 2)
        return usage();
    if (!QFile::exists(files.at(0))) {
        std::fprintf(stderr, "no catalogue %s\n", qPrintable(files.at(0)));
        return 1;
    }

    sqlite3 *db = nullptr;
    // Opened for writing though it only reads, as the program's other tools
    // do: a read-only connection could not remove the log files it makes.
    if (sqlite3_open_v2(QFile::encodeName(files.at(0)).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(files.at(0)), db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    try {
        QList<Jet::Table> tables;
        for (const Shape &shape : shapes())
            tables.append(readTable(db, shape));
        sqlite3_close(db);
        db = nullptr;
        Jet::Write(files.at(1), tables, options);
    } catch (const std::exception &e) {
        sqlite3_close(db);
        std::fprintf(stderr, "filmcat_makejet: %s\n", e.what());
        return 1;
    }
    return 0;
}
