#include "bench/RawSqlite.h"

#include "platform/db/Query.h"
#include "platform/db/TextRules.h"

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

} // namespace

RawDb::RawDb(const QString &path, Rules rules, Locking locking)
{
    const int flags = SQLITE_OPEN_READONLY | (locking == Locking::Unlocked ? SQLITE_OPEN_NOMUTEX : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK
        || (rules == Rules::Catalogue && TextRules::install(m_db) != SQLITE_OK)) {
        const std::string why = sqlite3_errmsg(m_db);
        sqlite3_close_v2(m_db);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + why);
    }
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

RawQuery::RawQuery(sqlite3 *db, const QString &sql) : m_db(db), m_sql(sql), m_stmt(prepared(db, sql)) {}

RawQuery::~RawQuery()
{
    sqlite3_finalize(m_stmt);
}

RawRows fetchAll(sqlite3 *db, const QString &sql, const std::vector<QVariant> &binds)
{
    return RawQuery(db, sql).fetch(binds);
}

RawRows RawQuery::fetch(const std::vector<QVariant> &binds)
{
    sqlite3_stmt *stmt = m_stmt;
    sqlite3_reset(stmt);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const QVariant &value = binds[i];
        const int at = int(i) + 1;
        if (value.isNull())
            sqlite3_bind_null(stmt, at);
        else if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(stmt, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double)
            sqlite3_bind_double(stmt, at, value.toDouble());
        else
            sqlite3_bind_int64(stmt, at, value.toLongLong());
    }
    RawRows result;
    result.values.reserve(m_lastValues);
    result.text.reserve(m_lastText);
    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            RawRows::Value &value = result.values.emplace_back();
            value.type = sqlite3_column_type(stmt, c);
            switch (value.type) {
            case SQLITE_INTEGER:
                value.integer = sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                value.real = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_NULL:
                break;
            default: {
                const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                value.size = unsigned(sqlite3_column_bytes(stmt, c));
                value.offset = result.text.size();
                result.text.append(bytes, value.size);
            }
            }
        }
        ++result.rows;
    }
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
        const Param *param = query.Parameters.Find(QString::fromUtf8(sqlite3_bind_parameter_name(stmt, i) + 1));
        statement.binds.push_back(param ? param->Value : QVariant());
    }
    sqlite3_finalize(stmt);
    return statement;
}
