// The same reads done by SQLite's C API alone, as the yardstick of the
// benchmarks: prepare, bind, step, and copy every column of every row.
#pragma once

#include <QString>
#include <QVariant>

#include <cstddef>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class Query;

class RawDb {
public:
    // With the catalogue's text rules, or SQLite's built-in NOCASE and like().
    enum class Rules { Catalogue, BuiltIn };
    // Serialized locks a mutex on every call, as SQLite does unless told;
    // Unlocked is how Qt's driver opens, the fair yardstick beside the program.
    enum class Locking { Serialized, Unlocked };
    RawDb(const QString &path, Rules rules, Locking locking = Locking::Serialized);
    ~RawDb();
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// What a read copied: every value, as the program keeps it.
struct RawRows {
    struct Value {
        int type;
        unsigned size; // bytes of a text
        union {
            long long integer;
            double real;
            std::size_t offset; // into text
        };
    };
    std::vector<Value> values;
    std::string text;
    int rows = 0;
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
