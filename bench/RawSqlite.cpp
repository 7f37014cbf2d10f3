/*
 * Runs SQL through SQLite's C API with Qt types at the edges. RawDb owns the connection, and
 * RawQuery owns one statement on it, so the connection must be usable for as long as the query
 * runs. A fetch resets, binds, copies and resets again. Statements taken from the program's
 * datasets carry their values in SQLite's parameter order, which is the order binding expects.
 */
#include "bench/RawSqlite.h"

#include "platform/db/Query.h"

#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

namespace {

[[noreturn]] void fail(sqlite3 *db, const QString &sql)
{
    throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in " + sql.toStdString());
}

sqlite3_stmt *prepared(sqlite3 *db, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(db, sql);
    return stmt;
}

// Values go to parameters 1, 2, 3 and so on. Pass one for each placeholder: sqlite3_reset keeps
// old bindings, so on a reused statement a missing value would leave the previous run's in place.
void bind(sqlite3_stmt *stmt, const std::vector<QVariant> &binds)
{
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const QVariant &value = binds[i];
        const int at = int(i) + 1;
        if (value.isNull())
            sqlite3_bind_null(stmt, at);
        else if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as this array is gone before the
            // statement is stepped.
            sqlite3_bind_text(stmt, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double)
            sqlite3_bind_double(stmt, at, value.toDouble());
        else
            sqlite3_bind_int64(stmt, at, value.toLongLong());
    }
}

} // namespace

RawDb::RawDb(const QString &path, Rules rules)
{
    if (openAsProgram(QFile::encodeName(path).constData(), rules == Rules::BuiltIn, &m_db) != SQLITE_OK) {
        // Copied first, since the message belongs to the connection closed next; the destructor
        // does not run when a constructor throws.
        const std::string why = sqlite3_errmsg(m_db);
        sqlite3_close_v2(m_db);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + why);
    }
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

RawQuery::RawQuery(sqlite3 *db, const QString &sql) : m_db(db), m_sql(sql), m_stmt(prepared(db, sql))
{
}

RawQuery::~RawQuery()
{
    sqlite3_finalize(m_stmt);
}

int RawQuery::columns() const
{
    return sqlite3_column_count(m_stmt);
}

std::size_t RawQuery::column(const QString &name) const
{
    // The first match wins when two result columns share a name.
    for (int c = 0; c < columns(); ++c)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(m_stmt, c)), Qt::CaseInsensitive) == 0)
            return std::size_t(c);
    throw std::runtime_error("no column " + name.toStdString() + " in " + m_sql.toStdString());
}

RawRows fetchAll(sqlite3 *db, const QString &sql, const std::vector<QVariant> &binds)
{
    return RawQuery(db, sql).fetch(binds);
}

RawRows RawQuery::fetch(const std::vector<QVariant> &binds)
{
    sqlite3_stmt *stmt = m_stmt;
    sqlite3_reset(stmt);
    bind(stmt, binds);
    RawRows result;
    result.values.reserve(m_lastValues);
    result.text.reserve(m_lastText);
    const int rc = copyRows(stmt, result);
    // Ends the read at once instead of at the next fetch. After a failed step it reports that same
    // error again, so fail still finds its message.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(m_db, m_sql);
    m_lastValues = result.values.size();
    m_lastText = result.text.size();
    return result;
}

Statement statementOf(sqlite3 *db, const Query &query)
{
    Statement statement{query.SQL.Text(), {}};
    sqlite3_stmt *stmt = prepared(db, statement.sql);
    // A dataset keeps the value each placeholder ran with, also one its master gave.
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
        // The + 1 skips the placeholder's prefix character: ":key" is looked up as "key". A name
        // the dataset lacks is bound as null.
        const Param *param = query.Parameters.Find(QString::fromUtf8(sqlite3_bind_parameter_name(stmt, i) + 1));
        statement.binds.push_back(param ? param->Value : QVariant());
    }
    sqlite3_finalize(stmt);
    return statement;
}

QByteArray scriptOf(sqlite3 *db, const std::vector<Statement> &statements)
{
    QByteArray script;
    for (const Statement &statement : statements) {
        sqlite3_stmt *stmt = prepared(db, statement.sql);
        bind(stmt, statement.binds);
        char *expanded = sqlite3_expanded_sql(stmt);
        // The semicolon lets a reader prepare the script statement by statement, each starting
        // where the last ended.
        script += QByteArray(expanded) + ";\n";
        sqlite3_free(expanded);
        sqlite3_finalize(stmt);
    }
    return script;
}
