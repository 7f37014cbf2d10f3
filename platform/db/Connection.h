// The connection to the catalogue: a file, or a database server's (Server),
// where the statements run in its place. Opening never harms a file that is not
// a catalogue or is damaged: it is looked at read-only first, to the last
// page, and refused with a message that says what is wrong; a missing file
// becomes a new, empty catalogue. Nothing is written to a file that was not
// looked at, that is found damaged, or that another file has replaced.
#pragma once

#include "platform/db/Changes.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Files.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;
class Query;
class Server;

// Raised when the file cannot serve as the catalogue; its reason is for the user.
class CatalogueError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
    // The reason for the user beside what the engine said, for the log.
    CatalogueError(const QString &reason, const QString &message, const QString &statement, int code)
        : DatabaseError(reason, message, statement, code)
    {
    }
    // The file is a catalogue whose content is damaged (not another kind of
    // file): a copy may take its place.
    bool damaged() const;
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
    // existing one must have. Not connected yet: the file's copy can be looked
    // at and restored without opening the file.
    Connection(QString fileName, QString schemaSql);
    // A catalogue a database server keeps: the statements run there. There is
    // no file then to copy, check or find damaged.
    explicit Connection(std::unique_ptr<Server> server);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects if not connected yet, once the file's header, tables and
    // columns passed Inspect()'s look; throws CatalogueError. The engine's
    // check of every page (a second for a million films) runs meanwhile on a
    // thread of its own: until it has found the file whole nothing is
    // written, not even the switch to the log beside the file. Then the new
    // files that killed runs left beside it are removed.
    void Open();
    // Waits for the check of every page that Open() began; throws its
    // CatalogueError when the file is damaged or could not be looked at, and
    // from then on refuses every write with it. Every write waits for it.
    // Not awaited, its verdict comes through the event loop: a damaged file
    // is then told to the damage handler, as damage a statement met.
    void awaitCheck();
    void Close();
    bool Connected() const { return m_db != nullptr || m_server != nullptr; }
    // The server the catalogue is on; null for a catalogue file.
    Server *server() const { return m_server.get(); }
    // True when the file or its folder may not be written: browsing works,
    // every write is refused before anything is touched.
    bool ReadOnly() const { return m_readOnly; }
    // Why a read-only catalogue takes no changes, for the user.
    QString readOnlyMessage() const;
    QString fileName() const { return m_fileName; }
    // The key the last INSERT on this connection gave its row.
    qint64 lastInsertKey() const;
    // The engine's handle for the layer's statements. Asking for it also
    // notices damage the engine met in the statement just run (every failure
    // is read through it), whoever then catches the failure.
    sqlite3 *handle() const;

    // Runs statements that return no rows (PRAGMAs, scripts) on the file;
    // throws DatabaseError.
    void exec(const QString &sql);
    // A transaction of the statements that follow, which takes the write lock
    // at once; Transaction is the scoped form.
    void begin();
    void commit();
    void rollback() noexcept;
    // Brings a file of an earlier version of the schema to its last, once: the
    // steps it has not had, in one write transaction (after the copy that a
    // run's first write makes). A file that may not be written, or that cannot
    // be written just now, stays as it is and is used as it is: the reason is
    // returned, empty when the file is up to date. Damage found on the way
    // is thrown as CatalogueError. A server's catalogue is brought up to date
    // when it is opened.
    QString Upgrade();
    // Whether the catalogue's table has the column (one that a later version
    // of the schema added may be missing from a catalogue not brought up to date).
    bool HasColumn(const QString &table, const QString &column) const;
    // What other programs have committed to the catalogue since the last
    // call: that the file's data version moved, or the rows the server told of.
    Changes ChangedElsewhere();
    // A statement is running or waiting for its answer (a timer's work, run
    // while a wait shows its progress, must not use the connection).
    bool Busy() const;

    // Called before anything is written; throws DatabaseError with the reason
    // when nothing may be: on a read-only or damaged catalogue, and when the
    // file at its name is no longer the one opened (replaced or moved by
    // another program: this run's log must never reach another file). The
    // first time in a run, the file is first copied whole to "<file>.bak"
    // beside it (replacing the copy of an earlier run), consistent even while
    // another program writes, with the file's permissions, and only where the
    // disk keeps room for the writes themselves after it. When the copy cannot
    // be made, the backup question decides once for the run whether to go on
    // without one; without a question nothing is written.
    void beforeWrite();
    // Writes this program has begun on the catalogue so far, for whoever
    // keeps a count of what it holds.
    qint64 Writes() const { return m_writes; }
    // The catalogue was made new and empty when it was opened.
    bool MadeNew() const { return m_madeNew; }
    // The catalogue as a window's title names it: the file's name, or the
    // database on its server.
    QString Title() const;
    // The datasets still reading their rows on (Query::OpenReadingOn): every
    // write first lets them read the rest, so none runs beside a read.
    void readingOn(Query *reader) { m_readers.push_back(reader); }
    void readDone(Query *reader);
    // A handle of its own that reads the file as the connection does (its
    // text rules and sorting), for a read on another thread; null when the
    // engine cannot open one, or the file at the name is no longer the one
    // opened.
    using ReaderHandle = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;
    ReaderHandle OpenReader() const;
    // A statement on a reader handle failed with the engine's code: damage is
    // noticed as it is in the connection's own statements.
    void readerFailed(int code, const QString &engineMessage) const;

    // Held while a statement calls back mid-read (its progress may run the
    // event loop): no other statement may step on the connection meanwhile.
    class Stepping {
    public:
        explicit Stepping(Connection &connection) : m_connection(connection) { ++m_connection.m_stepping; }
        ~Stepping() { --m_connection.m_stepping; }
        Stepping(const Stepping &) = delete;
        Stepping &operator=(const Stepping &) = delete;

    private:
        Connection &m_connection;
    };
    bool stepping() const { return m_stepping > 0; }
    QString backupName() const { return m_fileName + QStringLiteral(".bak"); }

    // Asked with why the copy cannot be made: true goes on without a copy for
    // this run, false writes nothing in this run.
    using BackupQuestion = std::function<bool(const DatabaseError &why)>;
    void setBackupQuestion(BackupQuestion question) { m_backupQuestion = std::move(question); }

    // Called once, when a statement or the check of every page meets damage
    // in the file (at once when one already has); from then on every write
    // is refused and the file is closed without folding the log into it. It
    // runs inside the failing statement: it may only arrange for what is to
    // be done.
    void setDamageHandler(std::function<void()> handler);
    bool Damaged() const { return m_damaged; }
    // What is wrong with the file, as Inspect() finds it; else what the
    // statement met.
    CatalogueError damage() const;

    // The copy beside the file when it is whole and a file of its own (not a
    // link), looked at as the catalogue is: when it was made and how many
    // rows the counted table has.
    struct Backup {
        QDateTime made;
        qint64 rows = 0;
    };
    std::optional<Backup> wholeBackup(const QString &countedTable) const;
    // Where restoreBackup() may keep the file: the first of "<file>.damaged",
    // "<file>.damaged-2"... that is free, with the engine's files beside it.
    QString keptName() const;
    // Puts the copy in place of the file, not while connected. The file and
    // the engine's files beside it (its log, never to be applied to the copy)
    // are kept under keptAs with the same endings, nothing overwritten or
    // deleted; the copy, copied whole beside the file, then takes its name in
    // one step, so the name holds a whole file at every moment; a start after
    // a kill midway undoes what was done. Throws DatabaseError, with the file
    // back at its name where the copy did not take it.
    void restoreBackup(const QString &keptAs);

    // Looks at a file read-only as the catalogue is before it is opened: its
    // header, its tables and columns, and the engine's check of every page.
    // Writes nothing and, where the file alone holds its content, makes
    // nothing beside it. Throws CatalogueError saying what is wrong.
    static void Inspect(const QString &fileName, const QString &schemaSql);

    static constexpr int BusyTimeoutMs = 5000;
    // How the catalogue's connection has the engine sort; for others that
    // must read as it does.
    static void SortOnHelperThreads(sqlite3 *db);

private:
    void undoRestoreUnderWay() const;
    void stopCheck();
    void verdictArrived();
    void becomeWritable();
    void createCatalogue() const;
    void decideAccess();
    void connect();
    bool replaced() const;
    void makeBackup();
    void watchForDamage() const;
    void noticeDamage(int code, const QString &engineMessage) const;
    QString shownName() const;

    QString m_fileName;
    QString m_schemaSql;
    QString m_qtName;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<Server> m_server;
    bool m_readOnly = false;
    bool m_immutable = false;
    qint64 m_pageSize = 0;
    // The file and its log as opened.
    Files::Identity m_identity;
    std::optional<Files::Identity> m_logIdentity;

    enum class Copy { NotYet, Made, Skipped, Refused };
    Copy m_copy = Copy::NotYet;
    QString m_copyRefusal;
    BackupQuestion m_backupQuestion;

    struct PageCheck {
        QObject told; // where the verdict comes, on the connection's thread
        std::thread thread;
        std::atomic<bool> abandon = false;
        std::exception_ptr found;
    };
    std::unique_ptr<PageCheck> m_check;
    enum class Verdict { Pending, Whole, Refused };
    Verdict m_verdict = Verdict::Pending;
    CatalogueError m_refusal{QString()};
    bool m_writable = false; // the log switched on and leftovers removed, once the file was found whole
    std::vector<Query *> m_readers;
    qint64 m_dataVersion = -1; // as ChangedElsewhere last saw it
    qint64 m_writes = 0;
    mutable bool m_madeNew = false;
    int m_stepping = 0;

    std::function<void()> m_damageHandler;
    mutable bool m_damaged = false;
    mutable QString m_damageMessage;
    mutable int m_damageCode = 0;
};
