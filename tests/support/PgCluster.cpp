#include "tests/support/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Account = u"filmcat"_s;
const QString Versions = u"/usr/lib/postgresql"_s;

// The newest installed server's programs; empty where there is none.
QString serverPrograms()
{
    QStringList versions = QDir(Versions).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString &version : versions) {
        const QString bin = Versions + u'/' + version + u"/bin"_s;
        if (QFileInfo(bin + u"/initdb"_s).isExecutable() && QFileInfo(bin + u"/pg_ctl"_s).isExecutable())
            return bin;
    }
    return {};
}

// The socket is in the server's own folder, so no other server can take it;
// the number still keys the server's shared memory, where servers of tests
// running side by side had better not meet. One the kernel just found free
// for TCP is as good as any.
int freePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&address), size) == 0
        && getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        close(probe);
    return port != 0 ? port : 20000 + int(getpid() % 30000);
}

// A value of a libpq connection string.
QString quoted(const QString &value)
{
    return u'\'' + QString(value).replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s) + u'\'';
}

} // namespace

PgCluster::PgCluster()
{
    m_bin = serverPrograms();
    if (m_bin.isEmpty())
        m_failure = u"PostgreSQL is not installed: no initdb and pg_ctl in "_s + Versions + u"/*/bin"_s;
    else if (!start() && m_failure.isEmpty())
        m_failure = u"the server did not start"_s;
}

PgCluster::~PgCluster()
{
    if (m_running)
        runTool(u"pg_ctl"_s, {u"stop"_s, u"-D"_s, folder() + u"/data"_s, u"-m"_s, u"immediate"_s, u"-w"_s, u"-s"_s});
    if (m_watcher > 0) {
        ::kill(m_watcher, SIGKILL);
        ::waitpid(m_watcher, nullptr, 0);
        ::close(m_watcherPipe);
    }
}

// A child that waits for this process to end, however it ends (a crash, a
// kill, a test's time running out), and then stops the server and removes its
// folder, so that no server outlives its test. It learns of the end when the
// pipe's other end, which only this process holds, closes. It leaves the
// process group and ignores the signals sent to one: ctest's time limit and
// `timeout` signal the whole group, which would take the watcher along.
void PgCluster::watchOverServer()
{
    QStringList stop{m_bin + u"/pg_ctl"_s, u"stop"_s, u"-D"_s, folder() + u"/data"_s, u"-m"_s, u"immediate"_s, u"-s"_s};
    if (m_uid != 0)
        stop = QStringList{u"/usr/bin/setpriv"_s, u"--reuid="_s + QString::number(m_uid),
                           u"--regid="_s + QString::number(m_gid), u"--clear-groups"_s, u"--"_s}
               + stop;
    const QStringList command = QStringList{u"/bin/sh"_s, u"-c"_s, u"\"$@\"; rm -rf -- \"$0\""_s, folder()} + stop;
    std::vector<QByteArray> texts;
    for (const QString &part : command)
        texts.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) { // only calls safe after a fork from here on
        ::setsid();
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
            ::signal(signal, SIG_IGN);
        ::close(ends[1]);
        char byte;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {}
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    if (child < 0) {
        ::close(ends[1]);
        return;
    }
    m_watcher = child;
    m_watcherPipe = ends[1];
}

QString PgCluster::superuser() const
{
    return Account;
}

QString PgCluster::database() const
{
    return Account;
}

QByteArray PgCluster::connectionString() const
{
    return connectionTo(database());
}

QByteArray PgCluster::connectionTo(const QString &name) const
{
    return (u"host="_s + quoted(folder()) + u" port="_s + QString::number(m_port) + u" dbname="_s + name + u" user="_s
            + superuser())
        .toUtf8();
}

PgConnection PgCluster::connect() const
{
    return PgConnection(PQconnectdb(connectionString().constData()));
}

QString PgCluster::urlOf(const QString &name) const
{
    return u"postgresql://"_s + superuser() + u"@/"_s + name + u"?host="_s + folder() + u"&port="_s
           + QString::number(m_port);
}

QString PgCluster::newDatabase(const QString &name)
{
    const PgConnection admin(PQconnectdb(connectionTo(u"postgres"_s).constData()));
    const QByteArray create =
        "CREATE DATABASE " + name.toUtf8() + " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8'";
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), create.constData()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        m_failure = u"the database was not created: "_s + QString::fromUtf8(PQerrorMessage(admin.get())).trimmed();
        return {};
    }
    return urlOf(name);
}

bool PgCluster::stop()
{
    m_running =
        !runTool(u"pg_ctl"_s, {u"stop"_s, u"-D"_s, folder() + u"/data"_s, u"-m"_s, u"immediate"_s, u"-w"_s, u"-s"_s});
    return !m_running;
}

bool PgCluster::handOver(const QString &folder) const
{
    return m_uid == 0 || chown(QFile::encodeName(folder).constData(), m_uid, m_gid) == 0;
}

bool PgCluster::resume()
{
    return startServer();
}

bool PgCluster::start()
{
    if (!m_dir.isValid()) {
        m_failure = u"no temporary folder: "_s + m_dir.errorString();
        return false;
    }
    if (geteuid() == 0) {
        // The server's data must be its user's alone (mode 0700), and the
        // folder above it reachable by that user: the folder becomes its.
        const passwd *account = getpwnam("nobody");
        if (!account) {
            m_failure = u"no unprivileged account \"nobody\" to run the server as"_s;
            return false;
        }
        m_uid = account->pw_uid;
        m_gid = account->pw_gid;
        if (chown(QFile::encodeName(folder()).constData(), m_uid, m_gid) != 0) {
            m_failure = u"the folder cannot be given to \"nobody\": "_s + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    const QString data = folder() + u"/data"_s;
    if (!runTool(u"initdb"_s, {u"-D"_s, data, u"-U"_s, superuser(), u"-E"_s, u"UTF8"_s, u"--locale=C.UTF-8"_s, u"-A"_s,
                               u"trust"_s, u"--no-sync"_s}))
        return false;

    // A socket only, and no waiting for the disk: the data goes with the test.
    m_port = freePort();
    QFile config(data + u"/postgresql.conf"_s);
    if (!config.open(QIODevice::Append)
        || config.write((u"listen_addresses = ''\nunix_socket_directories = '"_s + folder() + u"'\nport = "_s
                         + QString::number(m_port) + u"\nfsync = off\n"_s)
                            .toUtf8())
               < 0) {
        m_failure = u"the server's settings cannot be written: "_s + config.errorString();
        return false;
    }
    config.close();

    if (!startServer())
        return false;
    watchOverServer();

    // The test's database in the encoding and character rules the
    // catalogue's text needs (pg_trgm takes its letters from LC_CTYPE).
    const PgConnection admin(PQconnectdb(connectionTo(u"postgres"_s).constData()));
    const QByteArray create =
        "CREATE DATABASE " + database().toUtf8() + " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C.UTF-8'";
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), create.constData()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        m_failure =
            u"the test's database was not created: "_s + QString::fromUtf8(PQerrorMessage(admin.get())).trimmed();
        return false;
    }
    return true;
}

bool PgCluster::startServer()
{
    const QString log = folder() + u"/server.log"_s;
    if (!runTool(u"pg_ctl"_s,
                 {u"start"_s, u"-D"_s, folder() + u"/data"_s, u"-l"_s, log, u"-w"_s, u"-t"_s, u"60"_s, u"-s"_s})) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            m_failure += u'\n' + QString::fromUtf8(file.readAll());
        return false;
    }
    m_running = true;
    return true;
}

bool PgCluster::runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder());
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = m_bin + u'/' + tool;
    if (m_uid != 0)
        process.start(u"setpriv"_s,
                      QStringList{u"--reuid="_s + QString::number(m_uid), u"--regid="_s + QString::number(m_gid),
                                  u"--clear-groups"_s, u"--"_s, program}
                          + arguments);
    else
        process.start(program, arguments);
    const bool ended = process.waitForFinished(120000);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    m_failure = tool + u" failed: "_s + (ended ? QString() : process.errorString() + u' ')
                + QString::fromLocal8Bit(process.readAll()).trimmed();
    return false;
}
