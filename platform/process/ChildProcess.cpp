/*
 * Run() forks a child that does the work and reports through a pipe, while the parent reads those
 * messages and calls progress until the pipe ends. childMain() is the child's whole life and never
 * returns to Run()'s code; Channel writes the messages and Reader takes them apart again. End of
 * file comes only when no write end is open, so the parent closes its own copy right after the
 * fork. The child is waited for after that, and its exit status decides between the notes and an
 * exception.
 */
#include "platform/process/ChildProcess.h"

#include "platform/db/DatabaseError.h"
#include "platform/report/Report.h"

#include <QByteArray>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ChildProcess {

namespace {

constexpr char Progressed = 'P';
constexpr char Noted = 'N';
constexpr char Failed = 'F';

// A message: its type, its length and its bytes.
struct Reader {
    // Bytes read and not yet handed on. A read may end in the middle of a message, whose beginning
    // then stays here until the rest arrives.
    QByteArray buffer;

    template <typename Handle>
    void take(Handle handle)
    {
        // One byte of type and four of length, little-endian, come before the payload: the note
        // "ab" is 'N', 2, 0, 0, 0, 'a', 'b', and 7 bytes are removed for it.
        while (buffer.size() >= 5) {
            const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 1);
            if (buffer.size() < 5 + qsizetype(length))
                return;
            handle(buffer[0], buffer.mid(5, length));
            buffer.remove(0, 5 + length);
        }
    }
};

// The address space the child has from its parent, in bytes.
qint64 heldNow()
{
    // The first number in statm is the whole address space in pages: 50000 pages of 4096 bytes
    // make 204800000. It is added to the limit because RLIMIT_AS also counts what the fork copied.
    // If it can't be read, it counts as 0.
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * ::sysconf(_SC_PAGESIZE);
}

[[noreturn]] void childMain(int fd, pid_t parent, Limits limits, const Work &work)
{
    // Ends with the parent, even one killed before it could stop the child.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died between fork() and prctl() sends no signal any more; the changed parent
    // id shows it.
    if (::getppid() != parent)
        ::_exit(1);
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // The address sanitizer reserves terabytes up front: no limit holds it.
#ifndef __SANITIZE_ADDRESS__
    const rlim_t most = rlim_t(heldNow() + limits.memoryBytes);
    const rlimit memory{most, most};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // What the library prints is noise for the user; the log gets the reason.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    Channel channel(fd);
    // The child leaves by _exit(), so the exit handlers and unflushed stdio buffers it has copied
    // from the parent don't run or get written a second time.
    int status = 0;
    try {
        work(channel);
    } catch (const std::exception &error) {
        channel.fail(error);
        status = 1;
    }
    ::_exit(status);
}

void killAndWait(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

} // namespace

void Channel::send(char type, const QByteArray &payload)
{
    QByteArray message(5, '\0');
    message[0] = type;
    qToLittleEndian(quint32(payload.size()), message.data() + 1);
    message += payload;
    // write() may take only a part of the message, so the rest is sent from where it stopped.
    for (qsizetype done = 0; done < message.size();) {
        const ssize_t put = ::write(m_fd, message.constData() + done, size_t(message.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            ::_exit(1); // the parent is gone
        done += put;
    }
}

void Channel::progress(qint64 done, qint64 total)
{
    QByteArray payload(16, '\0');
    qToLittleEndian(done, payload.data());
    qToLittleEndian(total, payload.data() + 8);
    send(Progressed, payload);
}

void Channel::note(const QString &text)
{
    send(Noted, text.toUtf8());
}

void Channel::fail(const std::exception &error)
{
    QString details;
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        details = database->message();
    // The exception object can't cross to the parent, so its reason and details go as text with a
    // NUL between them, where Run() splits them.
    send(Failed, Report::Reason(error).toUtf8() + '\0' + details.toUtf8());
}

QStringList Run(const Work &work, const Progress &progress, Limits limits, const QString &crashed)
{
    int fds[2];
    // O_CLOEXEC keeps a program started meanwhile from inheriting the write end, which would hold
    // back the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ReasonedError(crashed, u"pipe: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        // close() may change errno, so it is kept for the message.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw ReasonedError(crashed, u"fork: "_s + QString::fromLocal8Bit(std::strerror(error)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(fds[1], parent, limits, work);
    }
    ::close(fds[1]);
    const int fd = fds[0];
    Reader reader;
    QStringList notes;
    std::optional<ReasonedError> failure;
    qint64 done = 0;
    qint64 total = 0;
    try {
        for (bool open = true; open;) {
            pollfd wait{fd, POLLIN, 0};
            // Waits at most 100 ms, so that progress is called, and can throw to stop the work,
            // while the child is silent.
            const int ready = ::poll(&wait, 1, 100);
            if (ready > 0) {
                char chunk[65536];
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    open = false;
                else
                    reader.buffer.append(chunk, got);
                reader.take([&](char type, const QByteArray &payload) {
                    if (type == Progressed && payload.size() == 16) {
                        done = qFromLittleEndian<qint64>(payload.constData());
                        total = qFromLittleEndian<qint64>(payload.constData() + 8);
                    } else if (type == Noted) {
                        notes.append(QString::fromUtf8(payload));
                    } else if (type == Failed) {
                        const qsizetype split = payload.indexOf('\0');
                        failure.emplace(QString::fromUtf8(payload.left(split)),
                                        QString::fromUtf8(payload.mid(split + 1)));
                    }
                });
            }
            progress(done, total);
        }
    } catch (...) {
        ::close(fd);
        killAndWait(pid);
        throw;
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Notes are given only for exit status 0; after a failure they are dropped with the exception.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return notes;
    if (failure)
        throw *failure;
    // Reached when no failure message arrived whole: a child ended by SIGSEGV gives "сигнал 11".
    const QString how = WIFSIGNALED(status) ? u"сигнал "_s + QString::number(WTERMSIG(status))
                                            : u"код "_s + QString::number(WEXITSTATUS(status));
    throw ReasonedError(crashed, u"процесс чтения завершился: "_s + how);
}

} // namespace ChildProcess
