#include "platform/widgets/DBGrid.h"

#include "platform/db/DataSource.h"
#include "platform/db/Query.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Progress.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStaticText>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

int TColumn::Index() const
{
    return m_grid->horizontalHeader()->visualIndex(m_section);
}

void TColumn::setIndex(int index)
{
    m_grid->horizontalHeader()->moveSection(Index(), index);
}

int TColumn::Width() const
{
    return m_grid->columnWidth(m_section);
}

void TColumn::setWidth(int width)
{
    m_grid->setColumnWidth(m_section, width);
}

DBGridModel::DBGridModel(DBGrid &grid) : m_grid(grid)
{
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_rows;
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid.ColumnCount();
}

Field *DBGridModel::field(int column) const
{
    Query *dataSet = m_grid.dataSet();
    return dataSet ? dataSet->FindField(m_grid.m_columns[size_t(column)]->FieldName) : nullptr;
}

const DBGridModel::Shown *DBGridModel::shown(const QModelIndex &index) const
{
    const quint64 key = quint64(index.row()) << 32 | quint64(index.column());
    if (auto found = m_shown.constFind(key); found != m_shown.cend())
        return &*found;
    const Field *shown = field(index.column());
    if (!shown)
        return nullptr;
    // The dataset may hold other rows than the grid knows of while its
    // controls are disabled; those show empty until it tells the grid.
    const QVariant value = m_grid.dataSet()->valueAt(index.row(), *shown);
    if (m_shown.size() >= 4096) // a few screens of a list
        m_shown.clear();
    return &*m_shown.insert(key, Shown{shown->textOf(value, true),
                                       value.typeId() == QMetaType::LongLong && shown->DataType != FieldType::String,
                                       m_grid.m_marked && m_grid.m_marked(index.row())});
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    QModelRoleData asked(role);
    multiData(index, QModelRoleDataSpan(asked));
    return asked.data();
}

void DBGridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    const Shown *cell = checkIndex(index, CheckIndexOption::IndexIsValid) ? shown(index) : nullptr;
    for (QModelRoleData &asked : roleDataSpan) {
        if (cell && asked.role() == Qt::DisplayRole)
            asked.setData(cell->text);
        else if (cell && asked.role() == Qt::TextAlignmentRole)
            asked.setData(QVariant::fromValue(Qt::AlignVCenter | (cell->number ? Qt::AlignRight : Qt::AlignLeft)));
        else if (cell && cell->marked && asked.role() == Qt::ForegroundRole)
            asked.setData(QBrush(m_grid.markColor()));
        else if (cell && cell->marked && asked.role() == Qt::AccessibleTextRole)
            asked.setData(cell->text.isEmpty() ? m_grid.m_markWord : cell->text + u", "_s + m_grid.m_markWord);
        else
            asked.clearData();
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return section < m_grid.ColumnCount() ? QVariant(m_grid.m_columns[size_t(section)]->Title) : QVariant();
    return section == m_grid.m_shownRow ? QVariant(u"▶"_s) : QVariant(QString());
}

void DBGridModel::forgetShown()
{
    m_shown.clear();
}

void DBGridModel::reset()
{
    beginResetModel();
    forgetShown();
    const Query *dataSet = m_grid.dataSet();
    m_rows = dataSet && dataSet->Active() ? dataSet->RowsHeld() : 0;
    endResetModel();
}

// The rows the dataset no longer has go, new ones come at the end, and those
// in both show their new values in place: a reset would make the view lay
// itself out anew, most of the cost of a move through a list whose details
// are read again at every step.
bool DBGridModel::reread()
{
    forgetShown();
    const Query *dataSet = m_grid.dataSet();
    const int rows = dataSet && dataSet->Active() ? dataSet->RowsHeld() : 0;
    const int before = m_rows;
    if (rows < before) {
        beginRemoveRows(QModelIndex(), rows, before - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > before) {
        beginInsertRows(QModelIndex(), before, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    const int kept = std::min(rows, before);
    if (kept > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
    return rows != before;
}

void DBGridModel::rowsArrived(int first, int count)
{
    if (first != m_rows) { // told of rows out of turn: the grid shows what is held
        reset();
        return;
    }
    beginInsertRows({}, first, first + count - 1);
    m_rows += count;
    endInsertRows();
}

void DBGridModel::rowChanged(int row)
{
    if (row >= 0 && row < m_rows && columnCount() > 0) {
        for (int column = 0; column < columnCount(); ++column)
            m_shown.remove(quint64(row) << 32 | quint64(column));
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

void DBGridModel::repaintAll()
{
    forgetShown();
    if (m_rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

namespace {

// Cells keep a narrow margin, as the layout's column widths expect.
class GridStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_FocusFrameHMargin ? 1 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// A header that measures itself once, not at every change of the grid: Qt's
// own measures the texts of hundreds of rows each time the current row moves
// or a detail list is read again. The row headers hold nothing but the
// indicator, so they are as wide as it; the column titles are fixed once the
// columns are made.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

    QSize sizeHint() const override
    {
        if (orientation() == Qt::Vertical) {
            if (!m_measured.isValid()) {
                QStyleOptionHeader option;
                initStyleOption(&option);
                option.text = u"▶"_s;
                m_measured = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
            }
            return {std::max(m_measured.width(), minimumWidth()), defaultSectionSize()};
        }
        if (!m_measured.isValid() || m_measuredSections != count()) {
            m_measured = QHeaderView::sizeHint();
            m_measuredSections = count();
        }
        return {length(), m_measured.height()};
    }

    // The row indicator moved: those two rows' headers are painted again.
    // Telling the model's views that header data changed would make each lay
    // itself out anew.
    void indicatorMoved(int oldRow, int newRow)
    {
        for (int row : {oldRow, newRow})
            if (row >= 0 && row < count())
                updateSection(row);
    }

protected:
    // Titles that do not show the selection are not painted again when it
    // changes: a whole row selected would have every title painted at every
    // step.
    QRegion visualRegionForSelection(const QItemSelection &selection) const override
    {
        return highlightSections() ? QHeaderView::visualRegionForSelection(selection) : QRegion();
    }
    // Nor when the current cell goes to another column.
    void currentChanged(const QModelIndex &current, const QModelIndex &old) override
    {
        if (highlightSections())
            QHeaderView::currentChanged(current, old);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_measured = QSize();
        QHeaderView::changeEvent(event);
    }

private:
    mutable QSize m_measured;
    mutable int m_measuredSections = -1;
};

// Cells painted as the style paints them, each text shaped once: the style
// shapes a cell's text three times at every paint, most of what showing a
// moved list costs.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const auto plain = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate;
        if ((cell.features & ~plain) || (cell.state & QStyle::State_Editing)
            || cell.text.contains(QChar::LineSeparator)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget *widget = cell.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        painter->save();
        painter->setClipRect(cell.rect, Qt::IntersectClip);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
        if (!cell.text.isEmpty())
            drawText(painter, cell, *style);
        if (cell.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(cell);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            const QPalette::ColorGroup group =
                cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
            focus.backgroundColor =
                cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

private:
    struct Shaped {
        QStaticText text;
        qreal advance;
        int height;
    };

    // One line, never wrapped nor elided (those of several lines the style
    // paints), placed as the style places it: inside the focus margins,
    // centred by its line height.
    void drawText(QPainter *painter, const QStyleOptionViewItem &cell, const QStyle &style) const
    {
        QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                      : QPalette::Text));
        painter->setFont(cell.font);
        const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
        const Shaped &shaped = shape(cell.text, cell.font);
        const Qt::Alignment alignment = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
        qreal x = area.x();
        if (alignment & Qt::AlignRight)
            x += area.width() - shaped.advance;
        else if (alignment & Qt::AlignHCenter)
            x += (area.width() - shaped.advance) / 2;
        const int top =
            QStyle::alignedRect(cell.direction, cell.displayAlignment, QSize(area.width(), shaped.height), area).top();
        painter->drawStaticText(QPointF(x, top), shaped.text);
    }

    const Shaped &shape(const QString &text, const QFont &font) const
    {
        if (font != m_font || m_shaped.size() > 4096) {
            m_shaped.clear();
            m_font = font;
        }
        auto found = m_shaped.find(text);
        if (found == m_shaped.end()) {
            QStaticText shaped(text);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(QTransform(), font);
            QTextLayout layout(text, font);
            QTextOption oneLine;
            oneLine.setWrapMode(QTextOption::ManualWrap);
            layout.setTextOption(oneLine);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            const qreal advance = line.naturalTextWidth();
            layout.endLayout();
            found = m_shaped.insert(text, Shaped{shaped, advance, layout.boundingRect().size().toSize().height()});
        }
        return *found;
    }

    mutable QHash<QString, Shaped> m_shaped;
    mutable QFont m_font;
};

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(*this)
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    static GridStyle *const style = new GridStyle;
    setStyle(style);
    setTextElideMode(Qt::ElideNone); // a long value is cut at the column's edge
    setModel(&m_model);
    setItemDelegate(new GridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false); // Tab goes on to the next control
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setSectionsClickable(true); // as the table view's own header: a click selects the row
    verticalHeader()->setHighlightSections(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setMinimumWidth(12);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (TColumn *column = columnOfSection(section))
            emit titleClick(*column);
    });
    // The titles and the row indicator keep their right clicks to themselves
    // unless told to hand them on.
    // A right click there opens the menu for the row that is current: a title
    // stands over no row, and the indicator is too easily hit beside the one
    // meant.
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this, Reporting([this, header](const QPoint &at) {
                    setFocus(Qt::OtherFocusReason);
                    openMenu(header->viewport()->mapToGlobal(at));
                }));
    }
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (TColumn *column = columnOfSection(index.column()))
            emit cellClick(*column);
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { moveDataSet(current); });
}

void DBGrid::setPopupMenu(QMenu *menu)
{
    m_menu = menu;
}

QMenu *DBGrid::PopupMenu() const
{
    return m_menu;
}

Query *DBGrid::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void DBGrid::setDataSource(DataSource *source)
{
    for (const auto &connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_source = source;
    if (Query *query = dataSet()) {
        m_connections.push_back(connect(query, &Query::dataSetChanged, this, [this] { bind(); }));
        m_connections.push_back(connect(query, &Query::scrolled, this, [this] { followDataSet(); }));
        m_connections.push_back(connect(query, &Query::rowsArrived, this,
                                        [this](int first, int count) { m_model.rowsArrived(first, count); }));
        m_connections.push_back(
            connect(query, &Query::recordChanged, this, [this](int row) { m_model.rowChanged(row); }));
        for (Query *lookup : query->lookupSources())
            m_connections.push_back(connect(lookup, &Query::dataSetChanged, this, [this] { m_model.repaintAll(); }));
    }
    bind();
}

TColumn &DBGrid::AddColumn(const QString &fieldName, const QString &title, int width)
{
    auto &column = m_columns.emplace_back(new TColumn(this, int(m_columns.size())));
    column->FieldName = fieldName;
    column->Title = title;
    m_model.reset(); // the header keeps the sections it had: their widths and places
    setColumnWidth(column->m_section, FormScale(this).x(width));
    return *column;
}

void DBGrid::setRowMark(std::function<bool(int row)> marked, const QString &word)
{
    m_marked = std::move(marked);
    m_markWord = word;
    m_model.repaintAll();
}

QColor DBGrid::markColor() const
{
    // A deep red on a light base, a light one on a dark base: either at a
    // contrast of about 7:1 to the base.
    return palette().color(QPalette::Base).lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
}

TColumn &DBGrid::Columns(int index)
{
    return *m_columns[size_t(horizontalHeader()->logicalIndex(index))];
}

TColumn *DBGrid::columnOfSection(int section)
{
    return section >= 0 && section < ColumnCount() ? m_columns[size_t(section)].get() : nullptr;
}

// The dataset was opened, closed or read again: show all of it anew.
void DBGrid::bind()
{
    m_following = true;
    const bool otherRows = m_model.reread();
    // Another number of rows starts again at the first cell, as a list shown anew does.
    if (otherRows)
        selectionModel()->clear();
    m_following = false;
    followDataSet();
    // A current row that stayed where it was is brought into sight, as a new one is.
    if (!otherRows && currentIndex().isValid())
        scrollTo(currentIndex());
}

void DBGrid::followDataSet()
{
    Query *query = dataSet();
    const int row = query && query->Active() && query->RecNo() <= m_model.rowCount() ? query->RecNo() - 1 : -1;
    m_following = true;
    if (row < 0) {
        selectionModel()->clear();
    } else if (currentIndex().row() != row) {
        const QModelIndex target = m_model.index(row, std::max(currentIndex().column(), 0));
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // A shown grid has scrolled to its new current row by itself.
        if (!isVisible())
            scrollTo(target);
    }
    m_following = false;
    const int was = m_shownRow;
    m_shownRow = row;
    static_cast<GridHeader *>(verticalHeader())->indicatorMoved(was, row);
}

void DBGrid::moveDataSet(const QModelIndex &current)
{
    Query *query = dataSet();
    if (m_following || !query || !current.isValid())
        return;
    try {
        query->setRecNo(current.row() + 1);
    } catch (const std::exception &error) {
        Application.ShowException(error);
    }
}

void DBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // The keys open the menu themselves, at the current row: a platform's
    // own keyboard request would place it at the mouse, and come twice.
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->accept();
        return;
    }
    rightClicked(event->globalPos());
}

void DBGrid::rightClicked(const QPoint &globalPos)
{
    setFocus(Qt::OtherFocusReason);
    // Only a row the user sees under the mouse: indexAt also answers for a
    // point above the rows' area, with the row scrolled half out of sight.
    const QPoint at = viewport()->mapFromGlobal(globalPos);
    const QModelIndex under = viewport()->rect().contains(at) ? indexAt(at) : QModelIndex();
    if (under.isValid())
        selectionModel()->setCurrentIndex(under, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    openMenu(globalPos);
}

void DBGrid::openMenu(const QPoint &globalPos)
{
    if (m_menu)
        m_menu->exec(globalPos);
}

bool DBGrid::RunMenuItem(QAction *item)
{
    if (!m_menu || !m_menu->actions().contains(item))
        return false;
    emit m_menu->aboutToShow();
    if (item->isEnabled())
        item->trigger();
    return true;
}

bool DBGrid::runMenuShortcut(const QKeyEvent &press)
{
    if (!m_menu)
        return false;
    // Enter on the keypad is the same command as Return.
    const QKeySequence pressed(QKeyCombination(press.modifiers() & ~Qt::KeypadModifier, Qt::Key(press.key())));
    for (QAction *action : m_menu->actions())
        if (action->shortcuts().contains(pressed))
            return RunMenuItem(action);
    return false;
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    const bool menuKey =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        const QRect cell = visualRect(currentIndex());
        openMenu(viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint()));
        return;
    }
    if (runMenuShortcut(*event))
        return;
    // The last row is the whole list's, not the last one read so far.
    const bool toTheEnd = event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier);
    if (toTheEnd && !wholeList())
        return;
    QTableView::keyPressEvent(event);
}

void DBGrid::keyboardSearch(const QString &search)
{
    if (!wholeList())
        return;
    const auto searched = std::find_if(m_columns.begin(), m_columns.end(),
                                       [this](const auto &column) { return column->FieldName == m_searchField; });
    // The search runs down the current cell's column, from the current row.
    if (searched != m_columns.end() && m_model.rowCount() > 0 && currentIndex().column() != (*searched)->m_section)
        selectionModel()->setCurrentIndex(m_model.index(std::max(currentIndex().row(), 0), (*searched)->m_section),
                                          QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
}

bool DBGrid::wholeList()
{
    Query *query = dataSet();
    if (!query || !query->Reading())
        return true;
    WaitCursor wait(crSQLWait);
    WorkProgress progress(u"Чтение списка"_s);
    return query->FinishReading(progress.reading(u"Чтение списка"_s));
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

void DBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit entered();
}
