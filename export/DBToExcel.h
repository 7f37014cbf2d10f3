// Copies the list of a data grid into a new spreadsheet workbook: the grid's
// columns in their present order with their titles and widths, every row of
// its dataset, every value as text.
#pragma once

#include "platform/sheet/Spreadsheet.h"

#include <QString>

#include <memory>
#include <vector>

class DBGrid;

// The class the export looks for.
inline const QString ExcelProgId = QStringLiteral("Excel.Application");

// What GridToExcel ended with.
enum ExportOutcome : int {
    ExportDone = 0,        // exported and shown, or the user declined a long list
    ExportNoClass = 1,     // no spreadsheet class registered
    ExportNotStarted = 2,  // the spreadsheet could be neither reached nor started
    ExportFailed = 3,      // a call or a data read failed; the workbook was dropped
    ExportCancelled = 4,   // the user cancelled its progress: nothing saved, the list on its row again
};

int GridToExcel(DBGrid &grid);
// Letter name of a 1-based column: 1 "A", 26 "Z", 27 "AA"...
QString ColumnLetters(int column);
bool OleClassRegistered(const QString &progId);

// Tells the user about an outcome other than a cancel, with the reason of a
// failure; after a success, the file's name and folder: in a box when no
// program could open it, else in a notice that does not wait.
void ShowExportOutcome(int outcome);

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

namespace DBToExcel {

struct TExcelColumn {
    QString FieldName; // at most 20 characters
    QString Title;     // at most 20 characters
    int Width = 0;     // pixels
};

// Entry k - 1 is the grid's column at position k - 1. At least 21 entries;
// more when a grid has more columns. Kept until the next export.
extern std::vector<TExcelColumn> ColumnTable;
// Kept from one export to the next; cleared after a failed one.
extern std::shared_ptr<Spreadsheet> Excel;
extern std::shared_ptr<SpreadsheetWorkbook> WorkBook;

// Where the last export's file went, when its spreadsheet saves files.
struct SavedFile {
    QString path; // empty: none saved
    bool opened = false;
};
extern SavedFile LastFile;
// Why the last export failed, in Russian; empty when it did not.
extern QString LastFailure;

} // namespace DBToExcel
