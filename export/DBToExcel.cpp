#include "export/DBToExcel.h"

#include "platform/db/Query.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <new>

using namespace Qt::StringLiterals;

namespace DBToExcel {

std::vector<TExcelColumn> ColumnTable(21);
std::shared_ptr<Spreadsheet> Excel;
std::shared_ptr<SpreadsheetWorkbook> WorkBook;
SavedFile LastFile;
QString LastFailure;

} // namespace DBToExcel

using namespace DBToExcel;

namespace {

constexpr int QuestionRows = 1000;
constexpr int NameLength = 20;
// Excel's column-width unit in pixels of the grid.
constexpr double WidthPerPixel = 0.1357;
const QString ExportCaption = u"Создание списка"_s;

void fillColumnTable(DBGrid &grid)
{
    const int count = grid.ColumnCount();
    if (ColumnTable.size() < size_t(count))
        ColumnTable.resize(size_t(count));
    for (int k = 1; k <= count; ++k) {
        TColumn &column = grid.Columns(k - 1);
        ColumnTable[size_t(k - 1)] = TExcelColumn{column.FieldName.left(NameLength), column.Title.left(NameLength),
                                                  column.Width()};
    }
}

void writeTitles(int count)
{
    for (int k = 1; k <= count; ++k) {
        const TExcelColumn &entry = ColumnTable[size_t(k - 1)];
        WorkBook->WorkSheets(1).setCells(1, k, entry.Title);
        const QString letters = ColumnLetters(k);
        WorkBook->WorkSheets(1).setColumnWidth(letters + u':' + letters, entry.Width * WidthPerPixel);
    }
}

// A value that cannot be read goes into the sheet empty; the export goes on.
QString cellText(const Field &field) noexcept
{
    try {
        const QVariant value = field.Value(); // read once: a text is decoded at every read
        if (value.isNull())
            return QString();
        // The running time: its time of day alone, as the user's regional settings write it.
        if (field.FieldName == u"STime"_s)
            return OleDate::timeText(value.toDouble());
        return field.textOf(value, false);
    } catch (const std::exception &) {
        return QString();
    }
}

SheetValues readRows(Query &data, int rows, int count, WorkProgress &progress)
{
    SheetValues values(static_cast<size_t>(rows), std::vector<QString>(static_cast<size_t>(count)));
    // A field the dataset does not have fails the whole export.
    std::vector<Field *> fields;
    for (int k = 1; k <= count; ++k)
        fields.push_back(&data.FieldByName(ColumnTable[size_t(k - 1)].FieldName));
    data.First();
    for (size_t row = 0; !data.Eof() && row < values.size(); ++row) {
        for (size_t k = 0; k < fields.size(); ++k)
            values[row][k] = cellText(*fields[k]);
        data.Next();
        progress.rows(u"Чтение строк списка"_s, qint64(row + 1), qint64(values.size()));
    }
    return values;
}

// Walks the rows with the controls disabled; however it ends, the dataset is
// back on its first row with its controls enabled.
SheetValues walkRows(Query &data, int rows, int count, WorkProgress &progress)
{
    data.DisableControls();
    auto restore = [&data] {
        try {
            data.First();
        } catch (const std::exception &) {
        }
        data.EnableControls();
    };
    SheetValues values;
    try {
        values = readRows(data, rows, count, progress);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return values;
}

void writeBlock(int rows, int count, int fontSize, const SheetValues &values)
{
    const SheetCell from = WorkBook->WorkSheets(1).Cells(2, 1);
    const SheetCell to = WorkBook->WorkSheets(1).Cells(rows + 1, count);
    const SheetRange block = WorkBook->WorkSheets(1).Range(from, to);
    WorkBook->WorkSheets(1).setNumberFormat(block, u"@"_s);
    WorkBook->WorkSheets(1).setFontSize(block, fontSize);
    WorkBook->WorkSheets(1).setValue(block, values);
}

void showExcel()
{
    Excel->setEnableEvents(true);
    Excel->setVisible(true);
    if (Excel->WindowState() == xlMinimized)
        Excel->setWindowState(xlNormal);
    Excel->setScreenUpdating(true);
}

// The new workbook is dropped and the spreadsheet told to quit, even one that
// ran before; neither may stop the other.
void abandonExport()
{
    if (Excel) {
        try {
            if (WorkBook)
                WorkBook->Close(false);
        } catch (const std::exception &) {
        }
        try {
            Excel->Quit();
        } catch (const std::exception &) {
        }
    }
    WorkBook.reset();
    Excel.reset();
}

// Our layers say what failed in Russian (the dataset's rows are in memory, so
// a read fails with the layer's words, never the engine's); anything else
// would be a library's English.
QString reasonOf(const std::exception &failure)
{
    if (const auto *sheet = dynamic_cast<const SpreadsheetError *>(&failure))
        return sheet->message();
    if (const auto *data = dynamic_cast<const DatabaseError *>(&failure))
        return data->message();
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return u"не хватило памяти"_s;
    return u"внутренняя ошибка программы"_s;
}

void noteSavedFile()
{
    if (const auto *xlsx = dynamic_cast<const XlsxSpreadsheet *>(Excel.get()))
        LastFile = SavedFile{xlsx->SavedPath(), xlsx->Opened()};
}

// The saving of the workbook shows its progress in the export's dialog while
// the export runs; the spreadsheet outlives it.
auto showSavingIn(WorkProgress &progress)
{
    const std::shared_ptr<XlsxSpreadsheet> xlsx = std::dynamic_pointer_cast<XlsxSpreadsheet>(Excel);
    if (xlsx)
        xlsx->SaveProgress = {[&progress](const QString &what, qint64 done, qint64 total) {
                                  progress.rows(what, done, total);
                              },
                              [&progress](const QString &what, const std::function<void()> &work) {
                                  progress.whole(what, work);
                              }};
    return qScopeGuard([xlsx] {
        if (xlsx)
            xlsx->SaveProgress = {};
    });
}

} // namespace

int GridToExcel(DBGrid &grid)
{
    LastFile = SavedFile{};
    LastFailure.clear();
    Query *data = grid.dataSet();
    const int rows = data ? data->RecordCount() : 0;
    const int count = grid.ColumnCount();

    if (rows > QuestionRows
        && Application.MessageBox(u"В списке > 1000 строк! Вы действительно хотите сформировать список?"_s,
                                  ExportCaption, MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO)
               != IDYES)
        return ExportDone;

    if (!OleClassRegistered(ExcelProgId))
        return ExportNoClass;

    std::shared_ptr<Spreadsheet> running = SpreadsheetClasses::GetActiveObject(ExcelProgId);
    if (!running)
        running = SpreadsheetClasses::CreateObject(ExcelProgId);
    if (!running)
        return ExportNotStarted;
    Excel = running;

    const int recNo = data ? data->RecNo() : 0;
    WorkProgress progress(ExportCaption);
    const auto saving = showSavingIn(progress);
    try {
        Excel->setEnableEvents(false);
        WorkBook = Excel->WorkbooksAdd();
        if (!WorkBook)
            throw SpreadsheetError(u"Книга не создана"_s);
        fillColumnTable(grid);
        writeTitles(count);
        if (!data)
            throw DatabaseError(u"У таблицы нет набора данных"_s);
        const SheetValues values = walkRows(*data, rows, count, progress);
        writeBlock(rows, count, grid.font().pointSize(), values);
        showExcel();
    } catch (const WorkCancelled &) {
        abandonExport();
        data->setRecNo(recNo);
        return ExportCancelled;
    } catch (const std::exception &failure) {
        LastFailure = reasonOf(failure);
        abandonExport();
        return ExportFailed;
    }
    noteSavedFile();
    return ExportDone;
}

QString ColumnLetters(int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

bool OleClassRegistered(const QString &progId)
{
    return SpreadsheetClasses::IsRegistered(progId);
}

void ShowExportOutcome(int outcome)
{
    QString text;
    switch (outcome) {
    case ExportDone: {
        if (LastFile.path.isEmpty())
            return;
        const QFileInfo file(LastFile.path);
        const QString saved = u"Список сохранён в файл «%1» в папке «%2»"_s.arg(
            file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
        if (LastFile.opened)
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
    default:
        text = u"Не удалось сформировать список. Ничего не сохранено."_s;
        if (!LastFailure.isEmpty())
            text += u'\n' + LastFailure + u'.';
        break;
    }
    Application.MessageBox(text, ExportCaption, MB_OK | MB_ICONERROR);
}

void DBToExcelStart()
{
    SpreadsheetClasses::Register(ExcelProgId, [] { return std::make_shared<XlsxSpreadsheet>(); });
}

void DBToExcelEnd()
{
    WorkBook.reset();
    Excel.reset();
}
