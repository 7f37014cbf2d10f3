// The export of a data grid's list as the user starts it: the grid's columns
// in their present order with their titles and widths, a question first when
// the list is long, the progress in a dialog with Cancel, and what came of it
// told afterwards.
#pragma once

#include "export/DBToExcel.h"

#include <functional>
#include <vector>

class DBGrid;

// Entry k - 1 is the grid's column at position k - 1, its field name and
// title cut to the table's 20 characters.
std::vector<DBToExcel::TExcelColumn> ExcelColumnsOf(DBGrid &grid);

ExportResult GridToExcel(DBGrid &grid);

// What every format of the export shares: the grid's dataset and columns,
// the question first when the list is long, the progress in a dialog with
// Cancel; write makes the file.
using ListWriter = std::function<ExportResult(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns,
                                              ExportProgress &progress)>;
ExportResult ExportGridList(DBGrid &grid, const ListWriter &write);

// Tells the user about an outcome other than a cancel, with the reason of a
// failure; after a success, the file's name and folder: in a box when no
// program could open it, else in a notice that does not wait.
void ShowExportOutcome(const ExportResult &result);
// The same for a list saved where the user asked, which nothing opens: after
// a success, the file's name and folder in a notice that does not wait.
void ShowSaveOutcome(const ExportResult &result);
