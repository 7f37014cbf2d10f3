/*
 * Opens an SQLite connection set up like the program's and drains prepared statements into flat
 * storage. Both functions report through SQLite result codes and leave closing the connection and
 * resetting the statement to the caller. Values lie row after row, so with 6 columns the cell in
 * row 2, column 3 (from 0) is values[2 * 6 + 3].
 */
#include "bench/RawEngine.h"

#include "platform/db/Connection.h"
#include "platform/db/TextRules.h"

#include <sqlite3.h>

int openAsProgram(const char *path, bool builtInRules, sqlite3 **db)
{
    // What QSQLiteDriver::open passes for a writable file.
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path, db, flags, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_busy_timeout(*db, Connection::BusyTimeoutMs);
    sqlite3_extended_result_codes(*db, 1);
    if (!builtInRules && (rc = TextRules::install(*db)) != SQLITE_OK)
        return rc;
    Connection::SortOnHelperThreads(*db);
    return sqlite3_exec(*db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

int copyRows(sqlite3_stmt *stmt, RawRows &into)
{
    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            RawRows::Value &value = into.values.emplace_back();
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
                // Asked for after sqlite3_column_text, which may convert the value and so change
                // its byte count.
                value.size = unsigned(sqlite3_column_bytes(stmt, c));
                // An offset rather than a pointer, because the buffer may move as it grows.
                value.offset = into.text.size();
                into.text.append(bytes, value.size);
            }
            }
        }
        ++into.rows;
    }
    return rc;
}
