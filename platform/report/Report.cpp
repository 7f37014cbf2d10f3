/*
 * Turns an exception into a text for the user and an entry in the log file. Failure() does both:
 * it logs first, then hands the text from Text() to the installed presenter, if there is one. The
 * Log() that takes an exception gathers its technical details and passes them to the Log() that
 * takes two strings, which alone touches the file.
 */
#include "platform/report/Report.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace Report {

namespace {

// Made at the first call, so it can be used while other statics are still being set up. The
// reference lets SetPresenter() replace what it holds; until then it is empty.
Presenter &presenter()
{
    static Presenter installed;
    return installed;
}

QString sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Keeps the log from growing without end: the older half goes to filmcat.log.1.
constexpr qint64 LogLimit = 1 << 20;

} // namespace

QString Reason(const std::exception &error)
{
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        return sentence(database->reason());
    // Its what() is only a library's technical text, so the user gets advice instead.
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return u"Недостаточно памяти: закройте другие программы и повторите попытку."_s;
    return sentence(QString::fromLocal8Bit(error.what()));
}

QString Text(const QString &firstLine, const std::exception &error)
{
    const QString reason = Reason(error);
    if (firstLine.isEmpty())
        return reason;
    return reason.isEmpty() ? firstLine : firstLine + u"\n\n"_s + reason;
}

void Failure(const QString &firstLine, const std::exception &error)
{
    // Logged first, so the entry is there even if the presenter throws.
    Log(firstLine, error);
    if (presenter())
        presenter()(Text(firstLine, error), error);
}

void Log(const QString &firstLine, const std::exception &error)
{
    QString details;
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error)) {
        details = database->message();
        if (database->code() != 0)
            details += u" (код "_s + QString::number(database->code()) + u')';
        // Further lines of a statement are indented, so that only the start of an entry, its date,
        // stands at the margin.
        if (!database->statement().isEmpty())
            details += u"\n  "_s + QString(database->statement()).replace(u'\n', u"\n  "_s);
    } else {
        details = QString::fromLocal8Bit(error.what());
    }
    Log(firstLine.isEmpty() ? Reason(error) : firstLine, details);
}

Presenter SetPresenter(Presenter shown)
{
    // The previous presenter is given back, so a caller can put it in place again later.
    return std::exchange(presenter(), std::move(shown));
}

QString LogFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules have a relative path ignored, as if the variable were not set.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/filmcat/filmcat.log"_s;
}

void Log(const QString &what, const QString &details)
{
    // Runs while another failure is being reported, so its own exceptions end here and the entry
    // is lost.
    try {
        const QString name = LogFile();
        const QString folder = QFileInfo(name).absolutePath();
        // The log holds the text of refused changes: the user's alone. A
        // folder of an earlier run that others could read is narrowed.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        const QByteArray folderName = QFile::encodeName(folder);
        struct stat status;
        // An existing folder makes mkdir() fail and is then checked: lstat() doesn't follow a
        // link, so a link is not taken for a folder. With mode 0755, 0755 & 077 is 055, so it is
        // narrowed to 0700; if that fails, nothing is logged.
        if (::mkdir(folderName.constData(), 0700) != 0
            && (::lstat(folderName.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
                || status.st_uid != ::geteuid()
                || ((status.st_mode & 077) != 0 && ::chmod(folderName.constData(), 0700) != 0)))
            return;
        // Nothing but a regular file of the user's own is written: never
        // through a link, never a FIFO that would hold the program up.
        const auto open = [&name] { return Files::OpenRegular(name, O_WRONLY | O_APPEND | O_CREAT, false, nullptr); };
        int fd = open();
        if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_size > LogLimit) {
            ::close(fd);
            // QFile::rename() doesn't replace an existing file, so the older log goes first. The
            // log is then opened anew, as the old descriptor would follow the renamed file.
            QFile::remove(name + u".1"_s);
            QFile::rename(name, name + u".1"_s);
            fd = open();
        }
        if (fd < 0)
            return;
        if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + what;
        if (!details.isEmpty())
            line += u"\n  "_s + details;
        const QByteArray bytes = (line + u'\n').toUtf8();
        // In append mode the entry goes to the file's end, even if another process has written
        // since the opening.
        [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::close(fd);
    } catch (...) {
    }
}

} // namespace Report
