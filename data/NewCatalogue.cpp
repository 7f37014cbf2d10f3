/*
 * Turns the schema text into two things: a description of its tables, read back from a scratch
 * database in memory, and the tables of a new file on disc. A Writer opens that file, begins one
 * transaction and holds the index statements back; Inserters fill the tables through its
 * connection and gather the keys they send. After the rows, index() builds a table's indexes and
 * Check compares the stored keys with a list such as Inserter::keys() gives. Both need the open
 * connection, so they come before close(), which commits. Inserters must be gone by then too, as
 * their prepared statements would keep the connection from closing.
 */
#include "data/NewCatalogue.h"

#include "SchemaText.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Files.h"
#include "platform/db/SchemaVersions.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace NewCatalogue {

namespace {

// The result of the open is not looked at here: SQLite hands back a handle even for most failed
// opens, and null only when it has no memory for one. Writer meets a failure at its first exec().
sqlite3 *openSql(const QString &file, int flags)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags, nullptr);
    return db;
}

using SqlHandle = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

} // namespace

// Lets SQLite itself parse the schema and then asks it for the tables and columns, so that nothing
// but the length limits is picked out of the text by hand.
QList<TargetTable> CatalogueTables()
{
    const QString schema = QString::fromUtf8(SchemaSqlText);
    SqlHandle db(openSql(u":memory:"_s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY), &sqlite3_close_v2);
    // The schema a version at a time: the version that first has a column is where it came.
    QHash<QString, int> since; // "table.column"
    const QList<SchemaVersions::Part> parts = SchemaVersions::Parts(schema);
    for (const SchemaVersions::Part &part : parts) {
        sqlite3_exec(db.get(), part.sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt *columns = nullptr;
        sqlite3_prepare_v2(db.get(),
                           "SELECT m.name || '.' || p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
                           "WHERE m.type = 'table'",
                           -1, &columns, nullptr);
        while (sqlite3_step(columns) == SQLITE_ROW) {
            const QString column = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(columns, 0)));
            // Only the first sighting counts, as a column shows up again after each later part.
            // One first seen after a part of version 3 gets 3, unless that part is the list's
            // first, which gives 0.
            if (!since.contains(column))
                since.insert(column, &part == &parts.first() ? 0 : part.version);
        }
        sqlite3_finalize(columns);
    }
    QList<TargetTable> tables;
    sqlite3_stmt *list = nullptr;
    // The rows of sqlite_schema stand in the order the tables were created, hence the sort by
    // rowid; the name filter drops SQLite's internal tables.
    sqlite3_prepare_v2(db.get(),
                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.append(TargetTable{QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0))), {}});
    sqlite3_finalize(list);
    for (TargetTable &table : tables) {
        sqlite3_stmt *info = nullptr;
        const QByteArray sql = "PRAGMA table_info(\"" + table.name.toUtf8() + "\")";
        sqlite3_prepare_v2(db.get(), sql.constData(), -1, &info, nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            Target column;
            column.name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
            const QByteArray type = reinterpret_cast<const char *>(sqlite3_column_text(info, 2));
            // Field 5 of table_info is the column's place in the primary key, 0 for a column
            // outside it, so the key is recognised before its declared type is considered.
            column.type = sqlite3_column_int(info, 5) ? Target::Key
                          : type == "TEXT"            ? Target::Text
                          : type == "REAL"            ? Target::Real
                                                      : Target::Integer;
            column.since = since.value(table.name + u'.' + column.name);
            if (column.type == Target::Text) {
                const QRegularExpression limit(u"length\\("_s + column.name + u"\\) <= (\\d+)"_s);
                // A rule written "length(Nomer) <= 20" gives 20. Without a match the captured text
                // is empty and toInt() makes it 0, so 0 stands for no limit found.
                column.length = limit.match(schema).captured(1).toInt();
            }
            table.columns.append(column);
        }
        sqlite3_finalize(info);
        // Check() takes columns[0] for the key. The partition is stable, so the other columns keep
        // the schema's order.
        std::stable_partition(table.columns.begin(), table.columns.end(),
                              [](const Target &column) { return column.type == Target::Key; });
    }
    return tables;
}

Writer::Writer(const QString &file, const QString &shown)
    : m_db(openSql(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)), m_shown(shown)
{
    // No journal: a file that fails is thrown away whole.
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY; "
         "PRAGMA locking_mode=EXCLUSIVE; BEGIN;");
    // The indexes are built once the rows are in: far quicker than row by row.
    for (const char *sql = SchemaSqlText; *sql;) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = sql;
        // Compiles one statement and sets tail just past it, which is where the next round starts.
        // Trailing blanks or a comment compile to a null statement, which is passed over.
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, &tail) != SQLITE_OK)
            fail();
        const QByteArray statement = stmt ? QByteArray(sqlite3_sql(stmt)).trimmed() : QByteArray();
        if (statement.startsWith("CREATE INDEX"))
            m_indexes.append(statement);
        else if (stmt && sqlite3_step(stmt) != SQLITE_DONE)
            fail();
        sqlite3_finalize(stmt);
        sql = tail;
    }
}

Writer::~Writer()
{
    sqlite3_close_v2(m_db);
}

void Writer::exec(const char *sql) const
{
    if (!m_db || sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

// Reads the error of the connection's latest call, so it has to be called before anything else
// uses the connection. A null handle is reported as lack of memory.
void Writer::fail() const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_NOMEM;
    throw ReasonedError(u"Не удалось записать новый каталог "_s + m_shown + u": "_s + EngineReason(code),
                        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
}

// The caller owns the statement and must finalize it before Writer::close().
sqlite3_stmt *Writer::prepare(const QByteArray &sql) const
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        fail();
    return stmt;
}

void Writer::index(const QString &table) const
{
    // Captures the table's name after ON, quoted or not: both "ON Film (toBox)" and "ON "Film"
    // (toBox)" give Film. The comparison with the table's name minds case.
    static const QRegularExpression on(uR"(\bON\s+"?(\w+))"_s);
    for (const QByteArray &statement : m_indexes)
        if (on.match(QString::fromUtf8(statement)).captured(1) == table)
            exec(statement.constData());
}

void Writer::close()
{
    exec("COMMIT");
    // Unlike the destructor's sqlite3_close_v2, this call refuses while a prepared statement is
    // left. On failure m_db stays set for the destructor to close; on success it is cleared, and
    // the destructor's call then does nothing.
    if (sqlite3_close(m_db) != SQLITE_OK)
        fail();
    m_db = nullptr;
}

// Keeps references to the table and the writer, so both must outlive it. The full-size statement
// is prepared once here and reused for every batch of BatchRows rows.
Inserter::Inserter(const TargetTable &table, Writer &writer)
    : m_table(table), m_writer(writer), m_full(prepare(BatchRows), &sqlite3_finalize)
{
}

bool Inserter::write(const Batch &batch)
{
    const int rows = int(batch.keys.size());
    // A batch of another size, such as a last one of 37 rows, gets a statement of its own,
    // finalized on return. Batches must hold at least one row, since prepare(0) still makes one
    // row of placeholders.
    Statement partial(rows == BatchRows ? nullptr : prepare(rows), &sqlite3_finalize);
    sqlite3_stmt *stmt = rows == BatchRows ? m_full.get() : partial.get();
    for (size_t i = 0; i < batch.values.size(); ++i) {
        const Bound &value = batch.values[i];
        // SQLite numbers parameters from 1. The batch must carry a value for every column of each
        // row, because sqlite3_reset keeps old bindings and a skipped one would repeat an earlier
        // batch's value.
        const int at = int(i) + 1;
        switch (value.type) {
        case Bound::Null:
            sqlite3_bind_null(stmt, at);
            break;
        case Bound::Integer:
            sqlite3_bind_int64(stmt, at, value.integer);
            break;
        case Bound::Real:
            // The engine would keep it as NULL.
            if (std::isnan(value.real)) {
                // Values lie row after row, so with 5 columns value 12 belongs to row 12 / 5 = 2
                // and column 12 % 5 = 2, both counted from 0.
                const size_t width = m_table.columns.size();
                throw ReasonedError(u"Таблица "_s + m_table.name + u", запись с ключом "_s
                                    + QString::number(batch.keys[i / width]) + u", столбец "_s
                                    + m_table.columns[qsizetype(i % width)].name
                                    + u": значение NaN (не число), которое файл каталога хранить не может. Каталог "
                                      u"не создан."_s);
            }
            sqlite3_bind_double(stmt, at, value.real);
            break;
        case Bound::Text:
            // SQLITE_STATIC makes SQLite use the batch's own bytes without a copy, so the batch
            // must stay unchanged until the step below is done.
            sqlite3_bind_text(stmt, at, value.text.constData(), int(value.text.size()), SQLITE_STATIC);
            break;
        }
    }
    m_keys.insert(m_keys.end(), batch.keys.begin(), batch.keys.end());
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        // Only a clash of primary keys is left to the caller to handle; any other refusal, such as
        // a broken length rule, is thrown.
        if (sqlite3_extended_errcode(m_writer.db()) == SQLITE_CONSTRAINT_PRIMARYKEY)
            return false;
        m_writer.fail();
    }
    return true;
}

// For columns A and B and two rows the text ends in ("A", "B") VALUES (?, ?), (?, ?). The
// placeholders follow the order of m_table.columns, which the values of a batch must follow as
// well.
sqlite3_stmt *Inserter::prepare(int rows) const
{
    QByteArray names;
    QByteArray row;
    for (const Target &column : m_table.columns) {
        names += (names.isEmpty() ? "\"" : ", \"") + column.name.toUtf8() + '"';
        row += row.isEmpty() ? "(?" : ", ?";
    }
    row += ')';
    QByteArray sql = "INSERT INTO \"" + m_table.name.toUtf8() + "\" (" + names + ") VALUES " + row;
    for (int i = 1; i < rows; ++i)
        sql += ", " + row;
    return m_writer.prepare(sql);
}

QString FailedToMake(const QString &file, int error)
{
    return u"Не удалось создать новый каталог "_s + Files::Shown(file) + u": "_s + Files::Reason(error) + u'.';
}

// Takes the keys by value because it sorts them, then walks them beside the table's keys in
// ascending order. Only keys are compared, not the other columns.
void Check(const Writer &writer, const TargetTable &table, std::vector<qint64> keys)
{
    std::sort(keys.begin(), keys.end());
    Statement stored(writer.prepare("SELECT \"" + table.columns[0].name.toUtf8() + "\" FROM \"" + table.name.toUtf8()
                                    + "\" ORDER BY 1"),
                     &sqlite3_finalize);
    size_t at = 0;
    int rc;
    // Leaving the loop early keeps rc at SQLITE_ROW, which marks a mismatch. Expected 1, 2, 4
    // against stored 1, 2, 3 stops at the third row; stored 1, 2 alone runs to the end with at = 2
    // of 3, caught by the second condition.
    while ((rc = sqlite3_step(stored.get())) == SQLITE_ROW)
        if (at >= keys.size() || keys[at++] != sqlite3_column_int64(stored.get(), 0))
            break;
    if (rc == SQLITE_ROW || at != keys.size())
        throw ReasonedError(u"Новый каталог "_s + writer.shown() + u" не совпал с прочитанным: в таблице "_s
                            + table.name + u" не те строки. Каталог не создан."_s);
    if (rc != SQLITE_DONE)
        writer.fail();
}

} // namespace NewCatalogue
