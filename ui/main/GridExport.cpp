/*
 * Runs the export of a grid's list for any format. ExportGridList takes the dataset and columns
 * from the grid, asks about a long list and calls the format's writer with a progress dialog. The
 * ExportResult returns through the caller to ShowExportOutcome or ShowSaveOutcome, which put it
 * into words. ExportDone with an empty path means that no file was made and nothing is to be said.
 */
#include "ui/main/GridExport.h"

#include "platform/db/Query.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using DBToExcel::TExcelColumn;

namespace {

constexpr int QuestionRows = 1000;
constexpr int NameLength = 20;
const QString ExportCaption = u"Создание списка"_s;

// The export's progress in a dialog of its own, whose Cancel stops it.
class ExportDialog : public ExportProgress {
public:
    bool rows(qint64 done, qint64 total) override
    {
        return unlessCancelled([&] { m_progress.rows(u"Чтение строк списка"_s, done, total); });
    }
    bool whole(const QString &what, const std::function<void()> &work) override
    {
        return unlessCancelled([&] { m_progress.whole(what, work); });
    }

private:
    // A cancel arrives as a WorkCancelled exception from the progress object and leaves here as
    // false, so the writer learns of it from a return value. Other exceptions pass through.
    template <typename Step>
    static bool unlessCancelled(Step step)
    {
        try {
            step();
            return true;
        } catch (const WorkCancelled &) {
            return false;
        }
    }

    WorkProgress m_progress{ExportCaption};
};

// The text has no full stop because the callers finish the sentence, with a stop or with the
// remark that the file could not be opened.
QString savedText(const QString &path)
{
    const QFileInfo file(path);
    // Both values go into one arg call, so a "%2" within a file name is not taken for the folder's
    // place.
    return u"Список сохранён в файл «%1» в папке «%2»"_s.arg(file.fileName(),
                                                             QDir::toNativeSeparators(file.absolutePath()));
}

} // namespace

std::vector<TExcelColumn> ExcelColumnsOf(DBGrid &grid)
{
    std::vector<TExcelColumn> columns;
    for (int k = 1; k <= grid.ColumnCount(); ++k) {
        TColumn &column = grid.Columns(k - 1);
        columns.push_back({column.FieldName.left(NameLength), column.Title.left(NameLength), column.Width()});
    }
    return columns;
}

ExportResult ExportGridList(DBGrid &grid, const ListWriter &write)
{
    Query *data = grid.dataSet();
    if (!data)
        return {ExportFailed, u"У таблицы нет набора данных"_s, {}};
    // Exactly 1000 rows go ahead unasked; 1001 bring the question. Any answer but Yes gives
    // ExportDone with no path, which the outcome functions pass over in silence.
    if (data->RecordCount() > QuestionRows
        && Application.MessageBox(u"В списке > 1000 строк! Вы действительно хотите сформировать список?"_s,
                                  ExportCaption, MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO)
               != IDYES)
        return {ExportDone, {}, {}};
    // Created only after the question is answered, and alive until the writer returns.
    ExportDialog progress;
    return write(*data, ExcelColumnsOf(grid), progress);
}

ExportResult GridToExcel(DBGrid &grid)
{
    return ExportGridList(grid,
                          [&grid](Query &data, const std::vector<TExcelColumn> &columns, ExportProgress &progress) {
                              return QueryToExcel(data, columns, grid.font().pointSize(), progress);
                          });
}

void ShowExportOutcome(const ExportResult &result)
{
    QString text;
    switch (result.outcome) {
    case ExportDone: {
        if (result.file.path.isEmpty())
            return;
        const QString saved = savedText(result.file.path);
        if (result.file.opened)
            Application.Notify(saved + u'.', ExportCaption);
        else
            Application.MessageBox(saved + u", но открыть его не удалось."_s, ExportCaption, MB_OK);
        return;
    }
    case ExportCancelled:
        return;
    case ExportNoClass:
        text = u"Не найдена программа для работы с таблицами. Список не создан."_s;
        break;
    case ExportNotStarted:
        text = u"Не удалось запустить программу для работы с таблицами. Список не создан."_s;
        break;
    // ExportFailed comes here. The reason gets its own line and a full stop, so reasons are given
    // without one.
    default:
        text = u"Не удалось сформировать список. Ничего не сохранено."_s;
        if (!result.reason.isEmpty())
            text += u'\n' + result.reason + u'.';
        break;
    }
    Application.MessageBox(text, ExportCaption, MB_OK | MB_ICONERROR);
}

void ShowSaveOutcome(const ExportResult &result)
{
    // The opened flag is left unread here: through ShowExportOutcome, a saved file with that flag
    // unset would be reported as one that failed to open.
    if (result.outcome == ExportDone && !result.file.path.isEmpty())
        Application.Notify(savedText(result.file.path) + u'.', ExportCaption);
    else
        ShowExportOutcome(result);
}
