// A connection to a PostgreSQL server over libpq: statements with bound
// parameters, their rows, and a scoped transaction. The connection is named
// by a URL ("postgresql://user@host/dbname") or a libpq connection string;
// a password comes from ~/.pgpass or the server's own ways of knowing the
// user, never from the program. Every failure is a Pg::Error whose reason
// says in Russian why, the server's own words kept for the log.
#pragma once

#include "platform/db/AnswerWait.h"
#include "platform/db/DatabaseError.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace Pg {

class Error : public DatabaseError {
public:
    Error(const QString &reason, const QString &serverMessage, const QString &statement = {})
        : DatabaseError(reason, serverMessage.isEmpty() ? reason : serverMessage, statement, 0)
    {
    }
};

// A result column: its name, the server's type, and the table column it
// comes straight from (else table 0).
struct Column {
    QByteArray name;
    unsigned type = 0;
    unsigned table = 0;
    int tableColumn = 0;
    bool operator==(const Column &) const = default;
};

// A statement's rows, each value as the server writes it in text.
class Result {
public:
    std::vector<Column> described() const;
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;
    qint64 integer(int row, int column) const { return value(row, column).toLongLong(); }
    // The value's bytes where the result holds them, without a copy.
    const char *data(int row, int column) const;
    int length(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE changed.
    qint64 changed() const;

private:
    friend class Connection;
    explicit Result(pg_result *result);
    std::shared_ptr<pg_result> m_result;
};

class Connection {
public:
    // Connects; throws Error when the server cannot be reached, refuses the
    // user or has no such database.
    explicit Connection(const QString &url);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The database as the user is shown it, with no password: «films» на сервере «host».
    static QString Shown(const QString &url);
    QString shown() const { return m_shown; }
    QString url() const { return m_url; }

    // Runs one statement; a parameter is bound as text ($1, $2...), a null
    // QVariant as NULL. Throws Error.
    Result exec(const QString &sql, const QList<QVariant> &parameters = {}) const;

    // One of several statements sent together. Where rows is given, the rows
    // are handed to it one at a time as they arrive (each a Result of one
    // row), so that no result is ever held whole; false from it stops the
    // statement. Otherwise the result comes back whole.
    struct Call {
        QString sql;
        QList<QVariant> parameters;
        std::function<bool(const Result &row)> rows;
    };
    // Sends the statements at once and waits for them all: one round trip
    // to the server however many there are, asking goOn every few hundredths
    // of a second while the server works (false cancels the work). They
    // stand or fall together, as one transaction where none is open; the
    // first failure is thrown once all have answered. The results in order
    // (of a statement whose rows were handed on, its end); none when goOn or
    // a row handler stopped the work.
    std::optional<std::vector<Result>> run(const std::vector<Call> &calls,
                                           const std::function<bool()> &goOn = {}) const;

    // COPY ... FROM STDIN: next gives the data to send, piece after piece,
    // and false once there is no more. Throws Error.
    qint64 copyIn(const QString &sql, const std::function<bool(QByteArray &piece)> &next) const;
    // COPY ... TO STDOUT: each row's line handed on as it arrives. Throws Error.
    void copyOut(const QString &sql, const std::function<void(const char *line, int size)> &row) const;

    // A statement's placeholders and result columns, without running it.
    struct Description {
        int parameters = 0;
        std::vector<Column> columns;
    };
    Description describe(const QString &sql) const;

    // Asks the server to stop the statement running now, without waiting
    // for it; may be called from another thread while the statement runs.
    void cancel() const noexcept;

    // A server that says nothing for this long while a statement waits for
    // its answer is given up: the statement fails and the connection is
    // closed. A connection's start is given ConnectLimitMs. Tests lower them.
    static int AnswerLimitMs;
    static int ConnectLimitMs;
    // A statement is being waited for: nothing else may use the connection
    // (a timer's work, run while the wait shows its progress).
    bool busy() const { return m_busy > 0; }

    // True once the connection is gone (server restarted, network down).
    bool lost() const;
    // Listens on the channel from now on, again after a reconnection too.
    void listen(const QString &channel);
    // What other sessions have notified the channel since the last call;
    // asks nothing of the server, looks only at what has come.
    std::vector<QByteArray> noticesFromOthers() const;
    // Connects again as at the start; throws Error.
    void reconnect();

private:
    void connect();
    bool connectWith(const QByteArray &timeZone);
    [[noreturn]] void fail(const QString &sql, pg_result *result) const;

    // One statement's wait for the server.
    struct Hearing {
        explicit Hearing(std::function<bool()> asked = {}) : goOn(std::move(asked)) {}
        std::function<bool()> goOn;
        bool cancelled = false;
        bool shownStopped = false; // by the user, in the wait shown where no goOn was given
        QElapsedTimer silent, asked;
        std::optional<AnswerWait> shown;
    };
    // Once asked to stop, a server is given this long to say so.
    static constexpr int CancelGraceMs = 2000;
    bool hear(Hearing &hearing) const;
    void awaitInput(Hearing &hearing) const;
    void abandon(const QString &why) const;
    void startCopy(const QString &sql, int expected, Hearing &hearing) const;
    std::optional<Result> finish(Hearing &hearing, std::optional<Result> *ended = nullptr) const;
    struct Busy {
        explicit Busy(const Connection &connection) : m_connection(connection) { ++m_connection.m_busy; }
        ~Busy() { --m_connection.m_busy; }
        const Connection &m_connection;
    };

    struct Finish {
        void operator()(pg_conn *connection) const;
    };
    QString m_url;
    std::unique_ptr<pg_conn, Finish> m_connection;
    std::shared_ptr<pg_cancel> m_cancel; // made with the connection, for another thread
    QString m_shown;
    mutable bool m_lost = false;
    mutable QString m_givenUp; // why the program closed it: the server's silence
    mutable int m_busy = 0;
    QString m_channel; // listened on
};

// Rolled back unless committed, however the scope ends.
class Transaction {
public:
    // begin: the statement that opens it, such as "BEGIN ISOLATION LEVEL REPEATABLE READ".
    explicit Transaction(const Connection &connection, const QString &begin = QStringLiteral("BEGIN"));
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    const Connection &m_connection;
    bool m_open = true;
};

} // namespace Pg
