// A grid's list on paper: every row of its dataset, as the grid shows it,
// under the titles of the columns the export takes from the grid, the
// columns across the page's width in the grid's proportions, a cell's text
// wrapped within it (over three lines at most, the rest cut with an
// ellipsis). Every page is headed by the list's name and today's date and
// numbered «Страница N из M» at its foot.
#pragma once

class DBGrid;
class QPrinter;
class QString;

// Draws the list on the printer's pages, with the wait cursor and, when it
// lasts, a progress with Cancel. False when the user cancelled: before the
// pages were laid out nothing is printed, after it the print run is
// aborted. Throws ReasonedError when the printer cannot start.
bool PrintRows(QPrinter &printer, DBGrid &grid, const QString &listName);

// «Печать...»: the list in a print preview, from which the user prints it
// or, through the print dialog, saves it as a PDF file.
void PrintGrid(DBGrid &grid, const QString &listName);
