// «Сохранить список...»: a grid's list saved as a CSV file where the user
// chooses, the columns the export to a spreadsheet takes from the grid, with
// the export's question about a long list, its progress and its messages.
#pragma once

#include "export/DBToExcel.h"

class DBGrid;
class QWidget;

ExportResult GridToCsv(DBGrid &grid, const QString &fileName);

// Asks where to save the list, in a dialog for CSV files; a name without the
// ending .csv is given it, and replaces a file only when the user says so.
// Empty when the user cancelled.
QString AskCsvFileName(QWidget *parent);

// Asks for the file, saves the list there and tells the user what came of it.
void SaveGridList(DBGrid &grid);
