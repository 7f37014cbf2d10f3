// The film and box commands and the box placement, from the grids' menus to
// the catalogue file: new, view, edit and delete of films and boxes, putting
// films into boxes and taking them out, and what a refused write leaves.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/ProfDateTimePicker.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"
#include "ui/dialogs/VBox.h"
#include "ui/dialogs/VFilm.h"
#include "ui/main/FMain.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

// Drives the real main window through its grid menus and dialogs, then checks each outcome twice:
// in the catalogue with plain SQL through the fixture, and in the open queries of DA that feed the
// grids. Each test arms a dialog handler or a message box answer first, because the command that
// follows brings up the dialog or question. Most checks rest on the fixture's starting content of
// five films and three boxes, with films 1 and 2 in box 1, so a change to that content shifts
// expected counts and rows here.
class TestFilmCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: initTestCase runs once, init and cleanup run around every
    // test and every data row. A slot ending in _data fills the table for the test of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void newFilmFromTheFilmList();
    void cancelledNewFilmWritesNothing();
    void editKeepsTheRunningTimeAndTheBox();
    void editFromTheBoxKeepsTheFilmInIt();
    void editThatTakesTheFilmOutOfTheSearch();
    void viewShowsAndWritesNothing();
    void deleteFilmLeavesItsLinks();
    void deleteQuestionAnsweredNo_data();
    void deleteQuestionAnsweredNo();
    void deleteWhereNoBranchAsksAndDoesNothing();
    void newBoxShowsInTheListsAtOnce();
    void deleteBoxTakesItsFilmsOut();
    void deleteBoxRefusedLeavesFilmsInIt();
    void commandsWithoutCurrentRowDoNothing();
    void putIntoBoxFromTheFilmList();
    void boxChooserWithNoBoxesLeavesTheFilmInNone();
    void putIntoTheCurrentBoxFromItsFilms();
    void takeOutOfBox_data();
    void takeOutOfBox();
    void refusedPlacementIsReported();
    void fruitlessBoxSearchKeepsTheFilmInItsBox();
    void editOfTheNoteKeepsEverythingElseAsStored();
    void newRowsNeverTakeTheRowOfKeyZero();
    void keysBeyondThirtyTwoBits();
    void unreadableRowStopsTheCommand();
    void refusedBoxDeleteReleasesTheCatalogue();

private:
    // Gives the zero-based grid row of a film. Tests also rely on it leaving DA->Film on that
    // film, as keysBeyondThirtyTwoBits does when it reads NameR straight afterwards.
    int rowOfFilm(qint64 key) { return m_main->rowOfFilm(key); }
    // Owns the catalogue and the window; the two raw pointers below only borrow from it and are
    // valid from init to cleanup.
    std::unique_ptr<MainWindowFixture> m_main;
    CatalogueFixture *m_fixture = nullptr;
    TFReg *m_window = nullptr;
};

void TestFilmCommands::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

// A new fixture for each run means that triggers, renamed tables and deleted rows in one test
// cannot reach the next.
void TestFilmCommands::init()
{
    m_main = std::make_unique<MainWindowFixture>();
    m_fixture = &m_main->catalogue;
    m_window = m_main->window;
}

// Ends the fixture's life here rather than at the next init, so m_fixture and m_window must not be
// used after this point.
void TestFilmCommands::cleanup()
{
    m_main.reset();
}

void TestFilmCommands::newFilmFromTheFilmList()
{
    // The handler runs while the editor is open, and a failed check inside it leaves only the
    // handler. The shared flag it returns tells the test afterwards whether a dialog came at all.
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), u"Редактирование названия фильма"_s);
        // An empty title keeps OK disabled; typing the first text must enable it.
        QVERIFY(!editor->OkBitBtn->isEnabled());
        editor->EditNR->setFocus();
        Gui::typeText(editor->EditNR, u"Солярис"_s);
        QVERIFY(editor->OkBitBtn->isEnabled());
        QTest::mouseClick(editor->OkBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(m_window->GridFilm, 0, u"Добавить"_s);
    QVERIFY(*came);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE NameR = 'Солярис' AND toBox = 0 AND toDir = 0 "
                               u"AND STime = 37864.0"_s),
             QVariant(1LL)); // the running time never touched: day 37864, no time of day
    QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), u"Солярис"_s); // the new film is current
    // RecNo counts from 1 and grid rows from 0, so record 1 is row 0.
    QCOMPARE(m_window->GridFilm->currentIndex().row(), DA->Film.RecNo() - 1);
    QVERIFY(FormEFilm == nullptr);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestFilmCommands::cancelledNewFilmWritesNothing()
{
    // Counts how often the film list is read again; a cancelled editor must leave it at 0, not
    // merely leave the table unchanged.
    QSignalSpy readAgain(&DA->Film, &Query::dataSetChanged);
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        Gui::typeText(editor->EditNR, u"Не нужен"_s);
        QTest::mouseClick(editor->CancBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(m_window->GridFilm, 0, u"Добавить"_s);
    QVERIFY(*came);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
    QCOMPARE(readAgain.count(), 0);
    QVERIFY(FormEFilm == nullptr);
}

void TestFilmCommands::editKeepsTheRunningTimeAndTheBox()
{
    const int row = rowOfFilm(2); // Ёлки: 0.0625, box 1
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QCOMPARE(editor->EditNR->text(), u"Ёлки"_s);
        // STime is a fraction of a day: 0.0625 * 24 = 1.5 hours, shown as 01:30:00.
        QCOMPARE(editor->ProfDT->text(), u"01:30:00"_s);
        editor->EditPrim->setFocus();
        editor->EditPrim->selectAll();
        Gui::typeText(editor->EditPrim, u"новогодняя"_s);
        // Enter in the note field has to accept the dialog just as OK does, since nothing here
        // clicks the button.
        Gui::pressEnter(editor->EditPrim);
    });
    Gui::chooseFromMenu(m_window->GridFilm, row, u"Измененить"_s);
    QVERIFY(*came);
    // The running time the user left alone stays as stored, without the editor's date.
    QCOMPARE(m_fixture->scalar(u"SELECT Prim || '|' || STime || '|' || toBox FROM Film WHERE IndFilm = 2"_s).toString(),
             u"новогодняя|0.0625|1"_s);
    // The list is expected to stand on the edited film afterwards, not to fall back to its first
    // row.
    QCOMPARE(DA->Film.FieldByName(u"IndFilm"_s).AsInteger(), 2);
}

void TestFilmCommands::editFromTheBoxKeepsTheFilmInIt()
{
    Gui::clickTab(m_window->PageControl, 1);
    Gui::clickRow(m_window->BoxGrid, 0); // A1: Ёлки, Матрица
    // Created after the tab and row clicks, so only what the edit itself causes is counted.
    QSignalSpy filmsReadAgain(&DA->Film, &Query::dataSetChanged);
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        editor->EditNE->setFocus();
        editor->EditNE->selectAll();
        Gui::typeText(editor->EditNE, u"The Matrix (1999)"_s);
        QTest::mouseClick(editor->OkBitBtn, Qt::LeftButton);
    });
    // Row 1 is the second film of box A1, Матрица; the editor is opened from the box's list, not
    // from the full one.
    Gui::chooseFromMenu(m_window->GridFilms, 1, u"Измененить"_s);
    QVERIFY(*came);
    // Finding the row by its new title proves the write, and the value read from it proves that
    // the box was kept.
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE NameE = 'The Matrix (1999)'"_s), QVariant(1LL));
    QCOMPARE(DA->Films.FieldByName(u"NameE"_s).AsString(), u"The Matrix (1999)"_s);
    QCOMPARE(filmsReadAgain.count(), 0); // only the box's film list is read again
}

void TestFilmCommands::editThatTakesTheFilmOutOfTheSearch()
{
    Gui::clickTab(m_window->PageControl, 2);
    Query &find = DA->Find;
    // Replaces the third line of the search statement, counted from 0, with a condition on the
    // title alone.
    find.SQL[2] = u"WHERE (NameR LIKE :Title)"_s;
    find.Parameters.ParamByName(u"Title"_s).Value = u"%а%"_s; // Матрица, амели, Брат, Зеркало
    find.Open();
    QCOMPARE(find.RecordCount(), 4);
    // Film 3 is Брат. Its new title Брт has no "а", so it stops matching the search: four records
    // become three, and with the edited film gone the list stands on record 1.
    find.Locate(u"IndFilm"_s, 3);
    const int row = find.RecNo() - 1;
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        editor->EditNR->setFocus();
        editor->EditNR->selectAll();
        Gui::typeText(editor->EditNR, u"Брт"_s);
        QTest::mouseClick(editor->OkBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(m_window->GridFind, row, u"Измененить"_s);
    QVERIFY(*came);
    QCOMPARE(find.RecordCount(), 3);
    QCOMPARE(find.RecNo(), 1);
    QVERIFY(!columnValues(find, u"NameR"_s).contains(u"Брт"_s));
}

void TestFilmCommands::viewShowsAndWritesNothing()
{
    // ifnull is needed because joining a NULL note gives NULL, which group_concat skips; that film
    // would silently drop out of the comparison.
    const QVariant before = m_fixture->scalar(u"SELECT group_concat(NameR || NameE || ifnull(Prim, '')) FROM Film"_s);
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *viewer = qobject_cast<TFormVFilm *>(dialog);
        QVERIFY(viewer);
        QCOMPARE(viewer->EditNR->text(), u"Матрица"_s);
        QCOMPARE(viewer->ProfDT->text(), u"02:05:00"_s);
        QVERIFY(viewer->EditNR->isReadOnly());
        QTest::mouseClick(viewer->OkBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Просмотр"_s);
    QVERIFY(*came);
    QVERIFY(FormVFilm == nullptr);
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(NameR || NameE || ifnull(Prim, '')) FROM Film"_s), before);
}

void TestFilmCommands::deleteFilmLeavesItsLinks()
{
    // The answer object must exist before the command, since it replies to the question while the
    // command is running. It keeps the text and caption for the checks below.
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Удалить"_s);
    QVERIFY(yes.answered);
    QCOMPARE(yes.text, u"Вы действительно хотите удалить строку?"_s);
    QCOMPARE(yes.caption, u"Удаление строки"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE IndFilm = 1"_s), QVariant(0LL));
    // Deleting a film does not cascade: its two ListAct rows and one Dvij row stay behind, still
    // holding the deleted key.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM ListAct WHERE toFilm = 1"_s), QVariant(2LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Dvij WHERE toFilm = 1"_s), QVariant(1LL));
    QCOMPARE(DA->Film.RecordCount(), 4);
}

void TestFilmCommands::deleteQuestionAnsweredNo_data()
{
    // The number serves both as the page to open and as the choice of grid: 0 is the film list, 1
    // the boxes.
    QTest::addColumn<int>("tab");
    QTest::newRow("film") << 0;
    QTest::newRow("box") << 1;
}

void TestFilmCommands::deleteQuestionAnsweredNo()
{
    QFETCH(int, tab);
    Gui::clickTab(m_window->PageControl, tab);
    MessageBoxAnswer no(QMessageBox::No);
    Gui::chooseFromMenu(tab == 0 ? m_window->GridFilm : m_window->BoxGrid, 0, u"Удалить"_s);
    QVERIFY(no.answered);
    // One string covers all that a wrongly run delete could touch: 5 films, 3 boxes, and 2 films
    // still in box 1. The last figure would show a box delete that had emptied the box before
    // asking.
    QCOMPARE(m_fixture
                 ->scalar(u"SELECT (SELECT count(*) FROM Film) || '/' || (SELECT count(*) FROM Box) || '/' || "
                          u"(SELECT count(*) FROM Film WHERE toBox = 1)"_s)
                 .toString(),
             u"5/3/2"_s);
}

void TestFilmCommands::deleteWhereNoBranchAsksAndDoesNothing()
{
    Gui::clickTab(m_window->PageControl, 1);
    // The click makes this grid the one in use, as the action is triggered directly and no menu
    // says which list is meant.
    Gui::clickRow(m_window->GridFilms, 0);
    MessageBoxAnswer yes(QMessageBox::Yes);
    m_window->DelLine->trigger(); // the films of a box have no delete in their menu
    // The question is still asked and answered Yes; only the deletion after it is absent for this
    // grid.
    QVERIFY(yes.answered);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
}

void TestFilmCommands::newBoxShowsInTheListsAtOnce()
{
    QVERIFY(addBoxFromTheMenu(*m_window, u"C3"_s));
    QCOMPARE(DA->Boxis.FieldByName(u"Nomer"_s).AsString(), u"C3"_s); // the new box is current
    // Boxis feeds the boxes tab and Box feeds the number lookup of the film lists, so both must be
    // read again: 3 + 1 = 4 in each.
    QCOMPARE(DA->Boxis.RecordCount(), 4);
    QCOMPARE(DA->Box.RecordCount(), 4); // and its number is known to the film lists
}

void TestFilmCommands::deleteBoxTakesItsFilmsOut()
{
    Gui::clickTab(m_window->PageControl, 1);
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(m_window->BoxGrid, 0, u"Удалить"_s); // A1, with Ёлки and Матрица
    QVERIFY(yes.answered);
    // Films outlive their box: none is left with toBox 1, yet all five are still in the table.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE toBox = 1"_s), QVariant(0LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Box WHERE IndBox = 1"_s), QVariant(0LL));
    QCOMPARE(columnValues(DA->Boxis, u"Nomer"_s), (QStringList{u"B2"_s, u"Пустая"_s}));
    Gui::clickTab(m_window->PageControl, 0);
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, 1));
    // With box 1 gone the lookup finds no number, so the field is NULL and the grid's first column
    // shows an empty cell. A film list that had not been read again would still show A1.
    QVERIFY(DA->Film.FieldByName(u"LookBox"_s).IsNull());
    QCOMPARE(m_window->GridFilm->model()->index(DA->Film.RecNo() - 1, 0).data().toString(), QString());
}

void TestFilmCommands::deleteBoxRefusedLeavesFilmsInIt()
{
    // The trigger makes SQLite abort the box delete itself, while updates of Film still succeed.
    // This tests the case where the films could be moved out but the box could not go.
    m_fixture->exec(u"CREATE TRIGGER keep BEFORE DELETE ON Box BEGIN SELECT RAISE(ABORT, 'box kept'); END"_s);
    Gui::clickTab(m_window->PageControl, 1);
    // The answers are used in order: Yes to the question, then Ok to the error report.
    MessageBoxAnswer answers({QMessageBox::Yes, QMessageBox::Ok});
    Gui::chooseFromMenu(m_window->BoxGrid, 0, u"Удалить"_s);
    // Keeps the event loop running until the second message box has come, rather than expecting it
    // at once.
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts[1], RuleReason); // the standard error report
    // Two films still in box 1 show that emptying the box and deleting it stand or fall together.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE toBox = 1"_s), QVariant(2LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Box"_s), QVariant(3LL));
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestFilmCommands::commandsWithoutCurrentRowDoNothing()
{
    Gui::clickTab(m_window->PageControl, 2); // the search list: closed, no row
    m_window->GridFind->setFocus();
    // Should a dialog come after all, it is closed at once and the flag makes the test fail
    // instead of leaving it waiting.
    const auto came = Gui::onNextDialog([](QDialog *dialog) { dialog->reject(); });
    m_window->EditLine->trigger();
    m_window->ViewLine->trigger();
    QVERIFY(!*came);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
}

void TestFilmCommands::putIntoBoxFromTheFilmList()
{
    const int row = rowOfFilm(4); // амели, in no box
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectNForm *>(dialog);
        QVERIFY(chooser);
        // Rows count from 0, so row 1 is the second box, whose key 2 is the value expected in
        // toBox below.
        Gui::clickRow(chooser->DBGrid, 1); // B2
        QTest::mouseClick(chooser->OkBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(m_window->GridFilm, row, u"Добавить в коробку..."_s);
    QVERIFY(*came);
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 4"_s), QVariant(2LL));
    QCOMPARE(DA->Film.FieldByName(u"IndFilm"_s).AsInteger(), 4); // refreshed in place
    QCOMPARE(DA->Film.FieldByName(u"LookBox"_s).AsString(), u"B2"_s);
    QCOMPARE(DA->Boxis.FieldByName(u"Nomer"_s).AsString(), u"B2"_s); // the chooser moved the boxes tab too
    QVERIFY(SelectNForm == nullptr);
}

void TestFilmCommands::boxChooserWithNoBoxesLeavesTheFilmInNone()
{
    // Empties the table behind the program's back; Boxis must then be refreshed, or the chooser
    // would still offer the old boxes.
    m_fixture->exec(u"DELETE FROM Box"_s);
    DA->Boxis.Refresh();
    const auto came = Gui::onNextDialog(
        [](QDialog *dialog) { QTest::mouseClick(qobject_cast<TSelectNForm *>(dialog)->OkBitBtn, Qt::LeftButton); });
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Добавить в коробку..."_s);
    QVERIFY(*came);
    // OK in a chooser without boxes writes NULL to toBox, although film 1 was in box 1 before.
    // This differs from taking a film out of its box, which writes 0.
    QVERIFY(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 1"_s).isNull());
    QVERIFY(DA->Film.FieldByName(u"LookBox"_s).IsNull());
}

void TestFilmCommands::putIntoTheCurrentBoxFromItsFilms()
{
    Gui::clickTab(m_window->PageControl, 1);
    Gui::clickRow(m_window->BoxGrid, 2); // Пустая
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectFForm *>(dialog);
        QVERIFY(chooser);
        QCOMPARE(columnValues(DA->ListQuery, u"NameR"_s), QStringList{u"амели"_s}); // the films in no box
        QTest::mouseClick(chooser->OkBitBtn, Qt::LeftButton);
    });
    // Row -1 stands for no row: the box is empty, so there is no film to open the menu on, and the
    // command must work without one.
    Gui::chooseFromMenu(m_window->GridFilms, -1, u"Добавить в коробку..."_s);
    QVERIFY(*came);
    // The film goes into the box selected on the tab, Пустая with key 3; the chooser here picks
    // the film, not the box.
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 4"_s), QVariant(3LL));
    QCOMPARE(columnValues(DA->Films, u"NameR"_s), QStringList{u"амели"_s});
    QVERIFY(SelectFForm == nullptr);
}

void TestFilmCommands::takeOutOfBox_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("from the film list") << 0;
    QTest::newRow("from the box's films") << 1;
}

// The same command is run from two lists. The stored result must be equal, while the list to be
// read again differs: DA->Film for the first tab, DA->Films for the second.
void TestFilmCommands::takeOutOfBox()
{
    QFETCH(int, tab);
    int row = rowOfFilm(1); // Матрица, in A1
    DBGrid *grid = m_window->GridFilm;
    if (tab == 1) {
        Gui::clickTab(m_window->PageControl, 1);
        Gui::clickRow(m_window->BoxGrid, 0);
        grid = m_window->GridFilms;
        DA->Films.Locate(u"IndFilm"_s, 1);
        // Takes the row from the box's own list, since the film's position there is unrelated to
        // its row in the full list found above.
        row = DA->Films.RecNo() - 1;
    }
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(grid, row, u"Убрать из коробки..."_s);
    QCOMPARE(yes.text, u"Вы действительно хотите убрать фильм из коробки?"_s);
    QCOMPARE(yes.caption, u"Убрать фильм из коробки"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 1"_s), QVariant(0LL)); // 0, not NULL
    if (tab == 0) {
        QCOMPARE(DA->Film.FieldByName(u"IndFilm"_s).AsInteger(), 1);
        QVERIFY(DA->Film.FieldByName(u"LookBox"_s).IsNull());
    } else {
        // Of the two films in A1 only Ёлки is left, so the box's list was read again after the
        // write.
        QCOMPARE(columnValues(DA->Films, u"NameR"_s), QStringList{u"Ёлки"_s});
    }
}

void TestFilmCommands::refusedPlacementIsReported()
{
    // Refuses every update of Film, so the command fails at the write, after the user has already
    // said Yes.
    m_fixture->exec(u"CREATE TRIGGER refuse BEFORE UPDATE ON Film BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    MessageBoxAnswer answers({QMessageBox::Yes, QMessageBox::Ok});
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Убрать из коробки..."_s);
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts[1], refusal(u"Ошибка записи в таблицу Film"_s, RuleReason));
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 1"_s), QVariant(1LL));
    QCOMPARE(Screen.Cursor(), crDefault);
    // The query used for writing must not be left in the middle of an edit after the refusal: it
    // is either closed or back to browsing.
    QVERIFY(!DA->ServQuery.Active() || DA->ServQuery.state() == Query::State::Browse);
    QCOMPARE(DA->Film.FieldByName(u"LookBox"_s).AsString(), u"A1"_s);
}

void TestFilmCommands::fruitlessBoxSearchKeepsTheFilmInItsBox()
{
    bool stayedOpen = false;
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectNForm *>(dialog);
        Gui::click(chooser->RB1);
        chooser->EditStr->setFocus();
        Gui::typeText(chooser->EditStr, u"нет такой"_s);
        // The filter text matches no box number, so the chooser's list is empty when OK is
        // clicked.
        Gui::click(chooser->FiltrBitBtn);
        Gui::click(chooser->OkBitBtn);
        // Has to be read before Cancel closes the dialog. Unlike a catalogue without boxes, where
        // OK closes the chooser and writes NULL, a search that found nothing must keep it open and
        // the film in its box.
        stayedOpen = chooser->isVisible();
        Gui::click(chooser->CancBitBtn);
    });
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Добавить в коробку..."_s);
    QVERIFY(*came);
    QVERIFY(stayedOpen);
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 1"_s), QVariant(1LL));
}

// What another program stored, and what the record cannot hold, stays byte
// for byte when the user changes only the note.
void TestFilmCommands::editOfTheNoteKeepsEverythingElseAsStored()
{
    // Each value is awkward in its own way: a title of 60 characters that take two UTF-16 units
    // each, so 120 in all; bytes that are not valid UTF-8; text in the box key; a NULL; and a time
    // 0.00000001 day, about 0.86 ms, past 01:30:00, finer than the editor's seconds.
    m_fixture->exec(u"UPDATE Film SET NameR = '"_s + QString(u"😀"_s).repeated(60)
                    + u"', NameE = CAST(X'4DC328' AS TEXT), toBox = 'коробка 5', toDir = NULL, "
                      u"STime = 37864.06250001 WHERE IndFilm = 1"_s);
    DA->Film.Refresh();
    // Compares the stored form, not the displayed one: hex shows the exact bytes, quote tells
    // NULL, text and numbers apart and keeps a NULL from blanking the whole string, and 17 digits
    // are enough to identify any double.
    const QString stored = u"SELECT hex(NameR) || '|' || hex(NameE) || '|' || quote(toBox) || '|' || quote(toDir) || "
                           u"'|' || printf('%.17g', STime) FROM Film WHERE IndFilm = 1"_s;
    const QString before = m_fixture->scalar(stored).toString();
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        editor->EditPrim->setFocus();
        editor->EditPrim->selectAll();
        Gui::typeText(editor->EditPrim, u"новая заметка"_s);
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(m_window->GridFilm, rowOfFilm(1), u"Измененить"_s);
    QVERIFY(*came);
    QCOMPARE(m_fixture->scalar(u"SELECT Prim FROM Film WHERE IndFilm = 1"_s).toString(), u"новая заметка"_s);
    QCOMPARE(m_fixture->scalar(stored).toString(), before);
}

void TestFilmCommands::newRowsNeverTakeTheRowOfKeyZero()
{
    // A stored row may really have key 0. A new film or box must then be inserted under a fresh
    // key and not be written over that row.
    m_fixture->exec(u"INSERT INTO Film (IndFilm, NameR) VALUES (0, 'нулевой'); "
                    u"INSERT INTO Box (IndBox, Nomer) VALUES (0, 'нулевая')"_s);
    DA->Film.Refresh();
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        Gui::typeText(editor->EditNR, u"Солярис"_s);
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(m_window->GridFilm, 0, u"Добавить"_s);
    QVERIFY(*came);
    QVERIFY(addBoxFromTheMenu(*m_window, u"C3"_s));
    QCOMPARE(m_fixture->scalar(u"SELECT NameR FROM Film WHERE IndFilm = 0"_s).toString(), u"нулевой"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT Nomer FROM Box WHERE IndBox = 0"_s).toString(), u"нулевая"_s);
    // The keys must lie above 5 and 3, so the new rows are additions beyond the fixture's five
    // films and three boxes.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE NameR = 'Солярис' AND IndFilm > 5"_s), QVariant(1LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Box WHERE Nomer = 'C3' AND IndBox > 3"_s), QVariant(1LL));
}

// Another program may have stored keys beyond 32 bits: each is its own film.
void TestFilmCommands::keysBeyondThirtyTwoBits()
{
    // 4294967297 is 2^32 + 1, so cut to 32 bits it becomes 1, the key of Матрица. A command that
    // narrowed the key would delete that film instead, which the last check would show.
    m_fixture->exec(u"INSERT INTO Film (IndFilm, NameR) VALUES (4294967297, 'Большой')"_s);
    DA->Film.Refresh();
    const int row = rowOfFilm(4294967297LL);
    QVERIFY(row >= 0);
    QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), u"Большой"_s);
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(m_window->GridFilm, row, u"Удалить"_s);
    QVERIFY(yes.answered);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE IndFilm = 4294967297"_s), QVariant(0LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE IndFilm = 1"_s), QVariant(1LL));
}

// A row that cannot be read opens no editor, so nothing blank is written over it.
void TestFilmCommands::unreadableRowStopsTheCommand()
{
    // The grid still shows the rows it read earlier, but reading the chosen film from the table
    // now fails.
    m_fixture->exec(u"ALTER TABLE Film RENAME TO Film2"_s);
    bool editorCame = false;
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        editorCame = true;
        dialog->close();
    });
    MessageBoxAnswer ok(QMessageBox::Ok);
    Gui::chooseFromMenu(m_window->GridFilm, 0, u"Измененить"_s);
    QVERIFY(ok.answered);
    // Only the opening sentence is compared; whatever follows it in the message is left open.
    QVERIFY(ok.text.startsWith(u"Не удалось прочитать запись из таблицы Film."_s));
    QVERIFY(!editorCame);
    // The old name is restored so that film 1 can be queried and shown to be unchanged.
    m_fixture->exec(u"ALTER TABLE Film2 RENAME TO Film"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 1"_s), QVariant(1LL));
}

// A box delete refused, or kept waiting by another program, leaves no
// transaction open in the program: the other program can write at once.
void TestFilmCommands::refusedBoxDeleteReleasesTheCatalogue()
{
    // A second connection to the same file plays the other program.
    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(m_fixture->path()).constData(), &other);
    // BEGIN IMMEDIATE takes the write lock at once, before anything is written, so the box delete
    // below has to wait for it.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Gui::clickTab(m_window->PageControl, 1);
    MessageBoxAnswer answers({QMessageBox::Yes, QMessageBox::Ok});
    Gui::chooseFromMenu(m_window->BoxGrid, 0, u"Удалить"_s);
    // The program waits 5 seconds for the lock before it reports, which is as long as QTRY_COMPARE
    // would wait by default; 15 seconds leave room for the report to come.
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 2, 15000);
    QCOMPARE(answers.texts[1], u"Файл каталога занят другой программой дольше 5 секунд. Повторите попытку позже."_s);
    // Autocommit is non-zero only when the connection has no transaction open, so this would catch
    // a missing rollback.
    QVERIFY(sqlite3_get_autocommit(DA->ADOCn.handle()));
    // Frees the lock, so that the next refusal comes from the trigger and not from waiting.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);

    m_fixture->exec(u"CREATE TRIGGER keep BEFORE DELETE ON Box BEGIN SELECT RAISE(ABORT, 'box kept'); END"_s);
    MessageBoxAnswer refused({QMessageBox::Yes, QMessageBox::Ok});
    Gui::chooseFromMenu(m_window->BoxGrid, 0, u"Удалить"_s);
    QTRY_COMPARE(refused.texts.size(), 2);
    QVERIFY(sqlite3_get_autocommit(DA->ADOCn.handle()));
    // With no waiting allowed, the other connection must get the lock at the first try; a wait
    // could hide a lock that the program released late.
    sqlite3_busy_timeout(other, 0);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE Box SET Prim = 'другая' WHERE IndBox = 2; COMMIT", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    // Box 1's films are still in it, and leaving a box means box 0, not NULL.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE toBox = 1"_s), QVariant(2LL));
    // With the obstacle gone the same delete must go through, which shows that the two failures
    // left nothing behind that blocks it.
    m_fixture->exec(u"DROP TRIGGER keep"_s);
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(m_window->BoxGrid, 0, u"Удалить"_s);
    QVERIFY(yes.answered);
    // typeof tells the integer 0 from a text '0'. A NULL would be skipped by group_concat and
    // leave fewer than the two entries expected.
    QCOMPARE(
        m_fixture->scalar(u"SELECT group_concat(typeof(toBox) || ' ' || toBox) FROM Film WHERE IndFilm IN (1, 2)"_s)
            .toString(),
        u"integer 0,integer 0"_s);
}

FILMCAT_GUI_TEST_MAIN(TestFilmCommands)
#include "tst_filmcommands.moc"
