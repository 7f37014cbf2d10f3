// A catalogue kept by a database server in place of a file: the engine a
// Connection hands its statements to. The statements are written as for the
// file (":name" and "?" placeholders, its text rules for ORDER BY and LIKE,
// "x IS ? COLLATE BINARY" for the same value); the server runs them its own
// way, with the same results. Every failure is a DatabaseError whose reason
// says in Russian why.
#pragma once

#include "platform/db/Changes.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/db/RowStore.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// A result column, and where a row's value can be written back.
struct ResultColumn {
    QString name;
    FieldType type = FieldType::String; // Integer, Float or String
    QString table;                      // the table it comes straight from, else empty
    QString origin;                     // its name there
    bool key = false;                   // the table's primary key
};

class Server {
public:
    struct Statement {
        QString text;                      // as the server runs it
        QStringList parameters;            // each placeholder's name, in order ("" for "?")
        std::vector<ResultColumn> columns; // none for a statement without rows
        bool readOnly = true;
    };
    struct Done {
        bool finished = true; // false: goOn stopped it, nothing changed
        qint64 changed = 0;   // rows an INSERT, UPDATE or DELETE changed
        qint64 key = 0;       // the key an INSERT gave its row
    };

    virtual ~Server() = default;

    // The catalogue as the user is shown it, with no password.
    virtual QString shown() const = 0;
    virtual Statement prepare(const QString &sql) = 0;
    // Runs the statement with values bound to its placeholders in order; its
    // rows' columns go to rows where it is given. goOn is asked every so often
    // while the server works and as the rows are taken, with the rows taken
    // so far; false stops the statement.
    virtual Done run(const Statement &statement, const std::vector<QVariant> &values, RowStore *rows,
                     const std::vector<int> &columns, const std::function<bool(int)> &goOn = {}) = 0;
    // Reads that do not wait on each other, sent to the server together; a
    // run() that follows with the same statement, values and columns takes
    // its rows from what came then, with no wait, until anything else runs.
    // A write may be among them (no columns): its run() gives what it changed.
    struct Read {
        Statement statement;
        std::vector<QVariant> values;
        std::vector<int> columns;
    };
    virtual void readAhead(const std::vector<Read> &reads) = 0;
    // Reads sent with the next statement run, in its round trip, and then
    // taken as readAhead's are.
    virtual void readWithNext(const std::vector<Read> &reads) = 0;
    // A connection of its own to the same catalogue, for a read on another
    // thread; throws DatabaseError.
    virtual std::unique_ptr<Server> another() const = 0;
    // Asks the server to stop the statement this connection runs now; may be
    // called from another thread. The statement then ends as stopped.
    virtual void cancel() noexcept = 0;
    // The key the last INSERT gave its row.
    virtual qint64 lastInsertKey() const = 0;
    // A transaction: nothing reconnects a lost connection while one is open.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // The rows other programs told of changing since the last call; the
    // first call starts listening for them.
    virtual Changes changedElsewhere() { return {}; }
    // Whether the catalogue's table on the server has the column.
    virtual bool hasColumn(const QString &table, const QString &column) = 0;
    // A statement is waiting for the server's answer.
    virtual bool busy() const { return false; }
};
