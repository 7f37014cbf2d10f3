// The yardstick of a whole start: a process that opens the catalogue with
// SQLite alone, as the program's connection is opened, and reads what the
// program's first show reads, every value copied. Says when it is done, on a
// line of its standard output, and ends.
//
//   filmcat_barestart CATALOGUE SCRIPT
//
// SCRIPT: the first show's statements with their values written in (bench.cpp).
#include "bench/RawEngine.h"
#include "tools/ToolLine.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char *argv[])
{
    const ToolLine line = ReadToolLine(
        argc, argv, {.name = "filmcat_barestart", .arguments = "CATALOGUE SCRIPT", .fewest = 2, .most = 2});
    if (line.endWith >= 0)
        return line.endWith;
    std::ifstream file(line.names[1], std::ios::binary);
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    sqlite3 *db = nullptr;
    int rc = openAsProgram(line.names[0], false, &db);
    for (const char *sql = script.c_str(); rc == SQLITE_OK && *sql;) {
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &stmt, &sql);
        if (rc != SQLITE_OK || !stmt)
            break;
        RawRows rows;
        rc = copyRows(stmt, rows);
        sqlite3_finalize(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return 1;
    }
    std::puts("read");
    std::fflush(stdout);
    sqlite3_close_v2(db);
    return 0;
}
