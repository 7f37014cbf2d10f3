// The main window in real widgets: its first show, how its grids follow the
// window's size, which commands each grid's menu offers for what is current,
// sorting by a click on a column title (also after columns were dragged), and
// the film list read again when the boxes tab is left.
#include "app/Program.h"
#include "data/Service.h"
#include "platform/db/DateTime.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdSrok.h"
#include "ui/dialogs/Manual.h"
#include "ui/main/FMain.h"
#include "ui/main/StatusCounts.h"

#include <QTemporaryDir>

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <cmath>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

using Moves = QList<QPair<int, int>>;

// Each test starts from a catalogue of its own. Most call openWindow first, while tests that need
// a particular start or file build a CatalogueFixture and ProgramWindow locally. The expected
// numbers rest on the seeded data: five films, three boxes and three discs on loan. A change to
// the seed therefore breaks expectations in many tests at once. The data sets are reached through
// the shared DA, so one window has to be gone before the next one is made.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void firstShowPassesTheOnLoanTabAndEndsOnFilms();
    void gridsFollowTheWindowSize_data();
    void gridsFollowTheWindowSize();
    void menusOfferWhatTheCurrentRowAllows_data();
    void menusOfferWhatTheCurrentRowAllows();
    void searchButtonFollowsTheFilmListAgainAfterADialog();
    void titleClickSorts_data();
    void titleClickSorts();
    void sameTitleTwiceReadsAgainFromTheFirstRow();
    void leavingTheBoxesTabReadsTheFilmsAgain();
    void theCatalogueIsCountedAndNamedAtAGlance();
    void f1ShowsTheGuide();
    void filmsComeFromACsvFileThroughTheFilmMenu();
    void theOnLoanListGoesToPaperAndToAFile();
    void lendingsGetADueDateAndLateOnesStandOut();
    void anEarlierReadOnlyCatalogueShowsNoDueDates();

private:
    // Has to run before a test touches m_fixture or m_window, which are null until then. With
    // false the window opens over an empty catalogue.
    void openWindow(bool seeded);
    std::unique_ptr<MainWindowFixture> m_main;
    // Both raw pointers borrow from m_main and own nothing; they hold good only until cleanup
    // resets it.
    CatalogueFixture *m_fixture = nullptr;
    TFReg *m_window = nullptr;
};

void TestMainWindow::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

// QtTest calls this after each test function and after each data row, failed ones included. A test
// that built its window locally leaves m_main empty, and the reset then does nothing.
void TestMainWindow::cleanup()
{
    m_main.reset();
    m_window = nullptr;
    m_fixture = nullptr;
}

void TestMainWindow::openWindow(bool seeded)
{
    // The fixture must exist before the two pointers are taken, since both are read out of it.
    m_main = std::make_unique<MainWindowFixture>(seeded);
    m_fixture = &m_main->catalogue;
    m_window = m_main->window;
}

void TestMainWindow::firstShowPassesTheOnLoanTabAndEndsOnFilms()
{
    CatalogueFixture catalogue; // made by hand: the show must be watched from its start
    catalogue.seed();
    TFReg window;
    catalogue.open();
    window.BindDataSources();
    // The on-loan page is current before the show and the films page after it, so the window
    // itself must change tabs on the way.
    QCOMPARE(window.PageControl->currentWidget(), window.TabSheet4);
    // Starts as true, so the check below also fails if the on-loan tab is never shown at all: only
    // a show event seen while the film list is closed can turn it to false.
    bool filmOpenWhenOnLoanShown = true;
    // A plain event filter with a callback. It needs no Q_OBJECT, which a local class could not
    // have, because it only overrides a virtual method. Returning false lets the tab still handle
    // its own events.
    struct Watch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                onShow();
            return false;
        }
    } watch;
    watch.onShow = [&] { filmOpenWhenOnLoanShown = DA->Film.Active(); };
    // Has to be installed before show(), as the event of interest comes during that call.
    window.TabSheet4->installEventFilter(&watch);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!filmOpenWhenOnLoanShown); // the on-loan tab was shown before the datasets opened
    QCOMPARE(window.PageControl->currentIndex(), 0);
    for (Query *q : {&DA->Film, &DA->ListAct, &DA->ListCat, &DA->Dvij, &DA->Boxis, &DA->Films, &DA->Director})
        QVERIFY2(q->Active(), qPrintable(q->name()));
    QCOMPARE(window.GridFilm->model()->rowCount(), 5);
    QCOMPARE(Screen.Cursor(), crDefault);
}

// Each row is a size for the whole window; the expected places are worked out from the pages' own
// sizes, so a new size needs no new numbers.
void TestMainWindow::gridsFollowTheWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("as laid out") << QSize(731, 535);
    QTest::newRow("taller and wider") << QSize(1000, 800);
    QTest::newRow("smallest") << QSize(712, 366);
}

void TestMainWindow::gridsFollowTheWindowSize()
{
    QFETCH(QSize, size);
    openWindow(true);
    m_window->resize(size);
    // Both pages are visited after the resize, so that each has been shown at the new size before
    // its grids are measured.
    Gui::clickTab(m_window->PageControl, 2);
    Gui::clickTab(m_window->PageControl, 0);
    const QWidget *films = m_window->TabSheet1;
    // The lower 170 pixels of the page belong to the three small grids. With a page 400 high, the
    // film grid ends at 230, actors run from 232 to 314, categories from 316 to 398, and lendings
    // from 232 to 398, which leaves 2 pixels between neighbours and at the foot.
    QCOMPARE(m_window->GridFilm->geometry(), QRect(0, 0, films->width(), films->height() - 170));
    QCOMPARE(m_window->ActorGrid->geometry(), QRect(0, films->height() - 168, 277, 82));
    QCOMPARE(m_window->CatGrid->geometry(), QRect(0, films->height() - 84, 277, 82));
    // Starting at 284 and being 286 narrower than the page, this grid ends 2 pixels before the
    // right edge, whatever the width.
    QCOMPARE(m_window->ListGrid->geometry(), QRect(284, films->height() - 168, films->width() - 286, 166));
    const QWidget *filter = m_window->TabSheet3;
    QCOMPARE(m_window->GridFind->geometry(), QRect(0, 64, filter->width(), filter->height() - 64));
    QCOMPARE(m_window->ExitBitBtn->x(), m_window->Panel->width() - 197);
    QCOMPARE(m_window->HelpBitBtn->x(), m_window->Panel->width() - 97);
    // QRect::bottom() is top plus height minus one, so this equality means that the panel touches
    // the lower edge of the window exactly.
    QCOMPARE(m_window->Panel->geometry().bottom(), m_window->height() - 1);
    QCOMPARE(m_window->Panel->height(), 44);
}

// In the expected lists a leading plus stands for an enabled entry and a minus for a greyed one,
// in menu order. The whole list is compared, so an entry added, moved or renamed has to be changed
// here too.
void TestMainWindow::menusOfferWhatTheCurrentRowAllows_data()
{
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("film"); // made current on the films tab first; 0 leaves it
    QTest::addColumn<int>("box");  // row of the box list made current; -1 leaves it
    // Holds a function that picks the grid out of a window, not the grid itself, because the table
    // is filled before the row's window exists.
    QTest::addColumn<PickGrid>("grid");
    QTest::addColumn<int>("row"); // right-clicked; -1: below the rows
    QTest::addColumn<QStringList>("offered");

    using namespace WindowGrid;
    const QStringList allFilm{u"+Добавить"_s,
                              u"+Просмотр"_s,
                              u"+Измененить"_s,
                              u"+Добавить в коробку..."_s,
                              u"+Убрать из коробки..."_s,
                              u"+Удалить"_s,
                              u"+Загрузить из CSV..."_s};
    // A copy with only entry 4 changed, the one that takes a film out of its box. The index counts
    // from 0 in allFilm, so an entry put in before it there shifts it.
    QStringList filmInNoBox = allFilm;
    filmInNoBox[4] = u"-Убрать из коробки..."_s;

    QTest::newRow("empty catalogue: films")
        << false << 0 << 0 << -1 << Films << -1 << QStringList{u"+Добавить"_s,
                                                               u"-Просмотр"_s,
                                                               u"-Измененить"_s,
                                                               u"-Добавить в коробку..."_s,
                                                               u"-Убрать из коробки..."_s,
                                                               u"-Удалить"_s,
                                                               u"+Загрузить из CSV..."_s};
    // Row -2 asks for the row where the film itself stands. Film numbers are not row numbers in
    // the sorted list, so the row can only be found once the window is open.
    QTest::newRow("film in a box") << true << 0 << 1 << -1 << Films << -2 << allFilm;
    QTest::newRow("film in no box") << true << 0 << 4 << -1 << Films << -2 << filmInNoBox;
    QTest::newRow("film with a NULL box") << true << 0 << 5 << -1 << Films << -2 << filmInNoBox;
    // A lending still out may get a due date but not be deleted; with one that has come back it is
    // the other way round, as the next row shows. The return command is enabled in both, and also
    // where there are no lendings.
    QTest::newRow("lending still out") << true << 0 << 1 << -1 << Lendings << 0
                                       << QStringList{u"+Добавить"_s, u"+Возврат"_s, u"+Срок возврата..."_s,
                                                      u"-Удалить"_s};
    QTest::newRow("lending returned") << true << 0 << 3 << -1 << Lendings << 0
                                      << QStringList{u"+Добавить"_s, u"+Возврат"_s, u"-Срок возврата..."_s,
                                                     u"+Удалить"_s};
    QTest::newRow("no lendings") << true << 0 << 4 << -1 << Lendings << -1
                                 << QStringList{u"+Добавить"_s, u"+Возврат"_s, u"-Срок возврата..."_s, u"-Удалить"_s};
    QTest::newRow("an actor") << true << 0 << 1 << -1 << Actors << 0 << QStringList{u"+Добавить"_s, u"+Удалить"_s};
    QTest::newRow("no actors") << true << 0 << 2 << -1 << Actors << -1 << QStringList{u"+Добавить"_s, u"-Удалить"_s};
    QTest::newRow("a category") << true << 0 << 1 << -1 << Categories << 0
                                << QStringList{u"+Добавить"_s, u"+Удалить"_s};
    QTest::newRow("boxes") << true << 1 << 0 << 0 << Boxes << 0
                           << QStringList{u"+Добавить"_s, u"+Просмотр"_s, u"+Измененить"_s, u"+Удалить"_s};
    QTest::newRow("no boxes") << false << 1 << 0 << -1 << Boxes << -1
                              << QStringList{u"+Добавить"_s, u"-Просмотр"_s, u"-Измененить"_s, u"-Удалить"_s};
    QTest::newRow("box with films") << true << 1 << 0 << 0 << BoxFilms << 0 << QStringList{u"+Просмотр"_s,
                                                                                           u"+Измененить"_s,
                                                                                           u"+Добавить в коробку..."_s,
                                                                                           u"+Убрать из коробки..."_s,
                                                                                           u"+Список в Excel..."_s,
                                                                                           u"+Печать..."_s,
                                                                                           u"+Сохранить список..."_s};
    // Row 2 of the box list is the empty box. Putting a film into it stays possible, while the
    // commands that need a film or a list to write out are greyed.
    QTest::newRow("empty box") << true << 1 << 0 << 2 << BoxFilms << -1 << QStringList{u"-Просмотр"_s,
                                                                                       u"-Измененить"_s,
                                                                                       u"+Добавить в коробку..."_s,
                                                                                       u"-Убрать из коробки..."_s,
                                                                                       u"-Список в Excel..."_s,
                                                                                       u"-Печать..."_s,
                                                                                       u"-Сохранить список..."_s};
    QTest::newRow("no search yet") << true << 2 << 0 << -1 << Found << -1
                                   << QStringList{u"-Список в Excel..."_s, u"-Печать..."_s, u"-Сохранить список..."_s,
                                                  u"-Просмотр"_s, u"-Измененить"_s};
    QTest::newRow("films on loan") << true << 3 << 0 << -1 << OnLoan << 0
                                   << QStringList{u"+Возврат"_s, u"+Срок возврата..."_s, u"+Список в Excel..."_s,
                                                  u"+Печать..."_s, u"+Сохранить список..."_s};
    QTest::newRow("nothing on loan") << false << 3 << 0 << -1 << OnLoan << -1
                                     << QStringList{u"+Возврат"_s, u"-Срок возврата..."_s, u"-Список в Excel..."_s,
                                                    u"-Печать..."_s, u"-Сохранить список..."_s};
}

void TestMainWindow::menusOfferWhatTheCurrentRowAllows()
{
    QFETCH(bool, seeded);
    QFETCH(int, tab);
    QFETCH(int, film);
    QFETCH(int, box);
    QFETCH(PickGrid, grid);
    QFETCH(int, row);
    QFETCH(QStringList, offered);
    openWindow(seeded);
    // The film is chosen while the films tab is still in front, before the row's own tab is
    // opened. Locate finds its record, and the click then makes the same row current in the grid;
    // RecNo counts from 1 and grid rows from 0.
    if (film > 0) {
        QVERIFY(DA->Film.Locate(u"IndFilm"_s, film));
        Gui::clickRow(m_window->GridFilm, DA->Film.RecNo() - 1);
    }
    // Worked out only here, after Locate has moved the film list: a film at record 3 gives grid
    // row 2.
    if (row == -2) // the film's own row
        row = DA->Film.RecNo() - 1;
    Gui::clickTab(m_window->PageControl, tab);
    if (box >= 0)
        Gui::clickRow(m_window->BoxGrid, box);

    QStringList shown;
    // The menu exists only while it is open, so its entries are copied out as text inside the
    // callback and compared afterwards.
    Gui::rightClick(grid(*m_window), row, [&shown](QMenu *menu) { shown = Gui::itemStates(menu); });
    QCOMPARE(shown, offered);
    if (tab == 0 && grid(*m_window) == m_window->GridFilm)
        QCOMPARE(m_window->BitBtnLists->isEnabled(), seeded); // the search button follows the film list
}

void TestMainWindow::searchButtonFollowsTheFilmListAgainAfterADialog()
{
    openWindow(true);
    Gui::clickTab(m_window->PageControl, 1);
    Gui::clickRow(m_window->BoxGrid, 2); // the empty box
    // Opening the menu over the empty box's film list is what greys the search button; the menu's
    // content does not matter here, so the callback does nothing.
    Gui::rightClick(m_window->GridFilms, -1, [](QMenu *) {});
    QVERIFY(!m_window->BitBtnLists->isEnabled());

    // Set up before the message box is called, so that something is there to answer it; otherwise
    // the test would wait at the box for a user.
    MessageBoxAnswer answer(QMessageBox::Ok); // any dialog of the main window
    Application.MessageBox(u"…"_s, Application.Title, MB_OK);
    m_window->activateWindow(); // what the window manager does when the box has gone
    QTRY_VERIFY(m_window->BitBtnLists->isEnabled());
}

// The position clicked is a place on the screen after the moves, not a column's own number. With
// the move from 4 to 3 on the boxes tab, the note stands at 3 and the running time slides to 4, so
// a click at 4 now meets the running time and sorts nothing.
void TestMainWindow::titleClickSorts_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<Moves>("moves");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("order"); // empty: nothing happens

    QTest::newRow("films: box number") << 0 << Moves{} << 0 << QString();
    QTest::newRow("films: box number dragged elsewhere") << 0 << Moves{{0, 3}} << 3 << QString();
    QTest::newRow("films: running time") << 0 << Moves{} << 4 << u"ORDER BY STime, NameR, NameE"_s;
    QTest::newRow("films: English title") << 0 << Moves{} << 3 << u"ORDER BY NameE, NameR"_s;
    QTest::newRow("films: dragged title goes by its field") << 0 << Moves{{2, 5}} << 5 << u"ORDER BY NameR, NameE"_s;
    QTest::newRow("boxes: running time in its place") << 1 << Moves{} << 3 << QString();
    QTest::newRow("boxes: disc number") << 1 << Moves{} << 0 << u"ORDER BY IndFilm"_s;
    // Every grid goes by the field of the column clicked, wherever it was dragged.
    QTest::newRow("boxes: note dragged to 3") << 1 << Moves{{4, 3}} << 3 << u"ORDER BY Prim, NameR, NameE"_s;
    QTest::newRow("boxes: running time now at 4") << 1 << Moves{{4, 3}} << 4 << QString();
    QTest::newRow("boxes: note dragged first") << 1 << Moves{{4, 0}} << 0 << u"ORDER BY Prim, NameR, NameE"_s;
    // The box number sorts in the search list, though a click on it in the film list does nothing.
    // Once it is dragged from 0 to 2, the disc number slides to the front, and a click at 0 sorts
    // by IndFilm.
    QTest::newRow("filter: box number in its place") << 2 << Moves{} << 0 << u"ORDER BY toBox"_s;
    QTest::newRow("filter: box number dragged away") << 2 << Moves{{0, 2}} << 2 << u"ORDER BY toBox"_s;
    QTest::newRow("filter: whatever stands first") << 2 << Moves{{0, 2}} << 0 << u"ORDER BY IndFilm"_s;
    QTest::newRow("filter: running time") << 2 << Moves{} << 4 << u"ORDER BY STime, NameR, NameE"_s;
}

void TestMainWindow::titleClickSorts()
{
    QFETCH(int, tab);
    QFETCH(Moves, moves);
    QFETCH(int, position);
    QFETCH(QString, order);
    openWindow(true);
    Gui::clickTab(m_window->PageControl, tab);
    DBGrid *grid = tab == 0 ? m_window->GridFilm : tab == 1 ? m_window->GridFilms : m_window->GridFind;
    Query &dataSet = *grid->dataSet();
    // The index of the ORDER BY line in the SQL, counted from 0. It differs because the film
    // list's statement is a line shorter before that point than those of the other two lists. A
    // line added ahead of ORDER BY in a statement has to be matched here.
    const int line = tab == 0 ? 2 : 3;
    // moveSection takes places on the screen, not column numbers, so with several moves each one
    // starts from the order that the last one left.
    for (const auto &[from, to] : moves)
        grid->horizontalHeader()->moveSection(from, to); // as the user drags a title
    // The films of the boxes tab depend on the current box, so one is chosen before its list is
    // sorted.
    if (tab == 1)
        Gui::clickRow(m_window->BoxGrid, 0);
    dataSet.Next(); // somewhere other than the first row
    const QString before = dataSet.SQL[line];
    // Made after the tab change, the box click and the step forward, so that it counts only the
    // reads that the title click causes.
    QSignalSpy readAgain(&dataSet, &Query::dataSetChanged);

    Gui::clickTitle(grid, position);
    // A title that does not sort must leave both alone: the SQL line keeps its text and the list
    // is not read again.
    if (order.isEmpty()) {
        QCOMPARE(dataSet.SQL[line], before);
        QCOMPARE(readAgain.count(), 0);
        return;
    }
    QCOMPARE(dataSet.SQL[line], order);
    QVERIFY(dataSet.Active()); // also the search list, closed while the tab was shown
    // Exactly one: a second signal would mean that a click reads the list twice.
    QCOMPARE(readAgain.count(), 1);
    QCOMPARE(dataSet.RecNo(), 1);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestMainWindow::sameTitleTwiceReadsAgainFromTheFirstRow()
{
    openWindow(true);
    Gui::clickTitle(m_window->GridFilm, 4);
    // Running time, then the titles; films without one first.
    QCOMPARE(columnValues(DA->Film, u"NameR"_s),
             (QStringList{u"Брат"_s, u"Зеркало"_s, u"Ёлки"_s, u"амели"_s, u"Матрица"_s}));
    // Leaves the first row, so that the return to record 1 after the second click can be told from
    // never having moved.
    Gui::clickRow(m_window->GridFilm, 3);
    QSignalSpy readAgain(&DA->Film, &Query::dataSetChanged);
    Gui::clickTitle(m_window->GridFilm, 4);
    QCOMPARE(readAgain.count(), 1);
    QCOMPARE(DA->Film.RecNo(), 1);
    QCOMPARE(columnValues(DA->ListCat, u"Name"_s), QStringList{u"Драма"_s}); // the details follow the first row
}

void TestMainWindow::leavingTheBoxesTabReadsTheFilmsAgain()
{
    openWindow(true);
    Gui::clickTab(m_window->PageControl, 1);
    Gui::clickRow(m_window->BoxGrid, 1);
    // Written straight into the catalogue, past the program's data sets, so the film list can only
    // learn of it by reading again. Film 4 was in no box before.
    m_fixture->exec(u"UPDATE Film SET toBox = 2 WHERE IndFilm = 4"_s); // a film put into box B2
    Gui::clickTab(m_window->PageControl, 0);
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, 4));
    // The box name is checked in the data set and then in the grid's first column, so a list read
    // again but not redrawn would fail too.
    QCOMPARE(DA->Film.FieldByName(u"LookBox"_s).AsString(), u"B2"_s);
    const QModelIndex cell = m_window->GridFilm->model()->index(DA->Film.RecNo() - 1, 0);
    QCOMPARE(cell.data().toString(), u"B2"_s);
}

// The foot of the window counts films, boxes and discs on loan, following
// the program's own writes; the title names the catalogue; a catalogue made
// new at the start is said so until it holds a film.
void TestMainWindow::theCatalogueIsCountedAndNamedAtAGlance()
{
    {
        CatalogueFixture fixture;
        fixture.seed();
        // The inner block ends this program before the next one starts, since both would use the
        // same shared data sets.
        ProgramWindow program(fixture.path());
        TFReg &window = program.window();
        QCOMPARE(window.windowTitle(), u"Список фильмов — "_s + QFileInfo(fixture.path()).fileName());
        QTRY_COMPARE(window.Counts->text(), u"Фильмов: 5    Коробок: 3    На руках: 3    Просрочено: 0"_s);
        QVERIFY(window.Counts->isVisible());
        // The counts must end before the exit button begins, so that a longer text does not run
        // under it.
        QVERIFY(window.Counts->geometry().right() < window.ExitBitBtn->geometry().left());
        // One more disc goes out and the count rises from 3 to 4 with no refresh by the test. The
        // text may change a little later, so it is polled for.
        InsertDvij(4, 1);
        QTRY_COMPARE(window.Counts->text(), u"Фильмов: 5    Коробок: 3    На руках: 4    Просрочено: 0"_s);
    }
    const QTemporaryDir folder;
    // No file of this name exists yet; that is what makes the program create a catalogue and say
    // so.
    const QString made = folder.filePath(u"films.mdb"_s);
    {
        ProgramWindow program(made);
        TFReg &window = program.window();
        QTRY_COMPARE(window.Counts->text(),
                     u"Создан новый пустой каталог «films.mdb».    Фильмов: 0    Коробок: 0    На руках: 0    "
                     u"Просрочено: 0"_s);
        TFilmRec film;
        film.NameR = u"Первый"_s;
        // Written without the window's commands. The window is then made active, so that F5
        // reaches it, and the notice goes as soon as the count shows a film.
        QVERIFY(WriteFilm(film));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.GridFilm, Qt::Key_F5);
        QTRY_COMPARE(window.Counts->text(), u"Фильмов: 1    Коробок: 0    На руках: 0    Просрочено: 0"_s);
    }
    // Made before: not said again.
    ProgramWindow again(made);
    // The folder is declared before this program and so is destroyed after it; the catalogue file
    // outlives the window that uses it.
    QTRY_COMPARE(again.window().Counts->text(), u"Фильмов: 1    Коробок: 0    На руках: 0    Просрочено: 0"_s);
}

// F1 in the window shows the Russian guide in the program's own help
// window, beside the main window, not over it as a dialog.
void TestMainWindow::f1ShowsTheGuide()
{
    openWindow(true);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window->GridFilm, Qt::Key_F1);
    TManualForm *manual = nullptr;
    // The search is repeated on each try, and manual keeps the last result. The null test comes
    // first, so isVisible is not called before the guide's window has been made.
    QTRY_VERIFY((manual = m_window->findChild<TManualForm *>()) && manual->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    const QString text = manual->Text->toPlainText();
    for (const QString &part : {u"Главное окно"_s, u"Выдача"_s, u"Поиск"_s, u"Excel"_s, u"Access"_s, u"сервер"_s})
        QVERIFY2(text.contains(part), qPrintable(part));
    // Asked for again: the same window.
    QTest::keyClick(m_window->GridFilm, Qt::Key_F1);
    // A second F1 that made another window would leave two children of this type.
    QCOMPARE(m_window->findChildren<TManualForm *>().size(), 1);
    manual->close();
}

// «Загрузить из CSV...» in the film list's menu: the file chosen, loaded,
// and the window's lists and count show the new film.
void TestMainWindow::filmsComeFromACsvFileThroughTheFilmMenu()
{
    openWindow(true);
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"films.csv"_s);
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // One film in a list with semicolons and Windows line ends, its header in English. The literal
    // goes out as the bytes of the source file, so the Russian text arrives in the encoding in
    // which this source is compiled.
    csv.write("Title;Box;Actors\r\nАэлита;A1;Новый Актёр\r\n");
    csv.close();
    MessageBoxAnswer told(QMessageBox::Ok);
    // Empty until the file dialog has come. The handler for the second dialog is set inside the
    // first one's, so that it waits for the import form and does not catch the file dialog.
    std::shared_ptr<bool> formCame;
    const auto fileAsked = Gui::onNextDialog([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        formCame = Gui::onNextDialog([](QDialog *form) { Gui::click(Gui::buttonOf(form, u"Загрузить"_s)); });
        files->selectFile(path);
        // QFileDialog declares its own accept as protected, so it is reached through QDialog's
        // public slot; being virtual, the call still runs the file dialog's version.
        QMetaObject::invokeMethod(files, &QDialog::accept);
    });
    Gui::chooseFromMenu(m_window->GridFilm, 0, u"Загрузить из CSV..."_s);
    QVERIFY(*fileAsked);
    // The pointer is tested before its value, as it stays null if the file dialog's handler never
    // got that far.
    QVERIFY(formCame && *formCame);
    QTRY_COMPARE(told.text, u"Загружено фильмов: 1."_s);
    QVERIFY(Gui::shown(m_window->GridFilm, 2).contains(u"Аэлита"_s));
    // Five seeded films and the one loaded make 6; the rest of the line is left open, as the other
    // counts are not the matter here.
    QTRY_VERIFY(m_window->Counts->text().startsWith(u"Фильмов: 6"_s));
}

// «Печать...» and «Сохранить список...» beside «Список в Excel...»: the
// print preview of the list, and the list saved where the user says.
void TestMainWindow::theOnLoanListGoesToPaperAndToAFile()
{
    openWindow(true);
    Gui::clickTab(m_window->PageControl, 3);
    QString previewTitle;
    const auto previewed = Gui::onNextDialog([&](QDialog *dialog) {
        QVERIFY(qobject_cast<QPrintPreviewDialog *>(dialog));
        previewTitle = dialog->windowTitle();
        // Closes the preview without printing, so the test needs no printer.
        dialog->reject();
    });
    Gui::chooseFromMenu(m_window->ViewGrid, 0, u"Печать..."_s);
    QVERIFY(*previewed);

    const QTemporaryDir folder;
    const QString path = folder.filePath(u"на руках.csv"_s);
    MessageBoxAnswer told(QMessageBox::Ok);
    const auto asked = Gui::onNextDialog([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        files->selectFile(path);
        QMetaObject::invokeMethod(files, &QDialog::accept);
    });
    Gui::chooseFromMenu(m_window->ViewGrid, 0, u"Сохранить список..."_s);
    QVERIFY(*asked);
    QFile saved(path);
    QTRY_VERIFY(saved.exists());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file ends its lines with CR and LF; skipping empty parts drops the one after the last
    // line end. What remains is the header and one line for each record, so three lendings give
    // four lines.
    const QStringList lines = QString::fromUtf8(saved.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + DA->View.RecordCount());
    QVERIFY2(lines.first().endsWith(u",Вернуть до"_s), qPrintable(lines.first())); // the due date goes along
}

namespace {

// The colours' contrast as the accessibility guidelines count it.
double contrast(const QColor &a, const QColor &b)
{
    // Turns a colour into its brightness as seen: each channel is made linear again and then
    // weighted. The weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The brighter colour goes on top, so the order of the arguments does not matter. White
    // against black gives 1.05 / 0.05 = 21, a colour against itself 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Chooses «Срок возврата...» on the grid's row and sets the day in the dialog
// (none: «Без срока»); what the dialog offered first comes back.
QDate setDueDate(DBGrid *grid, int row, std::optional<QDate> day)
{
    // Stays an invalid date if the dialog never comes. The callers compare it with a real day and
    // so fail in that case.
    QDate offered;
    const auto asked = Gui::onNextDialog([&](QDialog *dialog) {
        auto *form = qobject_cast<TFormEdSrok *>(dialog);
        QVERIFY(form);
        // Read before anything is changed, or the test would get back its own day and not the one
        // the dialog proposed.
        offered = form->EditSrok->date();
        if (day)
            form->EditSrok->setDate(*day);
        else
            Gui::click(form->NoSrok);
        // The date field must be open when a day is given and closed once «Без срока» is chosen.
        QVERIFY(form->EditSrok->isEnabled() == bool(day));
        Gui::click(form->OkBitBtn);
    });
    Gui::chooseFromMenu(grid, row, u"Срок возврата..."_s);
    // QVERIFY leaves with a plain return, which does not fit a function that returns a date, so a
    // missing dialog is told as a warning.
    if (!*asked)
        qWarning("the due date dialog did not come");
    return offered;
}

// A NULL gives an invalid date, which equals no real day; otherwise the time of day is dropped.
QDate dayOf(const QVariant &value)
{
    return value.isNull() ? QDate() : OleDate::toDateTime(value.toDouble()).date();
}

} // namespace

// «Срок возврата...» from the on-loan list and from the film's lendings: the
// day chosen is stored and shown last on the on-loan tab, and a lending past
// its day stands out in colour and in words and is counted at a glance.
void TestMainWindow::lendingsGetADueDateAndLateOnesStandOut()
{
    openWindow(true);
    const QDate today = QDate::currentDate();
    // Another program has set lending 3 (film 2) to come back yesterday, and
    // lending 2 (film 3), which came back, too.
    m_fixture->exec(u"UPDATE Dvij SET Srok = %1 WHERE IndDvij IN (2, 3)"_s.arg(OleDate::today() - 1));
    // Two lendings now have yesterday as their day, but lending 2 has come back, so only lending 3
    // counts as late.
    QTRY_VERIFY(m_window->Counts->text().endsWith(u"Просрочено: 1"_s));

    Gui::clickTab(m_window->PageControl, 3);
    DBGrid *grid = m_window->ViewGrid;
    QCOMPARE(grid->Columns(grid->ColumnCount() - 1).Title, u"Вернуть до"_s);
    // Moves the on-loan list to the lending as it looks it up, so each call also changes the
    // current record.
    const auto rowOf = [](qint64 lending) {
        return DA->View.Locate(u"IndDvij"_s, lending) ? DA->View.RecNo() - 1 : -1;
    };
    const auto cell = [grid](int row, int role) {
        return grid->model()->index(row, grid->ColumnCount() - 1).data(role);
    };
    const int late = rowOf(3);
    QCOMPARE(cell(late, Qt::DisplayRole).toString(), OleDate::dateTimeText(OleDate::today() - 1));
    QCOMPARE(cell(late, Qt::ForegroundRole).value<QBrush>().color(), grid->markColor());
    QVERIFY(cell(late, Qt::AccessibleTextRole).toString().endsWith(u"просрочен"_s));
    // An invalid value means that the grid has no colour of its own for the cell; lending 1 has no
    // due date yet, so nothing marks it.
    QVERIFY(!cell(rowOf(1), Qt::ForegroundRole).isValid());
    QVERIFY(!cell(rowOf(1), Qt::AccessibleTextRole).isValid());

    // A day for lending 1, from the on-loan list: two weeks from today offered.
    QCOMPARE(setDueDate(grid, rowOf(1), today.addDays(7)), today.addDays(14));
    // Checked in the catalogue first and then in the grid, so a day that was only shown and not
    // stored would be caught.
    QCOMPARE(dayOf(m_fixture->scalar(u"SELECT Srok FROM Dvij WHERE IndDvij = 1"_s)), today.addDays(7));
    QCOMPARE(cell(rowOf(1), Qt::DisplayRole).toString(), OleDate::dateTimeText(OleDate::today() + 7));
    QVERIFY(!cell(rowOf(1), Qt::ForegroundRole).isValid());

    // The film's lendings show the day too, marked while the disc is out.
    Gui::clickTab(m_window->PageControl, 0);
    DBGrid *lendings = m_window->ListGrid;
    const auto lendingsOf = [&](qint64 film) {
        QVERIFY(DA->Film.Locate(u"IndFilm"_s, film));
        Gui::clickRow(m_window->GridFilm, DA->Film.RecNo() - 1);
    };
    // Reads the first lending of the current film in the last column, so lendingsOf has to be
    // called before it.
    const auto due = [lendings](int role) {
        return lendings->model()->index(0, lendings->ColumnCount() - 1).data(role);
    };
    QCOMPARE(lendings->Columns(lendings->ColumnCount() - 1).Title, u"Вернуть до"_s);
    lendingsOf(3);
    QCOMPARE(due(Qt::DisplayRole).toString(), OleDate::dateTimeText(OleDate::today() - 1));
    // Film 3's lending has the same past day as film 2's, yet no mark, because it is no longer
    // out.
    QVERIFY(!due(Qt::ForegroundRole).isValid()); // back already
    lendingsOf(2);
    QCOMPARE(due(Qt::ForegroundRole).value<QBrush>().color(), lendings->markColor());

    // Lending 3's day taken away, from the film's lendings: its own day offered.
    QCOMPARE(setDueDate(lendings, 0, std::nullopt), today.addDays(-1));
    QCOMPARE(due(Qt::DisplayRole).toString(), QString());
    // Taking the day away must store NULL, not a zero date.
    QVERIFY(m_fixture->scalar(u"SELECT Srok FROM Dvij WHERE IndDvij = 3"_s).isNull());
    QTRY_VERIFY(m_window->Counts->text().endsWith(u"Просрочено: 0"_s));
    // Nothing else changed.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Dvij WHERE Srok IS NOT NULL"_s).toInt(), 2);

    // The mark reads on a dark palette as on a light one.
    for (const QColor base : {QColor(Qt::white), QColor(0x20, 0x20, 0x20)}) {
        QPalette palette = grid->palette();
        palette.setColor(QPalette::Base, base);
        grid->setPalette(palette);
        // The mark colour is asked for again after the palette has changed, as it has to suit the
        // new background. 4.5 is the least contrast that the accessibility guidelines ask of
        // normal text.
        QVERIFY2(contrast(grid->markColor(), base) >= 4.5, qPrintable(base.name()));
    }
}

// A catalogue of an earlier version that may not be written opens as it is:
// no due date column, the command greyed, no count of late discs.
void TestMainWindow::anEarlierReadOnlyCatalogueShowsNoDueDates()
{
    obeyFilePermissions();
    CatalogueFixture fixture;
    fixture.createFirstVersion();
    fixture.seed();
    // Comes after the fixture has written its tables and films, and before the program opens the
    // file.
    fixture.protect(true, false);
    ProgramWindow program(fixture.path());
    TFReg &window = program.window();
    // The whole text is compared, so a late count, even one of 0, would fail here.
    QTRY_COMPARE(window.Counts->text(), u"Фильмов: 5    Коробок: 3    На руках: 3"_s);
    Gui::clickTab(window.PageControl, 3);
    for (DBGrid *grid : {window.ViewGrid, window.ListGrid})
        for (int i = 0; i < grid->ColumnCount(); ++i)
            QVERIFY(grid->Columns(i).FieldName != u"Srok"_s);
    QStringList shown;
    // Row 0 is a disc on loan, for which a current catalogue offers this command; here it is
    // greyed because of the catalogue, not for want of a row.
    Gui::rightClick(window.ViewGrid, 0, [&shown](QMenu *menu) { shown = Gui::itemStates(menu); });
    QVERIFY2(shown.contains(u"-Срок возврата..."_s), qPrintable(shown.join(u' ')));
    // The version number is still 1, so opening the catalogue did not bring it up to date.
    QCOMPARE(valueIn(fixture.path(), u"PRAGMA user_version"_s).toInt(), 1);
}

// Makes the main function that runs the slots above. As the class stands in a .cpp file, the moc
// output has to be included after it, or its meta-object would be missing at link time.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
