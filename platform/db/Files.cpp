/*
 * Puts files in place on disk so that a target's name never leads to a half-written one, and
 * clears what killed runs left behind. A NewFile is created under a temporary name that carries
 * the process number, filled by its user through the descriptor, then given the target's name by
 * place; SecondName takes the same path when it has to copy. RemoveLeftovers reads that number
 * back from the names in a folder to learn whether the maker still runs. Failures start as errno
 * values: NewFile throws them as std::system_error, SecondName turns them back into errno, and
 * Reason puts them in words.
 */
#include "platform/db/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Files {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

Identity identityOf(const struct stat &status)
{
    // An inode number is unique only within its file system, so the device belongs to the
    // identity.
    return Identity{status.st_dev, status.st_ino};
}

[[noreturn]] void fail(int error, const QString &path)
{
    throw std::system_error(error, std::generic_category(), encoded(path).toStdString());
}

// So that a name given survives a power cut, not only the file's bytes.
void syncFolderOf(const QString &path)
{
    // Best effort: the file already has its name when this runs, so a folder that cannot be opened
    // or synced does not turn the placing into a failure.
    const int folder = ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool processGone(pid_t pid)
{
    // Signal 0 only asks whether the process exists. EPERM means it runs under another user, so
    // ESRCH alone counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

// The empty first ending stands for the database itself and lets a plain ".new" pass the suffix
// check in newFilesIn.
const QString DatabaseSuffixes[4] = {QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s};

QString Shown(const QString &path)
{
    return u"«"_s + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) + u"»"_s;
}

QString Reason(int error)
{
    switch (error) {
    case ENOSPC:
        return u"на диске не осталось места"_s;
    case EDQUOT:
        return u"исчерпана дисковая квота"_s;
    case EFBIG:
        return u"файл слишком велик для этого диска"_s;
    case EACCES:
    case EPERM:
        return u"нет прав на запись"_s;
    case EROFS:
        return u"диск доступен только для чтения"_s;
    case EISDIR:
    case ENOTEMPTY:
        return u"на месте файла — папка"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя файла"_s;
    case EEXIST:
        return u"на этом месте уже есть файл или ссылка, которые программа не создавала"_s;
    case ENOENT:
        return u"файл или папка не найдены"_s;
    case ENOTDIR:
        return u"на пути к папке файл, а не папка"_s;
    // Also raised by NewFile::place itself, when the temporary name no longer leads to the file it
    // made.
    case ESTALE:
        return u"файл подменён или удалён другой программой"_s;
    case ELOOP:
        return u"ссылка на файл ведёт по кругу"_s;
    case EIO:
        return u"ошибка чтения или записи диска"_s;
    case ENOMEM:
        return u"не хватило памяти"_s;
    case EMFILE:
    case ENFILE:
        return u"открыто слишком много файлов"_s;
    default:
        return u"ошибка файловой системы (код "_s + QString::number(error) + u')';
    }
}

std::optional<Identity> IdentityOf(const QString &path)
{
    struct stat status;
    if (::stat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

// For target "/data/films.db" in process 4321 the file is "/data/films.db.4321.new". Being in the
// target's folder it can be renamed rather than copied. Two of these for one target cannot live at
// once in a process: the second fails with EEXIST.
NewFile::NewFile(const QString &target, std::optional<mode_t> permissions)
    : m_target(target), m_name(target + u'.' + QString::number(::getpid()) + u".new"_s)
{
    m_fd = ::open(encoded(m_name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  permissions.value_or(0666));
    if (m_fd < 0)
        fail(errno, m_name);
    struct stat status;
    // The umask would narrow permissions given on creation.
    if ((permissions && ::fchmod(m_fd, *permissions) != 0) || ::fstat(m_fd, &status) != 0) {
        // The cleanup calls may change errno, and a constructor that throws gets no destructor
        // call, so the file is removed and closed here by hand.
        const int error = errno;
        ::unlink(encoded(m_name).constData());
        ::close(m_fd);
        fail(error, m_name);
    }
    // The descriptor stays open for the object's whole life, so the inode cannot be reused and a
    // match later really means this file.
    m_identity = identityOf(status);
}

NewFile::~NewFile()
{
    struct stat status;
    // Only the file this made: whatever another program put at its name stays.
    if (!m_placed && ::lstat(encoded(m_name).constData(), &status) == 0 && identityOf(status) == m_identity)
        ::unlink(encoded(m_name).constData());
    ::close(m_fd);
}

bool NewFile::place(bool replace)
{
    // The bytes must reach the disk before the name does, or a power cut could leave the target's
    // name on an incomplete file.
    if (::fsync(m_fd) != 0)
        fail(errno, m_name);
    struct stat status;
    // The move below goes by name, not by descriptor, so the name must still lead to this file.
    if (::lstat(encoded(m_name).constData(), &status) != 0 || identityOf(status) != m_identity)
        fail(ESTALE, m_name);
    if (replace ? std::rename(encoded(m_name).constData(), encoded(m_target).constData()) != 0
                : !MoveToFree(m_name, m_target)) {
        // A taken name is an answer, not an error; m_placed stays false, so the destructor removes
        // the temporary file.
        if (!replace && errno == EEXIST)
            return false;
        fail(errno, m_target);
    }
    m_placed = true;
    syncFolderOf(m_target);
    return true;
}

bool SecondName(const QString &from, const QString &to)
{
    if (::link(encoded(from).constData(), encoded(to).constData()) == 0)
        return true;
    // These can mean that the disk makes no second names, or no more for this file, so a copy may
    // still work. Others, such as EEXIST, go to the caller as they are.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return false;
    struct stat status;
    const int source = OpenRegular(from, O_RDONLY, false, nullptr);
    if (source < 0 || ::fstat(source, &status) != 0) {
        if (source >= 0)
            ::close(source);
        return false;
    }
    // The copy lives inside the lambda, so its destructor has removed an unfinished file before
    // errno is set for the caller.
    const auto copied = [&] {
        // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
        NewFile copy(to, status.st_mode & 07777);
        char buffer[1 << 16];
        for (ssize_t got; (got = ::read(source, buffer, sizeof buffer)) != 0;) {
            if (got < 0)
                fail(errno, from);
            // A write may take less than asked: of 65536 bytes it may take 40000, and the next
            // turn writes the remaining 25536 from there.
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(copy.descriptor(), buffer + done, size_t(got - done));
                if (put < 0)
                    fail(errno, to);
                done += put;
            }
        }
        if (!copy.place(false))
            fail(EEXIST, to);
    };
    int error = 0;
    try {
        copied();
    } catch (const std::system_error &failure) {
        error = failure.code().value();
    }
    ::close(source);
    // Set after the close, which could overwrite it.
    errno = error;
    return error == 0;
}

bool MoveToFree(const QString &from, const QString &to)
{
    // The kernel checks for a taken name and moves in one step, so no other program can slip a
    // file in between.
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of move (some network shares): a
    // second name, which fails where one is taken, then the first removed.
    if (::link(encoded(from).constData(), encoded(to).constData()) != 0)
        return false;
    ::unlink(encoded(from).constData());
    return true;
}

namespace {

// The new files in the target's folder ("<name>.<pid>.new" and the engine's
// files beside one), with the process that made each; for those of one
// target's only, where given.
template <typename Each>
void newFilesIn(const QString &target, bool ofTargetOnly, const Each &each)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({(ofTargetOnly ? info.fileName() + u'.' : QString()) + u"*.*.new*"_s},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    // "films.db.4321.new-wal" gives the number 4321 and the ending "-wal"; a plain ".new" gives an
    // empty ending.
    static const QRegularExpression named(uR"(^(.+)\.(\d+)\.new(.*)$)"_s);
    for (const QString &name : names) {
        const QRegularExpressionMatch parts = named.match(name);
        bool number = false;
        const pid_t pid = pid_t(parts.captured(2).toInt(&number));
        const QString suffix = parts.captured(3);
        // A number too large for an int leaves number false, and an unknown ending such as ".bak"
        // is passed over too.
        if (!parts.hasMatch() || !number || pid <= 0
            || std::find(std::begin(DatabaseSuffixes), std::end(DatabaseSuffixes), suffix)
                   == std::end(DatabaseSuffixes))
            continue;
        each(encoded(folder.filePath(name)), pid);
    }
}

} // namespace

// Looks at the whole folder, not one target's files. It must not run while this process has a
// NewFile open there, since files with its own number are taken for leftovers.
void RemoveLeftovers(const QString &target)
{
    newFilesIn(target, false, [](const QByteArray &path, pid_t pid) {
        // A file of this process's own number is one of an earlier process
        // that had the number.
        if (pid != ::getpid() && !processGone(pid))
            return;
        struct stat status;
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            return;
        // Another program's file of a name like ours is no database the
        // program began: the engine's files beside one, or one begun or empty.
        if (path.endsWith(".new")) {
            const int fd = OpenRegular(QFile::decodeName(path), O_RDONLY, false, nullptr);
            char header[16] = {};
            const ssize_t got = fd >= 0 ? ::read(fd, header, sizeof header) : -1;
            if (fd >= 0)
                ::close(fd);
            // Only as many bytes as were read are compared, at most 15: a file cut off after 7
            // bytes still counts when those 7 match, and an empty one always does. One that cannot
            // be read stays.
            if (got < 0 || (got > 0 && std::memcmp(header, "SQLite format 3", size_t(std::min<ssize_t>(got, 15))) != 0))
                return;
        }
        ::unlink(path.constData());
    });
}

bool MakingNew(const QString &target)
{
    bool making = false;
    newFilesIn(target, true, [&making](const QByteArray &, pid_t pid) {
        making = making || (pid != ::getpid() && !processGone(pid));
    });
    return making;
}

QString KindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return {};
    case S_IFDIR:
        return u"папка"_s;
    case S_IFIFO:
        return u"именованный канал (FIFO)"_s;
    case S_IFCHR:
    case S_IFBLK:
        return u"устройство"_s;
    case S_IFSOCK:
        return u"сокет"_s;
    case S_IFLNK:
        return u"символическая ссылка"_s;
    default:
        return u"не обычный файл"_s;
    }
}

int OpenRegular(const QString &path, int flags, bool followLinks, QString *kind)
{
    // The mode 0600 matters only when flags include O_CREAT.
    const int fd =
        ::open(encoded(path).constData(), flags | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW), 0600);
    struct stat status {};
    if (fd < 0) {
        // What stands there, rather than what opening it met (a link not
        // followed, a FIFO without a reader, a folder to write).
        const int error = errno;
        // Looks by the same link rule as the open did. A link not followed is thus reported as a
        // link, with errno EINVAL; a caller that passes no kind gets the open's own ELOOP.
        const int found =
            followLinks ? ::stat(encoded(path).constData(), &status) : ::lstat(encoded(path).constData(), &status);
        if (found == 0 && !S_ISREG(status.st_mode) && kind) {
            *kind = KindOf(status.st_mode);
            errno = EINVAL;
        } else {
            errno = error;
        }
        return -1;
    }
    // Asked of the descriptor, so the answer holds for the file opened even if the name has since
    // gone to another.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        if (kind)
            *kind = KindOf(status.st_mode);
        ::close(fd);
        errno = S_ISREG(status.st_mode) ? error : EINVAL;
        return -1;
    }
    // Read and written as any file from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void TestPoint(const char *point)
{
    // Both variables are read once, at the first call. An unset one compares equal to an empty
    // point name, so points need real names.
    static const QByteArray killAt = qgetenv("FILMCAT_KILL_AT");
    static QByteArray stopAt = qgetenv("FILMCAT_STOP_AT");
    // SIGKILL runs no destructors, so a NewFile open at this point stays on disk as a leftover.
    if (killAt == point)
        std::raise(SIGKILL);
    if (stopAt == point) {
        stopAt.clear(); // once: a loop back past the point goes on
        std::raise(SIGSTOP);
    }
}

} // namespace Files
