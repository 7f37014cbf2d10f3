/*
 * Moves catalogues between forms: Access to a new file, a CSV file's films into a catalogue, and a
 * file to or from a server. OfferConversion is the one path with windows, asking the user and
 * showing progress in a dialog. The Run functions each pass their work as a lambda to
 * RunWithoutWindow, which prints progress and turns the returned text or a thrown exception into
 * the last message and the exit status. Inside that work a problem is reported by throwing.
 */
#include "app/Conversion.h"

#include "data/AccessImport.h"
#include "data/CsvImport.h"
#include "data/DataAccess.h"
#include "data/ServerCatalogue.h"
#include "platform/access/AccessFile.h"
#include "platform/db/Files.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Progress.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Starts with a blank line so that it can be appended to a finished sentence, and is empty when
// nothing was left out, so callers append it without a test.
QString leftOutText(const AccessImport::Converted &converted)
{
    if (converted.leftOut.isEmpty())
        return {};
    return u"\n\nНе перенесено (в каталоге для этого нет места): "_s + converted.leftOut.join(u", "_s) + u'.';
}

void print(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

using Progress = std::function<void(qint64 done, qint64 total)>;

// A run with no window: the work's progress and what it ends with on
// standard error, a failure logged; gives the exit status.
// doing names the work on the progress line.
int RunWithoutWindow(const QString &doing, const QString &logged, const QString &failed,
                     const std::function<QString(const Progress &)> &work)
{
    // Whether standard error is a terminal decides how often progress is printed, how its line
    // ends, and whether a line break is needed before the last message.
    const bool terminal = ::isatty(STDERR_FILENO);
    QElapsedTimer sincePrinted;
    sincePrinted.start();
    // No tenth is below 0, so the first report in a log is printed even at 0%.
    int lastTenth = -1;
    const QLocale locale;
    const auto progress = [&](qint64 done, qint64 total) {
        // With no total there is no share to show, and the division below would be by zero.
        if (total <= 0)
            return;
        // On a terminal the line is rewritten in place; in a log, a line each tenth.
        const int tenth = int(done * 10 / total);
        // On a terminal, reports less than 200 ms after the last one are dropped, except the final
        // one, so the line does not stop short of 100%. In a log, with 250 rows, row 60 gives
        // tenth 2 and nothing more is printed until row 75 gives 3.
        if (terminal ? sincePrinted.elapsed() < 200 && done < total : tenth == lastTenth)
            return;
        sincePrinted.restart();
        lastTenth = tenth;
        print(doing
              + u": %1 из %2 строк (%3%)"_s.arg(locale.toString(done), locale.toString(total)).arg(done * 100 / total)
              + (terminal ? u"\r"_s : u"\n"_s));
    };
    try {
        const QString done = work(progress);
        // The progress line on a terminal ends in a carriage return, so without the line break the
        // message would overwrite it.
        print((terminal ? u"\n"_s : QString()) + done + u'\n');
        return 0;
    } catch (const std::exception &error) {
        // The log gets the text in logged, which can name the file, and the user sees failed with
        // the reason. Status 1 keeps a failed run apart from a wrong command line, which ends with
        // 2.
        Report::Log(logged, error);
        print((terminal ? u"\n"_s : QString()) + u"filmcat: "_s + Report::Text(failed, error) + u'\n');
        return 1;
    }
}

// A file named on the command line is looked at without waiting (a FIFO
// would wait for a writer): one that is there must be a regular file. What
// runs of the program killed before their end left beside it goes.
void lookAtNamed(const QString &file)
{
    Files::RemoveLeftovers(file);
    QString kind;
    // The file is opened only to learn what it is, and closed again at once. A failure that leaves
    // kind empty passes without complaint, as a target still to be created would; callers that
    // need the file to exist test that themselves.
    const int fd = Files::OpenRegular(file, O_RDONLY, true, &kind);
    if (fd >= 0)
        ::close(fd);
    else if (!kind.isEmpty())
        throw ReasonedError(Files::Shown(file) + u" — это "_s + kind + u", а не файл."_s);
}

} // namespace

// The caller goes on to open the same path after NotAccess and Converted alike, and stops only on
// Ended. So each way out that leaves an Access file in place must return Ended.
Offered OfferConversion(const QString &catalogue)
{
    if (!AccessFile::Is(catalogue))
        return Offered::NotAccess;
    const QString title = u"Перенос каталога"_s;
    try {
        // The database is read before the question is put, so one that fails here is reported
        // without offering a conversion. The dialog lives only inside the try block and is gone
        // before the next message box.
        WorkProgress progress(title);
        AccessImport::Recognise(catalogue,
                                [&](qint64, qint64) { progress.busy(u"Чтение базы данных Microsoft Access…"_s, 0); });
    } catch (const WorkCancelled &) {
        return Offered::Ended;
    } catch (const std::exception &error) {
        Report::Failure({}, error);
        return Offered::Ended;
    }
    const QString question =
        u"Файл "_s + Files::Shown(catalogue)
        + u" — каталог прежней программы для Windows (база данных Microsoft Access).\n\nПеренести его в новый "
          u"каталог? Переносятся все фильмы, коробки, актёры, категории, режиссёры, люди и выдачи. Прежний файл "
          u"останется рядом без изменений под другим именем."_s;
    // «No» is the default button, so pressing Enter does not convert. Any answer but «Yes» ends
    // the run.
    if (Application.MessageBox(question, Application.Title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return Offered::Ended;
    // Declared outside the try block because the log and the closing message use it after the
    // progress dialog is gone.
    AccessImport::Converted converted;
    try {
        WorkProgress progress(title);
        converted = AccessImport::InPlace(catalogue, [&](qint64 done, qint64 total) {
            progress.rows(u"Перенос каталога из Microsoft Access…"_s, done, total);
        });
    } catch (const WorkCancelled &) {
        Report::Log(u"Перенос каталога "_s + Files::Shown(catalogue) + u" отменён; файл не изменён."_s);
        return Offered::Ended;
    } catch (const std::exception &error) {
        Report::Failure(u"Каталог не перенесён; файл "_s + Files::Shown(catalogue) + u" не изменён."_s, error);
        return Offered::Ended;
    }
    Report::Log(u"Каталог перенесён из Microsoft Access"_s,
                u"прежний файл: "_s + Files::Shown(converted.keptAs) + leftOutText(converted));
    Application.MessageBox(u"Каталог перенесён, строк: "_s + QLocale().toString(converted.rows)
                               + u". Прежний файл Microsoft Access сохранён без изменений как "_s
                               + Files::Shown(converted.keptAs) + u'.' + leftOutText(converted),
                           Application.Title, MB_OK);
    return Offered::Converted;
}

// The lambda captures by reference, which holds because RunWithoutWindow calls it before
// returning.
int RunImport(const QString &from, const QString &to)
{
    return RunWithoutWindow(
        u"Перенос"_s, u"Каталог не перенесён из "_s + Files::Shown(from) + u'.', u"Каталог не перенесён."_s,
        [&](const Progress &progress) -> QString {
            lookAtNamed(from);
            lookAtNamed(to);
            // lookAtNamed lets a missing file through, so it is caught here, before the format
            // test would describe it as not being an Access database.
            if (!QFileInfo::exists(from))
                throw AccessError(u"Файл "_s + Files::Shown(from) + u" не найден."_s);
            if (!AccessFile::Is(from))
                throw AccessError(u"Файл "_s + Files::Shown(from) + u" не является базой данных Microsoft Access."_s);
            const AccessImport::Converted converted = AccessImport::ToNewFile(from, to, progress);
            // The blank line that leftOutText puts first suits a message box; here it is cut to a
            // single line break.
            return u"Каталог "_s + Files::Shown(to) + u" создан, строк: "_s + QLocale().toString(converted.rows) + u'.'
                   + leftOutText(converted).replace(u"\n\n"_s, u"\n"_s);
        });
}

int RunImportCsv(const QString &csv, const QString &catalogue, bool alsoExisting)
{
    return RunWithoutWindow(
        u"Загрузка"_s, u"Фильмы не загружены из "_s + Files::Shown(csv) + u'.',
        u"Фильмы не загружены; каталог не изменён."_s, [&](const Progress &progress) -> QString {
            // The CSV file is read and its columns matched before the catalogue is opened, so an
            // exception from either leaves the catalogue alone.
            const CsvImport::Sheet sheet = CsvImport::Read(csv);
            const QList<CsvImport::Column> columns = CsvImport::Recognise(sheet.titles);
            lookAtNamed(catalogue);
            // A catalogue made new here would hold no box for the films to go in.
            if (!QFileInfo::exists(catalogue))
                throw CatalogueError(u"Каталог "_s + Files::Shown(catalogue) + u" не найден."_s);
            // DA is the program-wide data module. If the constructor throws, DA is not assigned
            // and the guard below does not exist yet, so there is nothing to delete.
            DA = new TDA(catalogue);
            // Closes the catalogue on a normal return and on an exception alike, and leaves DA
            // null rather than pointing at a deleted object.
            const auto closing = qScopeGuard([] {
                delete DA;
                DA = nullptr;
            });
            // The whole sheet is checked before Write is called. One refused row throws here, so
            // no film is added, not even from the good rows.
            const CsvImport::Checked checked = CsvImport::Check(sheet, columns);
            if (!checked.refused.isEmpty())
                throw CsvImport::CsvError(u"Эти строки файла "_s + Files::Shown(csv) + u" загрузить нельзя:\n"_s
                                          + CsvImport::Shown(checked.refused));
            const qsizetype added = CsvImport::Write(sheet, columns, alsoExisting, progress);
            QStringList told;
            QStringList unknown;
            // columns and sheet.titles run in parallel, one entry per column. An unmatched column
            // with an empty title is passed over, as there is no name to tell.
            for (qsizetype k = 0; k < columns.size(); ++k)
                if (columns[k] == CsvImport::Column::None && !sheet.titles[k].isEmpty())
                    unknown.append(u'«' + sheet.titles[k] + u'»');
            if (!unknown.isEmpty())
                told.append(u"Не загружены столбцы с незнакомыми названиями: "_s + unknown.join(u", "_s) + u'.');
            // The same list of films already present gets opposite headings: added once more with
            // alsoExisting, left out without it.
            if (!checked.present.isEmpty())
                told.append((alsoExisting ? u"Добавлены ещё раз фильмы, которые уже были в каталоге:\n"_s
                                          : u"Не добавлены фильмы, которые уже есть в каталоге (добавить и их: "
                                            u"--also-existing):\n"_s)
                            + CsvImport::Shown(checked.present));
            told.append(u"В каталог "_s + Files::Shown(catalogue) + u" добавлено фильмов: "_s
                        + QLocale().toString(added) + u'.');
            return told.join(u'\n');
        });
}

// Takes the url first, while ServerCatalogue::CopyTo takes the file first; both are strings, so
// the compiler would not notice a swap.
int RunCopyTo(const QString &url, const QString &file)
{
    return RunWithoutWindow(u"Копирование"_s, u"Каталог "_s + Files::Shown(file) + u" не скопирован на сервер."_s,
                            u"Каталог не скопирован."_s, [&](const Progress &progress) -> QString {
                                lookAtNamed(file);
                                const ServerCatalogue::Copied copied = ServerCatalogue::CopyTo(file, url, progress);
                                return u"Каталог "_s + Files::Shown(file) + u" скопирован в базу данных "_s
                                       + copied.server + u", строк: "_s + QLocale().toString(copied.rows) + u'.';
                            });
}

// The result names copied.server and not url, which may hold a password.
int RunCopyFrom(const QString &url, const QString &newFile)
{
    return RunWithoutWindow(u"Копирование"_s, u"Каталог не скопирован с сервера в "_s + Files::Shown(newFile) + u'.',
                            u"Каталог не скопирован."_s, [&](const Progress &progress) -> QString {
                                lookAtNamed(newFile);
                                const ServerCatalogue::Copied copied =
                                    ServerCatalogue::CopyFrom(url, newFile, progress);
                                return u"Каталог "_s + Files::Shown(newFile) + u" создан из базы данных "_s
                                       + copied.server + u", строк: "_s + QLocale().toString(copied.rows) + u'.';
                            });
}
