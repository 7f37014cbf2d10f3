// Writes the rows of a dataset to a CSV file: a record of the columns'
// titles, then every row as its grid shows it (dates and running times in
// the grid's formats). Like the export to a spreadsheet it shows nothing:
// its progress and a cancel come through ExportProgress, and a failure or a
// cancel leaves the file's name as it was.
#pragma once

#include "export/DBToExcel.h"

ExportResult QueryToCsv(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns, const QString &fileName,
                        ExportProgress &progress);
