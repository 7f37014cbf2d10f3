/*
 * Puts a new file in place by making it under a name that carries the process number and renaming
 * it once its bytes are on disk. The caller writes through the descriptor and then calls place();
 * without that the destructor removes the file. Files are told apart by device and inode, so both
 * can see whether the name still stands for the file made here. RemoveLeftovers() reads the
 * process number back out of such names to clear up after processes that are gone.
 */
#include "platform/db/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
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
    return Identity{status.st_dev, status.st_ino};
}

// Keeps the errno value as the error's code, so that whoever catches it can have Reason() put it
// in words.
[[noreturn]] void fail(int error, const QString &path)
{
    throw std::system_error(error, std::generic_category(), encoded(path).toStdString());
}

// So that a name given survives a power cut, not only the file's bytes.
void syncFolderOf(const QString &path)
{
    const int folder = ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over: the file has its new name by then, and only
    // its surviving a power cut is less sure.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool processGone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. EPERM means it runs
    // under another user, so ESRCH alone counts as gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

// The empty first entry stands for the database file itself; through it RemoveLeftovers() accepts
// a name that ends in plain ".new".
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
    // Any failure gives no identity, a folder that may not be searched as much as a missing file.
    if (::stat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

NewFile::NewFile(const QString &target, std::optional<mode_t> permissions)
    : m_target(target), m_name(target + u'.' + QString::number(::getpid()) + u".new"_s)
{
    // A file left by an earlier process with the same number makes this fail with EEXIST until
    // RemoveLeftovers() has cleared it.
    m_fd = ::open(encoded(m_name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  permissions.value_or(0666));
    if (m_fd < 0)
        fail(errno, m_name);
    struct stat status;
    // The umask would narrow permissions given on creation.
    if ((permissions && ::fchmod(m_fd, *permissions) != 0) || ::fstat(m_fd, &status) != 0) {
        // Saved first, as the calls below may change errno. They clean up by hand because the
        // destructor does not run when a constructor throws.
        const int error = errno;
        ::unlink(encoded(m_name).constData());
        ::close(m_fd);
        fail(error, m_name);
    }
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
    // The bytes must be on disk before the rename, or a power cut could leave the target's name on
    // an incomplete file.
    if (::fsync(m_fd) != 0)
        fail(errno, m_name);
    struct stat status;
    if (::lstat(encoded(m_name).constData(), &status) != 0 || identityOf(status) != m_identity)
        fail(ESTALE, m_name);
    if (replace ? std::rename(encoded(m_name).constData(), encoded(m_target).constData()) != 0
                : !MoveToFree(m_name, m_target)) {
        // Still the errno MoveToFree() left. On false m_placed stays unset, so the destructor
        // removes the new file.
        if (!replace && errno == EEXIST)
            return false;
        fail(errno, m_target);
    }
    m_placed = true;
    syncFolderOf(m_target);
    return true;
}

bool MoveToFree(const QString &from, const QString &to)
{
    // The kernel checks and moves in one step, so no other program can take the name in between.
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A taken name, EEXIST, also ends here, with errno kept for place() to read.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that kind of move (some network shares): a
    // second name, which fails where one is taken, then the first removed.
    if (::link(encoded(from).constData(), encoded(to).constData()) != 0)
        return false;
    ::unlink(encoded(from).constData());
    return true;
}

void RemoveLeftovers(const QString &target)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    const QString prefix = info.fileName() + u'.';
    const QStringList names =
        folder.entryList({prefix + u"*.new*"_s}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        // For the target "films.db", the name "films.db.4711.new-wal" leaves "4711.new-wal" here:
        // end is 4, pid 4711 and suffix "-wal".
        const QString rest = name.mid(prefix.size());
        const qsizetype end = rest.indexOf(u".new"_s);
        bool number = false;
        const pid_t pid = pid_t(rest.left(end).toInt(&number));
        const QString suffix = rest.mid(end + 4);
        const bool databaseFile =
            std::find(std::begin(DatabaseSuffixes), std::end(DatabaseSuffixes), suffix) != std::end(DatabaseSuffixes);
        // Zero and negative numbers must not reach kill(), which takes them for process groups. An
        // ending such as ".newer" gives the suffix "er" and is passed over too.
        if (!number || pid <= 0 || !databaseFile)
            continue;
        // A file of this process's own number is one of an earlier process
        // that had the number: this one's new files live only within the
        // call that makes them.
        if (pid != ::getpid() && !processGone(pid))
            continue;
        const QByteArray path = encoded(folder.filePath(name));
        struct stat status;
        // Looked at once more just before removal, since the name may have changed hands after the
        // folder was listed.
        if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

} // namespace Files
