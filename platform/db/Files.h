// The catalogue's files on disk beside the engine: new files of the program's
// own that nothing planted can redirect, moves that never overwrite, the
// leftovers of runs that were killed, and what a failed file operation means.
#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace Files {

// A file as the user is shown it: «/full/path».
QString Shown(const QString &path);

// What an errno value means, in Russian words for the user.
QString Reason(int error);

// The endings of a database file's name and of the engine's files beside it.
extern const QString DatabaseSuffixes[4];

// Which file a name stands for, whatever it is called now.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};
// Follows a link, as the engine does when it opens the name.
std::optional<Identity> IdentityOf(const QString &path);

// A file made new beside its target as "<target>.<pid>.new" and moved to the
// target's name once whole. It is created afresh, never through a link or
// over a file already there, so nothing planted at that name can redirect it;
// nothing but what it was made for is ever put in place. Unless placed, it is
// removed when it goes. Throws std::system_error.
class NewFile {
public:
    // permissions: exactly these; none: as the user's umask makes them.
    NewFile(const QString &target, std::optional<mode_t> permissions);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    QString name() const { return m_name; }
    int descriptor() const { return m_fd; }
    // Writes it to disk and gives it the target's name: replacing what is
    // there, or only where nothing is (false when something is).
    bool place(bool replace);

private:
    QString m_target;
    QString m_name;
    int m_fd = -1;
    Identity m_identity;
    bool m_placed = false;
};

// Gives a file a name where nothing is, never overwriting; false with errno set.
bool MoveToFree(const QString &from, const QString &to);

// Gives a file a second name where nothing is, its bytes staying where they
// are; where the disk keeps no second names, a whole copy under that name.
// False with errno set (EEXIST where the name is taken).
bool SecondName(const QString &from, const QString &to);

// Removes what runs of the program by this user that are gone left of their
// new files in the target's folder: "<name>.<pid>.new" and the engine's
// journal and log files beside it, this process's own number included (its
// new files live only within the call that makes them). Links and other
// users' files are left alone, and so is a "<name>.<pid>.new" that is no
// database begun (another program's of a name like these).
void RemoveLeftovers(const QString &target);
// Another run of the program is making a new file for the target just now.
bool MakingNew(const QString &target);

// What stands at a name that is not a regular file, for the user
// ("именованный канал (FIFO)", "папка"...); empty for a regular file.
QString KindOf(mode_t mode);
// Opens an outside file without waiting (a FIFO would wait for a writer),
// following links where followLinks says so, and only when it is a regular
// file. The descriptor; -1 with errno set, or with kind saying what stands
// at the name instead (errno then EINVAL).
int OpenRegular(const QString &path, int flags, bool followLinks, QString *kind);

// A test hook: a test that names this point in FILMCAT_KILL_AT has the
// process killed outright here, as a power cut or the system would stop it;
// one that names it in FILMCAT_STOP_AT has it stopped here (SIGSTOP) the
// first time, until the test lets it go on. Does nothing otherwise.
void TestPoint(const char *point);

} // namespace Files
