// Copies the rows of a dataset into a new spreadsheet workbook: the columns
// of a list with their titles and widths, every row, every value as text. It
// shows nothing itself: its progress and a cancel come in through
// ExportProgress, and what came of it goes back to the caller to tell.
#pragma once

#include "platform/sheet/Spreadsheet.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class Query;

// The class the export looks for.
inline const QString ExcelProgId = QStringLiteral("Excel.Application");

// What an export ended with.
enum ExportOutcome : int {
    ExportDone = 0,       // exported and shown, or the user declined a long list
    ExportNoClass = 1,    // no spreadsheet class registered
    ExportNotStarted = 2, // the spreadsheet could be neither reached nor started
    ExportFailed = 3,     // a call or a data read failed; the workbook was dropped
    ExportCancelled = 4,  // the user cancelled its progress: nothing saved, the list on its row again
};

struct ExportResult {
    int outcome = ExportDone;
    QString reason; // why it failed, in Russian; empty when it did not
    SheetFile file; // where it went, when the spreadsheet saves files
};

namespace DBToExcel {

struct TExcelColumn {
    QString FieldName; // at most 20 characters
    QString Title;     // at most 20 characters
    int Width = 0;     // pixels
};

// Kept from one export to the next; cleared after a failed one.
extern std::shared_ptr<Spreadsheet> Excel;
extern std::shared_ptr<SpreadsheetWorkbook> WorkBook;

} // namespace DBToExcel

// Told of the export's progress; an answer false cancels it. Anything it
// throws fails the export with that error.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // Rows read of all, at every row.
    virtual bool rows(qint64 done, qint64 total) = 0;
    // Runs a step of the saving that cannot be split, named what; false when
    // cancelled meanwhile.
    virtual bool whole(const QString &what, const std::function<void()> &work) = 0;
};

// Column k of the sheet is columns[k - 1]; the rows are written in fontSize.
// However it ends, the dataset's controls are enabled again and it is on its
// first row, or after a cancel on the row it was on.
ExportResult QueryToExcel(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns, int fontSize,
                          ExportProgress &progress);

// Why an export failed, for ExportResult::reason: our layers' own Russian
// words; anything else would be a library's English, so it is named only.
QString ExportFailureReason(const std::exception &failure);

// Letter name of a 1-based column: 1 "A", 26 "Z", 27 "AA"...
QString ColumnLetters(int column);
bool OleClassRegistered(const QString &progId);

// Module start registers XlsxSpreadsheet as "Excel.Application"; module end
// releases the application and workbook references.
void DBToExcelStart();
void DBToExcelEnd();

// The module's start and end for main(), as one object that lives as long as the program.
class DBToExcelModule {
public:
    DBToExcelModule() { DBToExcelStart(); }
    ~DBToExcelModule() { DBToExcelEnd(); }
    DBToExcelModule(const DBToExcelModule &) = delete;
    DBToExcelModule &operator=(const DBToExcelModule &) = delete;
};
