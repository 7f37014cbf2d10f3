/*
 * Saves a grid's rows as a CSV file under a name the user picks. The name is settled first, and an
 * empty one ends the run without a message. ExportGridList then supplies the dataset, columns and
 * progress to a CSV writer, and its result goes to ShowSaveOutcome.
 */
#include "ui/main/GridCsv.h"

#include "export/DBToCsv.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "ui/main/GridExport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QString Ending = u".csv"_s;
const QString DialogCaption = u"Сохранить список"_s;

} // namespace

ExportResult GridToCsv(DBGrid &grid, const QString &fileName)
{
    // The writer holds fileName by reference, which works because ExportGridList calls it before
    // returning and keeps no copy.
    return ExportGridList(
        grid, [&fileName](Query &data, const std::vector<DBToExcel::TExcelColumn> &columns, ExportProgress &progress) {
            return QueryToCsv(data, columns, fileName, progress);
        });
}

QString AskCsvFileName(QWidget *parent)
{
    QFileDialog dialog(parent, DialogCaption,
                       QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                           .filePath(u"Список фильмов"_s + Ending));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(u"Файлы CSV (*.csv)"_s);
    // The dialog gives a name without any ending this one, and asks before replacing a file.
    dialog.setDefaultSuffix(Ending.mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    // "films.CSV" passes unchanged, while "films.txt" becomes "films.txt.csv", a name that needs
    // its own check for an existing file.
    if (chosen.endsWith(Ending, Qt::CaseInsensitive))
        return chosen;
    // Another ending: the dialog asked about another name than the one saved.
    const QString named = chosen + Ending;
    if (QFileInfo::exists(named)
        && Application.MessageBox(u"Файл «%1» уже существует. Заменить его?"_s.arg(QDir::toNativeSeparators(named)),
                                  DialogCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return {};
    return named;
}

void SaveGridList(DBGrid &grid)
{
    const QString fileName = AskCsvFileName(grid.window());
    if (fileName.isEmpty())
        return;
    // The inner block ends the wait cursor before the outcome is shown.
    ExportResult outcome;
    {
        WaitCursor wait(crSQLWait);
        outcome = GridToCsv(grid, fileName);
    }
    ShowSaveOutcome(outcome);
}
