#include "app/Conversion.h"

#include "data/AccessImport.h"
#include "platform/access/AccessFile.h"
#include "platform/db/Files.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Progress.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

Offered OfferConversion(const QString &catalogue)
{
    if (!AccessFile::Is(catalogue))
        return Offered::NotAccess;
    const QString title = u"Перенос каталога"_s;
    try {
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
    if (Application.MessageBox(question, Application.Title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return Offered::Ended;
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

int RunImport(const QString &from, const QString &to)
{
    const bool terminal = ::isatty(STDERR_FILENO);
    QElapsedTimer sincePrinted;
    sincePrinted.start();
    int lastTenth = -1;
    const QLocale locale;
    const auto progress = [&](qint64 done, qint64 total) {
        if (total <= 0)
            return;
        // On a terminal the line is rewritten in place; in a log, a line each tenth.
        const int tenth = int(done * 10 / total);
        if (terminal ? sincePrinted.elapsed() < 200 && done < total : tenth == lastTenth)
            return;
        sincePrinted.restart();
        lastTenth = tenth;
        print(u"Перенос: %1 из %2 строк (%3%)"_s.arg(locale.toString(done), locale.toString(total))
                  .arg(done * 100 / total)
              + (terminal ? u"\r"_s : u"\n"_s));
    };
    try {
        if (!QFileInfo::exists(from))
            throw AccessError(u"Файл "_s + Files::Shown(from) + u" не найден."_s);
        if (!AccessFile::Is(from))
            throw AccessError(u"Файл "_s + Files::Shown(from) + u" не является базой данных Microsoft Access."_s);
        const AccessImport::Converted converted = AccessImport::ToNewFile(from, to, progress);
        print((terminal ? u"\n"_s : QString()) + u"Каталог "_s + Files::Shown(to) + u" создан, строк: "_s
              + locale.toString(converted.rows) + u'.' + leftOutText(converted).replace(u"\n\n"_s, u"\n"_s) + u'\n');
        return 0;
    } catch (const std::exception &error) {
        Report::Log(u"Каталог не перенесён из "_s + Files::Shown(from) + u'.', error);
        print((terminal ? u"\n"_s : QString()) + u"filmcat: "_s + Report::Text(u"Каталог не перенесён."_s, error)
              + u'\n');
        return 1;
    }
}
