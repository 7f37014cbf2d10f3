// The same reads done by SQLite's C API alone, as the yardstick of the
// benchmarks: prepare, bind, step, and copy every column of every row.
#pragma once

#include "bench/RawEngine.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class Query;

class RawDb {
public:
    // With the catalogue's text rules, or SQLite's built-in NOCASE and like();
    // otherwise opened as the program's connection is (openAsProgram).
    enum class Rules { Catalogue, BuiltIn };
    RawDb(const QString &path, Rules rules);
    ~RawDb();
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// A statement prepared once and run again with new values, as a program
// that knows its queries would keep it.
class RawQuery {
public:
    RawQuery(sqlite3 *db, const QString &sql);
    ~RawQuery();
    RawQuery(const RawQuery &) = delete;
    RawQuery &operator=(const RawQuery &) = delete;
    // Runs it with the values bound in order; throws std::runtime_error.
    RawRows fetch(const std::vector<QVariant> &binds = {});
    int columns() const;
    // The place of the result column of that name; throws std::runtime_error.
    std::size_t column(const QString &name) const;

private:
    sqlite3 *m_db;
    QString m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    std::size_t m_lastValues = 0, m_lastText = 0; // room to reserve for the next run
};

// Prepares, runs and finalizes.
RawRows fetchAll(sqlite3 *db, const QString &sql, const std::vector<QVariant> &binds = {});

// A dataset's statement as it last ran: its SQL text and the values its
// placeholders had, to be run again by fetchAll.
struct Statement {
    QString sql;
    std::vector<QVariant> binds;
};
Statement statementOf(sqlite3 *db, const Query &query);
// The statements with their values written in, as one script: for a process
// of its own that runs them.
QByteArray scriptOf(sqlite3 *db, const std::vector<Statement> &statements);
