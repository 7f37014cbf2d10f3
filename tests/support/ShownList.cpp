/*
 * Reads a grid's titles and cells in the order its header shows them, turning each visual position
 * into a model column through logicalIndex().
 */
#include "tests/support/ShownList.h"

#include "platform/widgets/DBGrid.h"

#include <QHeaderView>

QStringList shownTitles(DBGrid *grid)
{
    QStringList titles;
    // With model column 2 dragged to the front, position 0 reads column 2.
    for (int at = 0; at < grid->model()->columnCount(); ++at)
        titles.append(grid->model()->headerData(grid->horizontalHeader()->logicalIndex(at), Qt::Horizontal).toString());
    return titles;
}

QList<QStringList> shownRows(DBGrid *grid)
{
    QList<QStringList> rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        QStringList cells;
        for (int at = 0; at < grid->model()->columnCount(); ++at)
            cells.append(grid->model()->index(row, grid->horizontalHeader()->logicalIndex(at)).data().toString());
        rows.append(cells);
    }
    return rows;
}
