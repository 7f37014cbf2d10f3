// A data grid: a table over the dataset of a data source, with columns that
// name its fields. The grid's current row is the dataset's current row, both
// ways; it never edits in place. A right click gives the grid the focus and
// opens the grid's menu: on a row, for that row, made current; on a title or
// the row indicator, for the row already current. The menu key and Shift+F10
// open it at the current row, and the shortcut of an item of the menu runs
// that item. A key that goes to the end of the list, or searches it, first
// waits for the rows the dataset is still reading.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class DataSource;
class DBGrid;
class Field;
class Query;
class QMenu;

class TColumn {
public:
    QString FieldName;
    QString Title;
    // The column's position in the grid, which changes when the user drags it.
    int Index() const;
    void setIndex(int index); // the other columns move aside, as when dragged
    int Width() const;
    void setWidth(int width);

private:
    friend class DBGrid;
    TColumn(DBGrid *grid, int section) : m_grid(grid), m_section(section) {}
    DBGrid *m_grid;
    int m_section; // the column's logical section in the header
};

class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(DBGrid &grid);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // What a paint asks of a cell at once, from one look at it.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void reset();
    // After the dataset was read again; true when it has another number of rows.
    bool reread();
    // Rows the dataset read on after those the grid shows.
    void rowsArrived(int first, int count);
    void rowChanged(int row);
    void repaintAll();

private:
    // A cell as shown: formatted once, not at every paint.
    struct Shown {
        QString text;
        bool number = false;
        bool marked = false;
    };
    const Shown *shown(const QModelIndex &index) const;
    void forgetShown();
    Field *field(int column) const;
    DBGrid &m_grid;
    int m_rows = 0;                        // as the grid was last told
    mutable QHash<quint64, Shown> m_shown; // by row and column, until the dataset tells of a change
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    Query *dataSet() const;

    // The width in design pixels (see FormScale).
    TColumn &AddColumn(const QString &fieldName, const QString &title, int width);
    int ColumnCount() const { return int(m_columns.size()); }
    // The column standing at a position, as the user sees them.
    TColumn &Columns(int index);

    // The column that letters typed into the grid search, by its field
    // (without one, the current cell's column).
    void setSearchField(const QString &fieldName) { m_searchField = fieldName; }
    void keyboardSearch(const QString &search) override;

    // Rows that must stand out (a disc past its day): their texts in a
    // warning colour that reads on a light palette and on a dark one, and
    // word after each cell's text for a screen reader. marked is asked of a
    // row of the dataset; an empty function marks none.
    void setRowMark(std::function<bool(int row)> marked, const QString &word);
    // The colour of a marked row's texts on the grid's palette.
    QColor markColor() const;
    // Tells the grid that which rows are marked may have changed (the day turned).
    void marksChanged() { m_model.repaintAll(); }

    bool Focused() const { return hasFocus(); }
    void setPopupMenu(QMenu *menu);
    QMenu *PopupMenu() const;
    // Runs an item of the grid's menu as the menu would offer it now: its
    // preparation runs first, and a disabled item does nothing. False when
    // the menu has no such item.
    bool RunMenuItem(QAction *item);

signals:
    void titleClick(TColumn &column);
    void cellClick(TColumn &column);
    void dblClick(); // anywhere in the rows' area, also below the last row
    void entered();  // the focus came from another control

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    friend class DBGridModel;
    friend class TColumn;
    void bind();
    void followDataSet();
    void moveDataSet(const QModelIndex &current);
    TColumn *columnOfSection(int section);
    // Focus, the row under the mouse made current, the menu.
    void rightClicked(const QPoint &globalPos);
    void openMenu(const QPoint &globalPos);
    // Runs the item of the menu whose shortcut was pressed; false when none has it.
    bool runMenuShortcut(const QKeyEvent &press);
    // Waits for the rows still being read, with the progress of a long wait;
    // false when the user cancelled it.
    bool wholeList();

    DBGridModel m_model;
    DataSource *m_source = nullptr;
    std::vector<std::unique_ptr<TColumn>> m_columns; // by logical section
    std::vector<QMetaObject::Connection> m_connections;
    QPointer<QMenu> m_menu;
    QString m_searchField;
    std::function<bool(int row)> m_marked;
    QString m_markWord;
    int m_shownRow = -1; // the row the indicator marks
    bool m_following = false;
};
