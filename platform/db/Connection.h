// The connection to the catalogue file. Opening never harms a file that is not
// a catalogue: it is looked at read-only first and refused with a message that
// says what is wrong; a missing file becomes a new, empty catalogue.
#pragma once

#include "platform/db/DatabaseError.h"

#include <QString>
#include <QStringList>

struct sqlite3;

// Raised when the file cannot serve as the catalogue; the text is for the user.
class CatalogueError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class Connection;

// Statements between its start and commit() stand or fall together: a
// failure before commit() rolls back whatever of them had run.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Connection &m_connection;
    bool m_open = true;
};

class Connection {
public:
    // schemaSql creates a new catalogue and tells which tables and columns an
    // existing one must have.
    Connection(QString fileName, QString schemaSql);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects if not connected yet; throws CatalogueError.
    void Open();
    void Close();
    bool Connected() const { return m_db != nullptr; }
    // True when the file or its folder may not be written: browsing works,
    // every write is refused before anything is touched.
    bool ReadOnly() const { return m_readOnly; }
    // Why a read-only catalogue takes no changes, for the user.
    QString readOnlyMessage() const;
    QString fileName() const { return m_fileName; }
    // The key the last INSERT on this connection gave its row.
    qint64 lastInsertKey() const;
    sqlite3 *handle() const { return m_db; }

    // Runs statements that return no rows (PRAGMAs, scripts); throws DatabaseError.
    void exec(const QString &sql);

    // Called before anything is written: the first time in a run, the file is
    // first copied whole to "<file>.bak" beside it (replacing the copy of an
    // earlier run), consistent even while another program writes. Throws
    // DatabaseError when the copy cannot be made, so nothing is written then,
    // and on a read-only catalogue.
    void beforeWrite();
    QString backupName() const { return m_fileName + QStringLiteral(".bak"); }

    static constexpr int BusyTimeoutMs = 5000;

private:
    void checkFile() const;
    void createCatalogue() const;
    void decideAccess();
    QString openName() const;
    void checkSchema() const;
    void connect();
    QString shownName() const;

    QString m_fileName;
    QString m_schemaSql;
    QString m_qtName;
    sqlite3 *m_db = nullptr;
    bool m_readOnly = false;
    bool m_immutable = false;
    bool m_backedUp = false;
};
