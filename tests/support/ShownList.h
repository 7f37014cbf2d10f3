// A grid's list as the user sees it on screen, for the tests of its outputs:
// the column titles and every row's cells, in the order the columns stand.
#pragma once

#include <QList>
#include <QStringList>

class DBGrid;

QStringList shownTitles(DBGrid *grid);
QList<QStringList> shownRows(DBGrid *grid);
