// A new catalogue file written whole in one go, as a conversion or a copy
// makes it: the catalogue's tables as the schema makes them, rows put in a
// hundred to a statement under the keys they had, the indexes built once a
// table's rows are in, and the check that the file holds every row written.
// There is no journal: a file that fails is thrown away whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace NewCatalogue {

// A column of the catalogue and what it takes.
struct Target {
    enum Type { Key, Integer, Real, Text };
    QString name;
    Type type = Integer;
    int length = 0; // Text: at most this many characters
    // 0 for a column of the schema's first version; else the later version
    // that added it, which a catalogue not yet brought up to date lacks (its
    // values are then NULL).
    int since = 0;
};

struct TargetTable {
    QString name;
    QList<Target> columns; // the key first
};

// The catalogue's tables as the schema makes them, in its order, with the
// length limits its rules set on the texts.
QList<TargetTable> CatalogueTables();

// A value as it goes into the new catalogue.
struct Bound {
    enum { Null, Integer, Real, Text } type = Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;
};

// Rows, a statement's worth: the values row after row, and each row's key.
struct Batch {
    std::vector<Bound> values;
    std::vector<qint64> keys;
};

constexpr int BatchRows = 100;

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

// The catalogue file at file (made empty before) filled in one transaction;
// shown names it in messages. What the engine refuses is thrown as
// ReasonedError saying the new catalogue could not be written.
class Writer {
public:
    Writer(const QString &file, const QString &shown);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void exec(const char *sql) const;
    [[noreturn]] void fail() const;
    sqlite3_stmt *prepare(const QByteArray &sql) const;
    sqlite3 *db() const { return m_db; }
    QString shown() const { return m_shown; }

    // Builds the indexes of a table whose rows are all in.
    void index(const QString &table) const;
    // Commits and closes the file.
    void close();

private:
    sqlite3 *m_db = nullptr;
    QString m_shown;
    QList<QByteArray> m_indexes;
};

// Rows go in a hundred to a statement: the engine's bookkeeping of the
// tables' counters then costs once a statement, not once a row.
class Inserter {
public:
    Inserter(const TargetTable &table, Writer &writer);

    // False when a key of the batch is there already: nothing of it is written.
    // A value the file cannot hold (a real that is not a number, which the
    // engine would keep as NULL) is thrown as ReasonedError naming its table,
    // key and column.
    [[nodiscard]] bool write(const Batch &batch);

    // The keys written so far.
    const std::vector<qint64> &keys() const { return m_keys; }

private:
    sqlite3_stmt *prepare(int rows) const;

    const TargetTable &m_table;
    Writer &m_writer;
    Statement m_full;
    std::vector<qint64> m_keys;
};

// Why the new file at file could not be made, from the errno of Files::NewFile's failure.
QString FailedToMake(const QString &file, int error);

// The new catalogue holds every row written, under its key; throws
// ReasonedError when it does not.
void Check(const Writer &writer, const TargetTable &table, std::vector<qint64> keys);

} // namespace NewCatalogue
