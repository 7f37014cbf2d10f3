// Driving the real widgets as a user would: clicks on rows, on column titles
// and on tabs, and a right click that opens a grid's menu.
#pragma once

#include <QString>

#include <functional>

class DBGrid;
class QMenu;
class QTabWidget;

namespace Gui {

// Left click in the middle of a row's first visible cell.
void clickRow(DBGrid *grid, int row);
// Left click on the title of the column standing at a position.
void clickTitle(DBGrid *grid, int position);
void clickTab(QTabWidget *tabs, int index);
// Right click on a row (or below the rows for -1); while the grid's menu is
// open, whileOpen looks at it; then the menu is closed unless it chose an item.
void rightClick(DBGrid *grid, int row, const std::function<void(QMenu *)> &whileOpen);
// Right click and choose the menu item with this text.
void chooseFromMenu(DBGrid *grid, int row, const QString &item);
// The enabled state of every item of an open menu, as "+Text" or "-Text", separators left out.
QStringList itemStates(QMenu *menu);

} // namespace Gui
