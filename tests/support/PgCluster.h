// A PostgreSQL server of a test's own: a new cluster in a temporary folder,
// reachable only through a Unix socket in that folder, with one database for
// the test; stopped and removed with the object, also when a test failed.
//
// initdb and the server refuse to run as root, so when the tests run as root
// the folder is handed to the unprivileged system account "nobody" and the
// server's programs run under it through setpriv; the test process, as root,
// still reaches the socket and the files. Otherwise all runs as the caller.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <memory>

struct PgFinish {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};
using PgConnection = std::unique_ptr<PGconn, PgFinish>;

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // False where the server's programs are missing: the tests skip with failure().
    bool installed() const { return !m_bin.isEmpty(); }
    // Empty once the server runs and the database is there; else why not.
    QString failure() const { return m_failure; }

    QString folder() const { return m_dir.path(); }
    QString superuser() const;
    QString database() const;
    // host=<folder> port=<n> dbname=<database> user=<superuser>
    QByteArray connectionString() const;
    // A connection to the test's database; check PQstatus.
    PgConnection connect() const;
    // The test's database as the program is given it: postgresql://...
    QString url() const { return urlOf(database()); }
    QString urlOf(const QString &database) const;
    // A new empty database of that name (UTF-8, C.UTF-8); its address, empty
    // with failure() set when it was not made.
    QString newDatabase(const QString &name);
    // Stops the server at once, as a crash or a power cut would, and starts
    // it again; false with failure() set when it did not.
    bool stop();
    bool resume();
    // Gives a folder to the account the server runs under (for a tablespace there).
    bool handOver(const QString &folder) const;

private:
    bool start();
    bool startServer();
    void watchOverServer();
    QByteArray connectionTo(const QString &name) const;
    // Runs one of the server's programs as the server's user; false with
    // m_failure set when it does not end well.
    bool runTool(const QString &tool, const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_failure;
    int m_port = 0;
    bool m_running = false;
    // The account the server runs under when the tests run as root.
    unsigned m_uid = 0, m_gid = 0;
    // The process that stops the server should this one end without doing it.
    int m_watcher = -1;
    int m_watcherPipe = -1;
};
