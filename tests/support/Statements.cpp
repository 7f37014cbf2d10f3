/*
 * Runs one SQL statement through SQLite's or libpq's C interface and reduces it to the same two
 * things: the first column of the rows as text, and an error message. Both versions of run() bind
 * parameters with explicit lengths and put Null where the engine returns NULL, so a test can
 * compare the results directly.
 */
#include "tests/support/Statements.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

const QString Null = u"<NULL>"_s;

Outcome run(sqlite3 *db, const QByteArray &sql, const QList<QByteArray> &parameters)
{
    Outcome outcome;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    // SQLite numbers parameters from 1; the first failed bind stops the loop and leaves its code
    // in rc.
    for (int i = 0; rc == SQLITE_OK && i < parameters.size(); ++i)
        rc = sqlite3_bind_text(stmt, i + 1, parameters[i].constData(), int(parameters[i].size()), SQLITE_TRANSIENT);
    // SQLITE_OK from preparing and binding lets the first step happen; an earlier failure skips
    // the loop and goes straight to the error text.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            outcome.rows.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0)) : Null);
        }
    }
    if (rc != SQLITE_DONE)
        outcome.error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return outcome;
}

Outcome run(pg_conn *connection, const QByteArray &sql, const QList<QByteArray> &parameters)
{
    // In the binary format a text goes by its length, so a NUL in it reaches
    // the server, which then refuses it as SQLite would not.
    std::vector<const char *> values;
    std::vector<int> lengths;
    const std::vector<int> formats(std::size_t(parameters.size()), 1);
    for (const QByteArray &parameter : parameters) {
        values.push_back(parameter.constData());
        lengths.push_back(int(parameter.size()));
    }
    // PQexecParams may return null; the calls below accept that, and the status is then a fatal
    // error. Its last argument, 0, asks for results as text.
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(connection, sql.constData(), int(parameters.size()), nullptr, values.data(), lengths.data(),
                     formats.data(), 0),
        &PQclear);
    Outcome outcome;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const char *primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        // The primary field comes without the severity prefix; PQerrorMessage serves when the
        // result has no such field, and its trailing newline is trimmed.
        outcome.error = QString::fromUtf8(primary ? primary : PQerrorMessage(connection)).trimmed();
        return outcome;
    }
    for (int row = 0; row < PQntuples(result.get()); ++row)
        outcome.rows.append(PQgetisnull(result.get(), row, 0) ? Null
                                                              : QString::fromUtf8(PQgetvalue(result.get(), row, 0),
                                                                                  PQgetlength(result.get(), row, 0)));
    return outcome;
}

QStringList names(std::initializer_list<const char *> titles)
{
    QStringList list;
    for (const char *title : titles)
        list.append(QString::fromUtf8(title));
    return list;
}
