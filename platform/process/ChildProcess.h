// Work done in a process of its own: a library that trusts its input (a
// reader of foreign files) can crash or loop on a damaged one, and must not
// take the program, or what it holds open, down with it. The child tells its
// progress and notes through a pipe; it is limited in processor time and in
// memory (a damaged file can make the reader allocate without end), ends
// with its parent, and is killed when the parent stops waiting for it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ChildProcess {

// The child's side: what it tells the parent while it works.
class Channel {
public:
    explicit Channel(int fd) : m_fd(fd) {}
    void progress(qint64 done, qint64 total);
    void note(const QString &text);
    // The work's failure, sent as it ends.
    void fail(const std::exception &error);

private:
    void send(char type, const QByteArray &payload);
    int m_fd;
};

using Work = std::function<void(Channel &)>;
// Called in the parent with the child's progress, and at least every tenth
// of a second while it is silent; what it throws kills the child and is
// thrown on.
using Progress = std::function<void(qint64 done, qint64 total)>;

// What the child may take: processor time, and memory beyond what it has
// from the parent.
struct Limits {
    int cpuSeconds = 0;
    qint64 memoryBytes = 0;
};

// Runs work in a child and waits for it; gives the notes it sent. A failure
// the work throws comes back as a ReasonedError with its reason and details;
// a child that crashes or runs out of time as one saying crashed.
QStringList Run(const Work &work, const Progress &progress, Limits limits, const QString &crashed);

} // namespace ChildProcess
