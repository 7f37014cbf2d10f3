/*
 * Turns an exception into a Russian text for the user and a fuller entry in the log. Failure()
 * writes the log first and then calls the installed presenter, so the entry exists even if showing
 * it goes wrong; with no presenter the log is all there is. DatabaseError is recognised by its
 * dynamic type and gives its reason to the user, its message, code and statement to the log.
 */
#include "platform/report/Report.h"

#include "platform/db/DatabaseError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace Report {

namespace {

Presenter &presenter()
{
    // Built at the first call, so SetPresenter() works even during the start of other static
    // objects.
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
    Log(firstLine, error);
    if (presenter())
        presenter()(Text(firstLine, error), error);
}

void Log(const QString &firstLine, const std::exception &error)
{
    QString details;
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error)) {
        details = database->message();
        // A code of 0 is taken as none and left out.
        if (database->code() != 0)
            details += u" (код "_s + QString::number(database->code()) + u')';
        if (!database->statement().isEmpty())
            details += u"\n  "_s + QString(database->statement()).replace(u'\n', u"\n  "_s);
    } else {
        details = QString::fromLocal8Bit(error.what());
    }
    Log(firstLine.isEmpty() ? Reason(error) : firstLine, details);
}

Presenter SetPresenter(Presenter shown)
{
    return std::exchange(presenter(), std::move(shown));
}

QString LogFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is treated like an unset variable, or the log would move with the working
    // directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/filmcat/filmcat.log"_s;
}

void Log(const QString &what, const QString &details)
{
    try {
        const QString name = LogFile();
        QDir().mkpath(QFileInfo(name).absolutePath());
        // Checked before the entry is written, so the file may pass 1048576 bytes by its last
        // entry; the next call then moves the whole file aside.
        if (QFileInfo(name).size() > LogLimit) {
            // QFile::rename() does not overwrite, so the previous old log has to go first.
            QFile::remove(name + u".1"_s);
            QFile::rename(name, name + u".1"_s);
        }
        QFile log(name);
        if (!log.open(QIODevice::Append | QIODevice::Text))
            return;
        QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + what;
        if (!details.isEmpty())
            line += u"\n  "_s + details;
        log.write((line + u'\n').toUtf8());
    } catch (...) {
    }
}

} // namespace Report
