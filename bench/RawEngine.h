// The yardstick's connection and row copy, in SQLite's C API alone: shared by
// the benchmarks and by the bare start-up process, which loads no Qt but the
// core the text rules need.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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

// Opens the file as the program's connection is opened (platform/db/Connection.cpp
// over Qt's QSQLITE driver): the driver's flags, so no mutex; its busy timeout
// and extended result codes; with the catalogue's text rules unless builtInRules;
// the WAL journal. Returns an SQLite result code; *db is to be closed even on failure.
int openAsProgram(const char *path, bool builtInRules, sqlite3 **db);

// Steps the statement to its end, appending every column of every row; the
// result code of the last step (SQLITE_DONE when all went well).
int copyRows(sqlite3_stmt *stmt, RawRows &into);
