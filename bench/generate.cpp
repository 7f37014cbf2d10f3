// filmcat_generate FILE [FILMS] [SEED]: writes a large invented catalogue for
// measuring the program, then prints what it holds.
#include "bench/Generator.h"
#include "tools/ToolLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <exception>

namespace {

// Counted back from the file, so the numbers shown are what was written.
// Opened for writing though it only reads: a read-only connection could not
// remove the log files it makes beside the catalogue.
bool printCounts(const QString &path)
{
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty catalogue.
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const char *const queries[][2] = {
        {"films", "SELECT count(*) FROM Film"},
        {"boxes", "SELECT count(*) FROM Box"},
        {"actors", "SELECT count(*) FROM Actor"},
        {"categories", "SELECT count(*) FROM Category"},
        {"people", "SELECT count(*) FROM Lica"},
        {"actor links", "SELECT count(*) FROM ListAct"},
        {"category links", "SELECT count(*) FROM ListCat"},
        {"lendings", "SELECT count(*) FROM Dvij"},
        {"open lendings", "SELECT count(*) FROM Dvij WHERE Vozvr IS NULL"},
    };
    for (const auto &[label, sql] : queries) {
        sqlite3_stmt *statement = nullptr;
        // Once the open or a query has failed, ok short-circuits the rest: no later call replaces
        // the connection's error message, and statement stays null, which sqlite3_finalize accepts
        // as a no-op.
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
             && sqlite3_step(statement) == SQLITE_ROW;
        if (ok)
            std::printf("%-15s %lld\n", label, sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    // A failed open usually still yields a handle holding the reason; db is null only when SQLite
    // could not allocate one.
    if (!ok)
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(path), db ? sqlite3_errmsg(db) : "out of memory");
    // Closed after the message is printed, since sqlite3_errmsg's text belongs to the connection,
    // and after every statement is finalized, or the close would be refused.
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    const ToolUsage usage{.name = "filmcat_generate",
                          .arguments = "FILE [FILMS] [SEED]",
                          .details = "  FILMS 0..100000000, default 100000; SEED 0..4294967295, default 1\n",
                          .fewest = 1,
                          .most = 3};
    const ToolLine line = ReadToolLine(argc, argv, usage);
    // A negative endWith means carry on; otherwise it is the exit code.
    if (line.endWith >= 0)
        return line.endWith;
    long long films = 100000;
    long long seed = 1;
    // An omitted argument keeps its default. The upper bounds also keep the casts below lossless:
    // 100000000 fits an int, and 0xFFFFFFFF is the largest quint32.
    if ((line.names.size() > 1 && !ToolNumber(line.names[1], 0, 100000000, films))
        || (line.names.size() > 2 && !ToolNumber(line.names[2], 0, 0xFFFFFFFFLL, seed)))
        return WrongToolLine(usage, "FILMS and SEED are whole numbers in their ranges");
    const QString path = QString::fromLocal8Bit(line.names[0]);
    QElapsedTimer timer;
    timer.start();
    try {
        GenerateCatalogue(path, int(films), quint32(seed));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "filmcat_generate: %s\n", error.what());
        return 1;
    }
    // Read before the counting, so only the generation is timed; 1234 ms prints as 1.23 s.
    const qint64 elapsed = timer.elapsed();
    std::printf("%s written in %.2f s\n", qPrintable(path), elapsed / 1000.0);
    // A catalogue that was written but cannot be counted still ends with 1.
    return printCounts(path) ? 0 : 1;
}
