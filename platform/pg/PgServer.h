// The catalogue's statements on a PostgreSQL server: a Server over one libpq
// connection. The statements written for the file are written again the
// server's way: placeholders as $1, $2..., ORDER BY and LIKE on texts by the
// catalogue's text rules (PgTextRules), NULLs sorted as the file sorts them,
// "x IS ? COLLATE BINARY" as IS NOT DISTINCT FROM, and an INSERT returning
// its row's key. A connection found lost is made again at the next
// statement, unless a transaction was open on it: then that transaction's
// statements fail until it ends, as its work went with the connection.
#pragma once

#include "platform/db/Server.h"
#include "platform/pg/PgConnection.h"

#include <QHash>
#include <QSet>

class PgServer : public Server {
public:
    // Connects; throws Pg::Error.
    explicit PgServer(const QString &url);

    QString shown() const override;
    Statement prepare(const QString &sql) override;
    Done run(const Statement &statement, const std::vector<QVariant> &values, RowStore *rows,
             const std::vector<int> &columns, const std::function<bool(int)> &goOn = {}) override;
    std::unique_ptr<Server> another() const override;
    void cancel() noexcept override { m_db.cancel(); }
    qint64 lastInsertKey() const override { return m_lastKey; }
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

    // The connection, for the statements that set up a database.
    const Pg::Connection &connection() const { return m_db; }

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
        bool text = false;
        bool key = false;
    };
    struct Table {
        QString name;
        QHash<int, TableColumn> columns; // by the column's number
    };
    void usable();
    void learnTables();

    Pg::Connection m_db;
    bool m_inTransaction = false;
    qint64 m_lastKey = 0;
    QHash<unsigned, Table> m_tables; // by the table's oid, in the schema the catalogue is in
    QSet<QString> m_textColumns;
    QHash<QString, QString> m_keys; // table -> its key column
};
