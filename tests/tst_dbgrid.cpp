// The data grid over a real dataset: a consistent model, the current row
// shared with the dataset both ways, values in their display formats, one
// repaint per EnableControls, a detail grid that follows its master in place,
// cells painted as the style paints them, and what clicks on titles and right
// clicks do.
#include "platform/db/Reopen.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Counts the paints a widget gets.
class Paints : public QObject {
public:
    // The filter counts from this moment on, so paints that are still pending have to be processed
    // before one of these is made.
    explicit Paints(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison is a bool, so a paint adds 1 and other events add 0.
        count += event->type() == QEvent::Paint;
        // False passes the event on to the widget, which paints as it would without the counter.
        return false;
    }
};

} // namespace

// Qt Test calls init() and cleanup() around each test, and around each row of a _data function, so
// a test may change the catalogue or the grid without affecting the next one.
class TestDBGrid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void modelStaysConsistent();
    void currentRowBothWays();
    void valuesInTheirFormats();
    void oneRepaintPerEnableControls();
    void readAgainShowsTheNewRows_data();
    void readAgainShowsTheNewRows();
    void lookupSourceReadAgainRepaints();
    void detailFollowsInPlace_data();
    void detailFollowsInPlace();
    void cellsPaintAsTheStyleDoes_data();
    void cellsPaintAsTheStyleDoes();
    void anotherRowLeavesTheTitlesUnpainted_data();
    void anotherRowLeavesTheTitlesUnpainted();
    void titleClickNamesTheColumnWhereverItStands();
    void rightClickFocusesMovesAndOpensTheMenu();
    void rightClickOnTitlesAndIndicatorOpensTheMenu_data();
    void rightClickOnTitlesAndIndicatorOpensTheMenu();
    void doubleClickBelowTheRowsIsADoubleClick();

private:
    DBGrid *filmGrid();
    // Both are made in init() and deleted in cleanup(); the members hold them because the tests
    // share nothing else.
    CatalogueFixture *m_fixture = nullptr;
    DBGrid *m_grid = nullptr;
};

void TestDBGrid::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
    // Without another ORDER BY the films come by title: амели (4), Брат (3), Ёлки (2), Зеркало
    // (5), Матрица (1). Grid rows count from 0 and RecNo from 1, so row 3 is record 4, which is
    // film 5.
    DA->Film.Open();
    m_grid = new DBGrid;
    m_grid->resize(700, 300);
    // The order here gives the column numbers used throughout: 0 is LookBox, 2 is NameR, 5 is
    // Prim.
    for (const char *field : {"LookBox", "IndFilm", "NameR", "NameE", "STime", "Prim"})
        m_grid->AddColumn(QString::fromLatin1(field), QString::fromLatin1(field), 100);
    m_grid->setDataSource(&DA->DSFilm);
    m_grid->show();
    m_grid->activateWindow(); // keyboard focus needs the active window
    QVERIFY(QTest::qWaitForWindowActive(m_grid));
}

void TestDBGrid::cleanup()
{
    // The grid goes first: it is attached to DA->DSFilm, whose catalogue the fixture opened.
    delete m_grid;
    delete m_fixture;
}

void TestDBGrid::modelStaysConsistent()
{
    // The tester listens to the model's signals and reports a broken rule as a test failure, so
    // the steps below are checks even where nothing is compared.
    QAbstractItemModelTester tester(m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Query &film = DA->Film;
    film.Close();
    film.Open();
    film.Next();
    film.Refresh();
    // Closing, changing the query and opening again reach the grid as a single change, here with
    // the rows in a different order.
    WithControlsDisabled(film, [&] {
        film.Close();
        film.SQL[2] = u"ORDER BY IndFilm"_s;
        film.Open();
    });
    // The rows go behind the dataset's back, so the grid learns of it only at the Refresh. Films
    // 3, 4 and 5 are deleted, which leaves 2 rows.
    m_fixture->exec(u"DELETE FROM Film WHERE IndFilm > 2"_s);
    film.Refresh();
    QCOMPARE(m_grid->model()->rowCount(), 2);
    film.Close();
    QCOMPARE(m_grid->model()->rowCount(), 0);
}

void TestDBGrid::currentRowBothWays()
{
    // From the grid to the dataset first: the click on row 3 must make record 4 current, and the
    // datasets that depend on the film must follow.
    Gui::clickRow(m_grid, 3);
    QCOMPARE(DA->Film.RecNo(), 4);
    QCOMPARE(DA->ListCat.FieldByName(u"toFilm"_s).AsInteger(), 5); // Зеркало's category followed

    QVERIFY(DA->Film.Locate(u"IndFilm"_s, 3)); // Брат, the second row
    QCOMPARE(m_grid->currentIndex().row(), 1);
    QCOMPARE(m_grid->model()->headerData(1, Qt::Vertical).toString(), u"▶"_s);
    // Row 3 was current until the Locate, so its indicator must have been cleared.
    QCOMPARE(m_grid->model()->headerData(3, Qt::Vertical).toString(), QString());

    // The key starts from the row the dataset chose, not from the one clicked earlier: row 1
    // becomes row 2, record 3.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(DA->Film.RecNo(), 3);
}

void TestDBGrid::valuesInTheirFormats()
{
    QAbstractItemModel *model = m_grid->model();
    const auto cell = [model](int row, int column, int role = Qt::DisplayRole) {
        return model->data(model->index(row, column), role);
    };
    // Row 2 is Ёлки: box A1, disc 2, 0.0625 of a day.
    QCOMPARE(cell(2, 0).toString(), u"A1"_s);
    QCOMPARE(cell(2, 1).toString(), u"2"_s);
    // The running time is stored as a fraction of a day: 0.0625 * 24 = 1.5 hours, shown as
    // 01:30:00.
    QCOMPARE(cell(2, 4).toString(), u"01:30:00"_s);
    // Numbers stand to the right and texts to the left; the flags are masked because the value may
    // hold a vertical alignment as well.
    QVERIFY(cell(2, 1, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    QVERIFY(cell(2, 2, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
    // Row 3 is Зеркало: NULL box, no running time, NULL note.
    QCOMPARE(cell(3, 0).toString(), QString());
    QCOMPARE(cell(3, 4).toString(), QString());
    QCOMPARE(cell(3, 5).toString(), QString());
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"NameR"_s);
}

void TestDBGrid::oneRepaintPerEnableControls()
{
    // A reset and a dataChanged both make the view repaint, so the test adds them up and leaves
    // open which of the two the model chooses.
    QSignalSpy resets(m_grid->model(), &QAbstractItemModel::modelReset);
    QSignalSpy repaints(m_grid->model(), &QAbstractItemModel::dataChanged);
    Query &film = DA->Film;
    film.DisableControls();
    film.Close();
    film.Open();
    film.Refresh();
    film.Next();
    // Four changes have been made by now, and none may reach the view while the controls are
    // disabled.
    QCOMPARE(resets.count() + repaints.count(), 0);
    film.EnableControls();
    QCOMPARE(resets.count() + repaints.count(), 1);
}

void TestDBGrid::readAgainShowsTheNewRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("titles");
    // These two columns count signals, not rows; as each change touches one row at most, the
    // numbers happen to agree.
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::newRow("as many rows, one renamed")
        << u"UPDATE Film SET NameR = 'Брат 2' WHERE IndFilm = 3"_s
        << QStringList{u"амели"_s, u"Брат 2"_s, u"Ёлки"_s, u"Зеркало"_s, u"Матрица"_s} << 0 << 0;
    QTest::newRow("a row fewer") << u"DELETE FROM Film WHERE IndFilm = 2"_s
                                 << QStringList{u"амели"_s, u"Брат"_s, u"Зеркало"_s, u"Матрица"_s} << 1 << 0;
    // Жмурки sorts between Ёлки and Зеркало, so the new row appears in the middle and not at the
    // end.
    QTest::newRow("a row more") << u"INSERT INTO Film (IndFilm, NameR) VALUES (6, 'Жмурки')"_s
                                << QStringList{u"амели"_s,  u"Брат"_s,    u"Ёлки"_s,
                                               u"Жмурки"_s, u"Зеркало"_s, u"Матрица"_s}
                                << 0 << 1;
}

void TestDBGrid::readAgainShowsTheNewRows()
{
    QFETCH(QString, change);
    QFETCH(QStringList, titles);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    // Starting away from the first row makes the return to row 0 and the move of the indicator
    // visible.
    Gui::clickRow(m_grid, 3); // Зеркало
    QSignalSpy resets(m_grid->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(m_grid->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(m_grid->model(), &QAbstractItemModel::rowsInserted);
    m_fixture->exec(change);
    // Read again as a title click does: on the first row, one notice to the grid.
    Reopen(DA->Film);

    QCOMPARE(resets.count(), 0); // the view is not laid out anew
    QCOMPARE(removals.count(), removed);
    QCOMPARE(insertions.count(), inserted);
    QCOMPARE(Gui::shown(m_grid, 2), titles);
    QCOMPARE(m_grid->currentIndex().row(), 0);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), u"▶"_s);
    QCOMPARE(m_grid->model()->headerData(3, Qt::Vertical).toString(), QString()); // the indicator moved
}

void TestDBGrid::lookupSourceReadAgainRepaints()
{
    // Only Box is read again, not Film: the grid must repaint because its LookBox column takes its
    // text from there.
    QSignalSpy repaints(m_grid->model(), &QAbstractItemModel::dataChanged);
    m_fixture->exec(u"UPDATE Box SET Nomer = 'Z9' WHERE IndBox = 1"_s);
    DA->Box.Close();
    DA->Box.Open();
    QVERIFY(repaints.count() > 0);
    // Row 2 is Ёлки, which lies in box 1, so its cell must show the new number.
    QCOMPARE(m_grid->model()->data(m_grid->model()->index(2, 0)).toString(), u"Z9"_s);
}

void TestDBGrid::detailFollowsInPlace_data()
{
    QTest::addColumn<int>("fromFilm");
    QTest::addColumn<int>("toFilm");
    QTest::addColumn<QStringList>("actors");
    // Брат gets a second actor, so that two films have as many.
    QTest::newRow("as many actors") << 1 << 3 << QStringList{u"Киану Ривз"_s, u"Сергей Бодров"_s};
    QTest::newRow("fewer actors") << 1 << 4 << QStringList{u"Одри Тоту"_s};
    QTest::newRow("no actors") << 1 << 5 << QStringList{};
    // The start has no actors, so nothing can be selected or scrolled beforehand; the case is
    // about rows appearing in an empty grid.
    QTest::newRow("more actors") << 5 << 1 << QStringList{u"Киану Ривз"_s, u"Одри Тоту"_s};
}

void TestDBGrid::detailFollowsInPlace()
{
    QFETCH(int, fromFilm);
    QFETCH(int, toFilm);
    QFETCH(QStringList, actors);
    // This has to come before the Locate calls below, so that the actors of film 3 are read with
    // the added one.
    m_fixture->exec(u"INSERT INTO ListAct (toFilm, toAct) VALUES (3, 1)"_s);
    DBGrid actorGrid;
    actorGrid.AddColumn(u"Name"_s, u"Актер"_s, 120);
    actorGrid.AddColumn(u"IndAct"_s, u"№"_s, 40);
    actorGrid.setDataSource(&DA->DSListAct);
    // From here Columns(0) is IndAct, as Columns() counts by position on screen, while the model
    // keeps Name as its column 0.
    actorGrid.Columns(1).setIndex(0); // the user dragged the number first
    actorGrid.show();
    // One row high: the second actor is scrolled to.
    actorGrid.resize(200, actorGrid.horizontalHeader()->height() + actorGrid.verticalHeader()->defaultSectionSize()
                              + 2 * actorGrid.frameWidth() + actorGrid.horizontalScrollBar()->sizeHint().height());
    QVERIFY(QTest::qWaitForWindowExposed(&actorGrid));
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, fromFilm));
    // With two actors the second is made current and scrolled to, so that a position kept from the
    // old film would show up after the move.
    if (actorGrid.model()->rowCount() > 1) {
        actorGrid.setCurrentIndex(actorGrid.model()->index(1, 1));
        QCOMPARE(DA->ListAct.RecNo(), 2);
        QVERIFY(actorGrid.verticalScrollBar()->value() > 0);
    }
    // Taken in screen order after the drag; the comparison at the end therefore covers the order
    // as well as the widths.
    const std::vector<int> widths{actorGrid.Columns(0).Width(), actorGrid.Columns(1).Width()};
    QSignalSpy resets(actorGrid.model(), &QAbstractItemModel::modelReset);

    QVERIFY(DA->Film.Locate(u"IndFilm"_s, toFilm));

    QCOMPARE(Gui::shown(&actorGrid, 0), actors);
    // An empty detail has no current cell (-1) and record number 0; otherwise the first row,
    // record 1, is current.
    QCOMPARE(actorGrid.currentIndex().row(), actors.isEmpty() ? -1 : 0);
    QCOMPARE(DA->ListAct.RecNo(), actors.isEmpty() ? 0 : 1);
    QCOMPARE(actorGrid.selectionModel()->selectedRows().size(), actors.isEmpty() ? 0 : 1);
    // Retried, as the scroll bar may settle only once events have been processed.
    QTRY_COMPARE(actorGrid.verticalScrollBar()->value(), 0); // the new film's actors from the top
    if (!actors.isEmpty())
        QCOMPARE(actorGrid.model()->headerData(0, Qt::Vertical).toString(), u"▶"_s);
    // Row 1 was the current one where the old film had two actors. With fewer rows now, the call
    // asks past the last row and must still give no indicator.
    QCOMPARE(actorGrid.model()->headerData(1, Qt::Vertical).toString(), QString());
    QCOMPARE(actorGrid.Columns(0).FieldName, u"IndAct"_s);
    QCOMPARE((std::vector<int>{actorGrid.Columns(0).Width(), actorGrid.Columns(1).Width()}), widths);
    QCOMPARE(resets.count(), 0); // nor is the view laid out anew
}

void TestDBGrid::cellsPaintAsTheStyleDoes_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("note");
    QTest::newRow("focused") << true << 100 << u"комедия"_s;
    QTest::newRow("not focused") << false << 100 << u"комедия"_s;
    // At 22 pixels the texts no longer fit, which brings in the shortening of the text.
    QTest::newRow("texts cut at the edge") << true << 22 << u"комедия"_s;
    QTest::newRow("a note of two lines") << true << 100 << u"две\nстроки"_s;
}

void TestDBGrid::cellsPaintAsTheStyleDoes()
{
    QFETCH(bool, focused);
    QFETCH(int, width);
    QFETCH(QString, note);
    m_fixture->exec(u"UPDATE Film SET Prim = '"_s + note + u"' WHERE IndFilm = 2"_s);
    DA->Film.Refresh();
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        m_grid->Columns(i).setWidth(width);
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, 2)); // Ёлки: a box, a number, a running time
    // A window of its own that can take the focus away, since a selected row may be painted
    // differently in a grid without focus.
    QLineEdit elsewhere;
    elsewhere.show();
    if (focused)
        m_grid->setFocus(Qt::OtherFocusReason);
    else
        elsewhere.setFocus(Qt::OtherFocusReason);
    // Focus moves between windows with a delay, and a grab made too early would show the wrong
    // state.
    QTRY_COMPARE(m_grid->hasFocus(), focused);
    const QImage painted = m_grid->viewport()->grab().toImage();

    QStyledItemDelegate stock;
    // setItemDelegate() neither takes ownership nor deletes the delegate it replaces, so the
    // grid's own one can be put back.
    QAbstractItemDelegate *own = m_grid->itemDelegate();
    m_grid->setItemDelegate(&stock);
    const QImage asTheStyle = m_grid->viewport()->grab().toImage();
    // Restored before the comparison, because a failing QCOMPARE returns at once and the stock
    // delegate is local to this function. Focus, row and widths are the same in both pictures, so
    // a difference can come only from the delegate.
    m_grid->setItemDelegate(own);
    QCOMPARE(painted, asTheStyle);
}

void TestDBGrid::anotherRowLeavesTheTitlesUnpainted_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("the arrow key") << true;
    QTest::newRow("the dataset moved") << false;
}

void TestDBGrid::anotherRowLeavesTheTitlesUnpainted()
{
    QFETCH(bool, byKey);
    m_grid->setFocus(Qt::OtherFocusReason);
    // Paints left over from showing and focusing the grid are delivered here, before the counters
    // exist; otherwise they would be counted as caused by the move.
    QCoreApplication::processEvents();
    const Paints titles(m_grid->horizontalHeader()->viewport());
    const Paints indicators(m_grid->verticalHeader()->viewport());
    if (byKey)
        QTest::keyClick(m_grid, Qt::Key_Down);
    else
        DA->Film.Next();
    QCoreApplication::processEvents();
    QCOMPARE(DA->Film.RecNo(), 2);
    QCOMPARE(m_grid->model()->headerData(1, Qt::Vertical).toString(), u"▶"_s);
    QVERIFY(indicators.count > 0); // the indicator moved
    // The titles do not depend on the current row, so moving from record 1 to 2 must not cost a
    // repaint of them.
    QCOMPARE(titles.count, 0);
}

void TestDBGrid::titleClickNamesTheColumnWhereverItStands()
{
    QStringList clicked;
    // Each click is noted as field@position, so a column that is right but reports a stale
    // position fails too.
    connect(m_grid, &DBGrid::titleClick, this,
            [&clicked](TColumn &column) { clicked.append(column.FieldName + u'@' + QString::number(column.Index())); });
    Gui::clickTitle(m_grid, 2);
    // Prim moves from position 5 to 0 and pushes the others one to the right: NameR, at 2 before,
    // is now at 3.
    m_grid->horizontalHeader()->moveSection(5, 0); // the user drags Prim to the front
    Gui::clickTitle(m_grid, 0);
    Gui::clickTitle(m_grid, 3);
    QCOMPARE(clicked, (QStringList{u"NameR@2"_s, u"Prim@0"_s, u"NameR@3"_s}));
    QCOMPARE(m_grid->Columns(0).FieldName, u"Prim"_s);
}

void TestDBGrid::rightClickFocusesMovesAndOpensTheMenu()
{
    QMenu menu;
    menu.addAction(u"Просмотр"_s);
    m_grid->setPopupMenu(&menu);
    // A child of the grid takes the focus within the same window, so the grid has to win it back
    // by the right click itself.
    QLineEdit other(m_grid);
    other.setFocus();
    int opened = 0;
    // The signal comes just before the menu appears, which is the state a command in it would
    // find.
    connect(&menu, &QMenu::aboutToShow, this, [&] {
        ++opened;
        QVERIFY(m_grid->Focused()); // the focus came first: the command knows its grid
        QCOMPARE(DA->Film.RecNo(), 4);
    });
    Gui::rightClick(m_grid, 3, [](QMenu *open) { QCOMPARE(Gui::itemStates(open), QStringList{u"+Просмотр"_s}); });
    // Shows that the checks inside the slot did run, and only once.
    QCOMPARE(opened, 1);
    // Back from the menu once its window is active again, which a loaded
    // machine's offscreen platform may not do by itself.
    m_grid->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_grid->window()));
    QTRY_VERIFY(m_grid->Focused());
}

void TestDBGrid::rightClickOnTitlesAndIndicatorOpensTheMenu_data()
{
    QTest::addColumn<bool>("onTitles"); // else on the row indicator
    QTest::addColumn<bool>("scrolled"); // to the last row, the top row half out of sight
    QTest::newRow("column titles") << true << false;
    QTest::newRow("row indicator") << false << false;
    QTest::newRow("column titles, scrolled") << true << true;
    QTest::newRow("row indicator, scrolled") << false << true;
}

// The menu is for the row that was current: neither the row scrolled half
// under the titles nor the one beside the indicator becomes current.
void TestDBGrid::rightClickOnTitlesAndIndicatorOpensTheMenu()
{
    QFETCH(bool, onTitles);
    QFETCH(bool, scrolled);
    QMenu menu;
    menu.addAction(u"Просмотр"_s);
    m_grid->setPopupMenu(&menu);
    QHeaderView *header = onTitles ? m_grid->horizontalHeader() : m_grid->verticalHeader();
    int row = 3; // under the indicator's click
    if (scrolled) {
        const int rowHeight = m_grid->rowHeight(0);
        // Room for the titles and two and a half rows. The product is formed first, so 5 / 2 is
        // not cut to 2: a row height of 30 gives 75.
        m_grid->resize(700, m_grid->horizontalHeader()->height() + rowHeight * 5 / 2 + 2 * m_grid->frameWidth());
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(DA->Film.RecNo(), 5);
        // The row at the top edge of the view; a negative position confirms that its upper part is
        // hidden under the titles.
        row = m_grid->rowAt(0);
        QVERIFY2(m_grid->rowViewportPosition(row) < 0, "the top row is not cut");
    } else {
        // Row 0 is current while the indicator is clicked beside row 3, so a click that wrongly
        // moved the current row would be noticed.
        Gui::clickRow(m_grid, 0);
    }
    const int current = DA->Film.RecNo();
    QLineEdit other(m_grid);
    other.setFocus();
    // The slot only records; the values are checked after the menu has closed, where a failure
    // ends the test itself.
    bool focusedWhenOpen = false;
    int rowWhenOpen = 0;
    connect(&menu, &QMenu::aboutToShow, this, [&] {
        focusedWhenOpen = m_grid->Focused();
        rowWhenOpen = DA->Film.RecNo();
    });
    // On the titles, a point inside the third one. On the indicator, one pixel into the row: a cut
    // row at -15 is raised to 0 and gives 1, still in sight, while a row at 90 gives 91.
    const QPoint at = onTitles ? QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2)
                               : QPoint(header->width() / 2, std::max(header->sectionViewportPosition(row), 0) + 1);
    bool opened = false;
    Gui::whileMenuOpen(
        [&] {
            // The event goes straight to the header's viewport, with the point in its own
            // coordinates and in those of the screen.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
            QApplication::sendEvent(header->viewport(), &event);
        },
        [&opened](QMenu *) { opened = true; });
    QVERIFY(opened);
    QVERIFY(focusedWhenOpen);
    QCOMPARE(rowWhenOpen, current);
    // Compared once more after closing, in case the row moves only when the menu has gone.
    QCOMPARE(DA->Film.RecNo(), current);
}

void TestDBGrid::doubleClickBelowTheRowsIsADoubleClick()
{
    QSignalSpy doubleClicks(m_grid, &DBGrid::dblClick);
    // Makes record 3 current first, so that a jump to the first or last row would be seen.
    Gui::clickRow(m_grid, 2);
    Gui::doubleClickBelowRows(m_grid);
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(DA->Film.RecNo(), 3); // the current row stays
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
