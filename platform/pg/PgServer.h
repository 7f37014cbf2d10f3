// The catalogue's statements on a PostgreSQL server: a Server over one libpq
// connection. The statements written for the file are written again the
// server's way: placeholders as $1, $2..., ORDER BY and LIKE on texts by the
// catalogue's text rules (PgTextRules), NULLs sorted as the file sorts them,
// "x IS ? COLLATE BINARY" as IS NOT DISTINCT FROM, and an INSERT returning
// its row's key. A statement is described once for the connection, from
// the tables' own columns where it reads whole rows, and independent reads
// go to the server together. A connection found lost is made again at the next
// statement, unless a transaction was open on it: then that transaction's
// statements fail until it ends, as its work went with the connection.
#pragma once

#include "platform/db/Server.h"
#include "platform/pg/PgConnection.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <deque>
#include <map>
#include <optional>

class PgServer : public Server {
public:
    // Connects; throws Pg::Error.
    explicit PgServer(const QString &url);

    QString shown() const override;
    Statement prepare(const QString &sql) override;
    Done run(const Statement &statement, const std::vector<QVariant> &values, RowStore *rows,
             const std::vector<int> &columns, const std::function<bool(int)> &goOn = {}) override;
    void readAhead(const std::vector<Read> &reads) override;
    void readWithNext(const std::vector<Read> &reads) override;
    std::unique_ptr<Server> another() const override;
    void cancel() noexcept override { m_db.cancel(); }
    qint64 lastInsertKey() const override { return m_lastKey; }
    Changes changedElsewhere() override;
    bool busy() const override { return m_db.busy(); }
    bool hasColumn(const QString &table, const QString &column) override;
    // The channel the catalogue's changes are told on.
    void setNoticeChannel(const QString &channel) { m_noticeChannel = channel; }
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

    // The connection, for the statements that set up a database.
    const Pg::Connection &connection() const { return m_db; }
    // Every column of the tables in the schema the catalogue is in, as
    // "table.column" in lower case, with its type's oid, asked of the server anew; they also
    // describe the statements that read whole rows of those tables.
    QHash<QString, unsigned> columnsPresent(); // "table.column" → the server's type

    // The statement text as the server runs it, and its placeholders' names.
    // textColumns are the names of the columns that hold text, keys each
    // table's key column, as the server keeps the names (lower case).
    struct Written {
        QString text;
        QStringList parameters;
    };
    static Written Write(const QString &sql, const QSet<QString> &textColumns, const QHash<QString, QString> &keys);

private:
    struct TableColumn {
        QString name;
        unsigned type = 0;
        bool text = false;
        bool key = false;
    };
    struct Table {
        QString name;
        std::map<int, TableColumn> columns; // by the column's number
    };
    // A statement written once for this connection, and the columns the
    // server is to answer it with.
    struct Known {
        Statement statement;
        std::vector<Pg::Column> described;
    };
    struct Ahead {
        QString text;
        std::vector<QVariant> values;
        std::vector<int> columns;
        RowStore rows;
        qint64 changed = 0; // of a write sent ahead
        std::chrono::steady_clock::time_point read;
        const Statement *statement = nullptr; // a read's, while it is sent
    };
    static constexpr std::chrono::seconds AheadLife{1};
    std::optional<Ahead> takeAhead(const Statement &statement, const std::vector<QVariant> &values,
                                   const std::vector<int> &columns);
    std::vector<Pg::Connection::Call> aheadCalls(const std::vector<Read> &reads, std::deque<Ahead> &ahead);
    void keepAhead(std::deque<Ahead> &ahead, const std::vector<Pg::Result> &results, size_t after);
    void usable();
    void learnTables();
    std::optional<std::vector<Pg::Column>> fromTables(const QString &sql) const;
    ResultColumn resultColumn(const Pg::Column &described) const;
    std::function<bool(const Pg::Result &)> into(const Statement &statement, RowStore &rows,
                                                 const std::vector<int> &columns, const std::function<bool(int)> &goOn);
    void check(const Statement &statement, const Pg::Result &ended);
    std::vector<Pg::Connection::Call> opened(std::vector<Pg::Connection::Call> calls);

    Pg::Connection m_db;
    bool m_inTransaction = false;
    bool m_beginToSend = false; // BEGIN goes with the transaction's first statement
    qint64 m_lastKey = 0;
    QString m_noticeChannel;
    bool m_listening = false;
    QHash<unsigned, Table> m_tables; // by the table's oid, in the schema the catalogue is in
    QHash<QString, unsigned> m_tableOids;
    QSet<QString> m_textColumns;
    QHash<QString, QString> m_keys; // table -> its key column
    QHash<QString, Known> m_known;  // by the statement as the program wrote it
    std::deque<Ahead> m_ahead;
    std::vector<Read> m_withNext; // to go with the next statement
};
