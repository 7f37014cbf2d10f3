// Every command lands on what the user chose: a right click on a column title
// or the row indicator of a scrolled grid keeps the current row; a key given
// while a list is still read, or while a read's progress shows, acts on the
// whole list and is never lost; letters typed into a film list find a title;
// the boxes tab shows what its box holds however the user came to it.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/SelectN.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int More = 40; // rows beyond the seed in every list: each grid scrolls

// Films, boxes, links and lendings enough for every grid of the window to scroll.
void fillEveryList(const CatalogueFixture &catalogue)
{
    catalogue.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO Film (NameR, NameE, toBox) SELECT 'Фильм ' || (100 + i), 'Film ' || i, 1 FROM n"_s.arg(More));
    catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO Box (Nomer) SELECT 'Я' || (100 + i) FROM n"_s.arg(More));
    for (const QString &table : {u"Actor"_s, u"Category"_s, u"Lica"_s})
        catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO %2 (Name) SELECT 'Имя ' || (100 + i) FROM n"_s.arg(More)
                           .arg(table));
    catalogue.exec(u"INSERT INTO ListAct (toFilm, toAct) SELECT 1, IndAct FROM Actor WHERE IndAct > 3"_s);
    catalogue.exec(u"INSERT INTO ListCat (toFilm, toCat) SELECT 1, IndCat FROM Category WHERE IndCat > 3"_s);
    catalogue.exec(u"INSERT INTO Dvij (toFilm, toLic, Data, Vozvr) SELECT 1, IndLic, 45000 + IndLic, 45500 "
                   "FROM Lica WHERE IndLic > 2"_s);
    catalogue.exec(u"INSERT INTO Dvij (toFilm, toLic, Data) SELECT IndFilm, 2, 45000 + IndFilm FROM Film "
                   "WHERE IndFilm > 5"_s);
}

// The grid scrolled to its last row, which becomes current, with its top row
// half out of sight under the titles.
void scrollToTheEndTopRowCut(DBGrid *grid)
{
    grid->setFocus();
    const int rowHeight = grid->rowHeight(0);
    for (int step = 0; step <= rowHeight; ++step) {
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        if (grid->rowViewportPosition(grid->rowAt(0)) < 0)
            return;
        grid->setFixedHeight(grid->height() + 1);
        QApplication::processEvents();
    }
    QFAIL("the top row is never cut");
}

// Right click on the title of the first column, or on the row indicator of
// the half-hidden top row; whileOpen looks at the menu.
void rightClickOnHeader(DBGrid *grid, bool onTitles, const std::function<void(QMenu *)> &whileOpen)
{
    QHeaderView *header = onTitles ? grid->horizontalHeader() : grid->verticalHeader();
    const QPoint at = onTitles
                          ? QPoint(header->sectionViewportPosition(header->logicalIndex(0)) + 5, header->height() / 2)
                          : QPoint(header->width() / 2, 1);
    Gui::whileMenuOpen(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
            QApplication::sendEvent(header->viewport(), &event);
        },
        whileOpen);
}

void chooseItem(QMenu *menu, const QString &item)
{
    for (QAction *action : menu->actions())
        if (action->text() == item) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    QFAIL(qPrintable(u"no menu item "_s + item));
}

// Once the film editor opens (no other dialog), what it shows of the
// current film is noted and it is closed.
std::shared_ptr<bool> onNextEditor(qint64 &film)
{
    auto came = std::make_shared<bool>(false);
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &film, weak = std::weak_ptr<bool>(came)] {
        const std::shared_ptr<bool> came = weak.lock();
        auto *editor = qobject_cast<TFormEFilm *>(QApplication::activeModalWidget());
        if (came && (!editor || !editor->isVisible()))
            return;
        poll->deleteLater();
        poll->stop();
        if (!came)
            return;
        *came = true;
        film = DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt();
        editor->reject();
    });
    poll->start();
    return came;
}

// A key as the user presses it: to the window that has the keyboard, whichever it is.
void pressKey(Qt::Key key)
{
    QWindow *focused = QGuiApplication::focusWindow();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
}

} // namespace

class TestLanding : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void rightClickOnAHeaderKeepsTheCurrentRow_data();
    void rightClickOnAHeaderKeepsTheCurrentRow();
    void deleteFromTheTitlesDeletesTheCurrentRow_data();
    void deleteFromTheTitlesDeletesTheCurrentRow();
    void toTheEndWhileReadingOnGoesToTheLastFilm();
    void typedWhileReadingOnFindsInTheWholeList();
    void keyWhileTheProgressShowsIsNotLost();
    void lettersFindAFilmByItsTitle();
    void boxesTabShowsWhatItsBoxHolds();
    void leavingTheBoxesTabWithoutTheFocusReadsTheFilmsAgain();

private:
    // The window over the seed and the rows that make every grid scroll.
    TFReg &openFilled();
    // The program started over a long list, its film list still reading on, slowly.
    TFReg &startReadingOn(int films);

    std::unique_ptr<MainWindowFixture> m_main;
    std::unique_ptr<CatalogueFixture> m_catalogue;
    std::unique_ptr<ProgramWindow> m_program;
};

void TestLanding::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestLanding::cleanup()
{
    m_main.reset();
    m_program.reset();
    m_catalogue.reset();
    Query::ReadOnPauseMs = 0;
    WorkProgress::ShowAfterMs = 500;
}

TFReg &TestLanding::openFilled()
{
    m_main = std::make_unique<MainWindowFixture>();
    fillEveryList(m_main->catalogue);
    for (Query *list : {&DA->Lica, &DA->Film, &DA->Boxis})
        if (list->Active())
            list->Refresh();
    return *m_main->window;
}

TFReg &TestLanding::startReadingOn(int films)
{
    m_catalogue = std::make_unique<CatalogueFixture>();
    m_catalogue->seed();
    m_catalogue->exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                      "INSERT INTO Film (NameR, NameE) SELECT 'Фильм ' || i, 'Film ' || i FROM n"_s.arg(films));
    Query::ReadOnPauseMs = 300; // each batch of the read on waits: the user is always ahead of it
    m_program = std::make_unique<ProgramWindow>(m_catalogue->path());
    TFReg &window = m_program->window();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the main window did not become active");
    if (!DA->Film.Reading())
        qWarning("the film list was not reading on after the start");
    return window;
}

void TestLanding::rightClickOnAHeaderKeepsTheCurrentRow_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<PickGrid>("grid");
    QTest::addColumn<bool>("onTitles");
    const std::pair<const char *, std::pair<int, PickGrid>> grids[] = {
        {"films", {0, WindowGrid::Films}},           {"actors", {0, WindowGrid::Actors}},
        {"categories", {0, WindowGrid::Categories}}, {"lendings", {0, WindowGrid::Lendings}},
        {"boxes", {1, WindowGrid::Boxes}},           {"films of a box", {1, WindowGrid::BoxFilms}},
        {"found", {2, WindowGrid::Found}},           {"on loan", {3, WindowGrid::OnLoan}},
    };
    for (const auto &[name, place] : grids) {
        QTest::addRow("%s: titles", name) << place.first << place.second << true;
        QTest::addRow("%s: row indicator", name) << place.first << place.second << false;
    }
}

void TestLanding::rightClickOnAHeaderKeepsTheCurrentRow()
{
    QFETCH(int, tab);
    QFETCH(PickGrid, grid);
    QFETCH(bool, onTitles);
    TFReg &window = openFilled();
    Gui::clickTab(window.PageControl, tab);
    if (tab == 0)
        Gui::clickRow(window.GridFilm, m_main->rowOfFilm(1)); // the film with many links and lendings
    if (tab == 1)
        QVERIFY(DA->Boxis.Locate(u"IndBox"_s, 1)); // the box with many films
    if (tab == 2)
        Gui::click(window.BitBtnLists); // every film
    DBGrid *shown = grid(window);
    Query &dataSet = *shown->dataSet();
    QVERIFY(dataSet.RecordCount() > More);
    scrollToTheEndTopRowCut(shown);
    const int current = dataSet.RecNo();
    QCOMPARE(current, dataSet.RecordCount());

    int whenOpen = 0;
    rightClickOnHeader(shown, onTitles, [&](QMenu *) { whenOpen = dataSet.RecNo(); });
    QCOMPARE(whenOpen, current);
    QCOMPARE(dataSet.RecNo(), current);
    QCOMPARE(shown->currentIndex().row(), current - 1);
}

void TestLanding::deleteFromTheTitlesDeletesTheCurrentRow_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<PickGrid>("grid");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::newRow("a film") << 0 << WindowGrid::Films << u"Film"_s << u"IndFilm"_s;
    QTest::newRow("a box") << 1 << WindowGrid::Boxes << u"Box"_s << u"IndBox"_s;
}

// «Удалить» from the menu of the titles deletes the row the list stood on,
// not the one half hidden under them.
void TestLanding::deleteFromTheTitlesDeletesTheCurrentRow()
{
    QFETCH(int, tab);
    QFETCH(PickGrid, grid);
    QFETCH(QString, table);
    QFETCH(QString, key);
    TFReg &window = openFilled();
    Gui::clickTab(window.PageControl, tab);
    DBGrid *shown = grid(window);
    Query &dataSet = *shown->dataSet();
    Gui::clickRow(shown, 0);
    scrollToTheEndTopRowCut(shown);
    const qint64 chosen = dataSet.FieldByName(key).AsLargeInt();
    dataSet.setRecNo(shown->rowAt(0) + 1);
    const qint64 hidden = dataSet.FieldByName(key).AsLargeInt();
    dataSet.setRecNo(dataSet.RecordCount());
    const QString count = u"SELECT count(*) FROM %1 WHERE %2 = %3"_s.arg(table, key);

    MessageBoxAnswer yes(QMessageBox::Yes);
    rightClickOnHeader(shown, true, [](QMenu *menu) { chooseItem(menu, u"Удалить"_s); });
    QTRY_VERIFY(yes.answered);
    QCOMPARE(m_main->catalogue.scalar(count.arg(chosen)), QVariant(0LL));
    QCOMPARE(m_main->catalogue.scalar(count.arg(hidden)), QVariant(1LL));
}

// Ctrl+End right after the first screen goes to the last film of the whole
// list, not to the last one read so far.
void TestLanding::toTheEndWhileReadingOnGoesToTheLastFilm()
{
    TFReg &window = startReadingOn(10000);
    QVERIFY(DA->Film.Reading());
    const int held = DA->Film.RowsHeld();
    QTest::keyClick(window.GridFilm, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!DA->Film.Reading());
    QVERIFY(DA->Film.RowsHeld() > held);
    QCOMPARE(DA->Film.RecNo(), DA->Film.RecordCount());
    QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), u"Фильм 9999"_s); // the last title of all, «Ф» after «М»
    QCOMPARE(window.GridFilm->currentIndex().row(), DA->Film.RecNo() - 1);
    QCOMPARE(Screen.Cursor(), crDefault);
}

// A title not read yet is found all the same.
void TestLanding::typedWhileReadingOnFindsInTheWholeList()
{
    TFReg &window = startReadingOn(10000);
    QVERIFY(DA->Film.Reading());
    window.GridFilm->setFocus();
    Gui::typeText(window.GridFilm, u"Фильм 9999"_s);
    QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), u"Фильм 9999"_s);
}

// F2 pressed while a sort reads the film list again, its progress up, opens
// the editor once the list is read, on the film the list then stands on.
void TestLanding::keyWhileTheProgressShowsIsNotLost()
{
    m_main = std::make_unique<MainWindowFixture>();
    m_main->catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO Film (NameR, NameE) SELECT 'Фильм ' || i, 'Film ' || i FROM n"_s);
    DA->Film.Refresh();
    TFReg &window = *m_main->window;
    WorkProgress::ShowAfterMs = 0; // the progress is up at once
    Gui::clickRow(window.GridFilm, 2);

    int pressed = 0;
    QTimer pressWhileUp;
    pressWhileUp.setInterval(2);
    connect(&pressWhileUp, &QTimer::timeout, this, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!progress || !progress->isVisible() || QGuiApplication::focusWindow() != progress->windowHandle())
            return;
        pressWhileUp.stop();
        ++pressed;
        pressKey(Qt::Key_F2);
    });

    // As a window manager does: the window under a dialog that went is active again.
    QTimer windowManager;
    windowManager.setInterval(5);
    connect(&windowManager, &QTimer::timeout, this, [&window] {
        if (!QApplication::activeModalWidget() && !window.isActiveWindow())
            window.activateWindow();
    });
    windowManager.start();
    qint64 editedAgain = 0;
    const auto secondEditor = [&] { return onNextEditor(editedAgain); };
    const std::shared_ptr<bool> again = secondEditor();
    pressWhileUp.start();
    Gui::clickTitle(window.GridFilm, 3);
    QCOMPARE(pressed, 1);
    QTRY_VERIFY(*again);
    QCOMPARE(editedAgain, DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt());
}

void TestLanding::lettersFindAFilmByItsTitle()
{
    m_main = std::make_unique<MainWindowFixture>();
    TFReg &window = *m_main->window;
    for (const auto &[tab, grid] : {std::pair{0, window.GridFilm}, std::pair{2, window.GridFind}}) {
        Gui::clickTab(window.PageControl, tab);
        if (tab == 2)
            Gui::click(window.BitBtnLists);
        Gui::clickRow(grid, 0); // on «№ коробки», the first column
        QCOMPARE(grid->currentIndex().column(), 0);
        grid->setFocus();
        Gui::typeText(grid, u"зер"_s);
        QCOMPARE(grid->dataSet()->FieldByName(u"NameR"_s).AsString(), u"Зеркало"_s);
        QTest::qWait(QApplication::keyboardInputInterval() + 50); // a new search
        Gui::typeText(grid, u"мат"_s);
        QCOMPARE(grid->dataSet()->FieldByName(u"NameR"_s).AsString(), u"Матрица"_s);
    }
}

// A film put into the current box from the films tab is there when the
// boxes tab is shown again.
void TestLanding::boxesTabShowsWhatItsBoxHolds()
{
    m_main = std::make_unique<MainWindowFixture>();
    TFReg &window = *m_main->window;
    Gui::clickTab(window.PageControl, 1);
    QVERIFY(DA->Boxis.Locate(u"IndBox"_s, 3)); // «Пустая»: no films
    QVERIFY(DA->Films.IsEmpty());
    Gui::clickTab(window.PageControl, 0);
    Gui::clickRow(window.GridFilm, m_main->rowOfFilm(4));
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectNForm *>(dialog);
        QVERIFY(chooser);
        Gui::clickRow(chooser->DBGrid, 2); // Пустая
        QTest::mouseClick(chooser->OkBitBtn, Qt::LeftButton);
    });
    Gui::chooseFromMenu(window.GridFilm, DA->Film.RecNo() - 1, u"Добавить в коробку..."_s);
    QVERIFY(*came);
    QCOMPARE(m_main->catalogue.scalar(u"SELECT toBox FROM Film WHERE IndFilm = 4"_s), QVariant(3LL));
    Gui::clickTab(window.PageControl, 1);
    QCOMPARE(DA->Boxis.FieldByName(u"IndBox"_s).AsLargeInt(), 3);
    QCOMPARE(columnValues(DA->Films, u"IndFilm"_s), QStringList{u"4"_s});
    QCOMPARE(Gui::shown(window.GridFilms, 0), QStringList{u"4"_s});
}

// After a dialog the window may not be active again, and the focus then does
// not move when another tab is chosen: the film list is read again all the same.
void TestLanding::leavingTheBoxesTabWithoutTheFocusReadsTheFilmsAgain()
{
    m_main = std::make_unique<MainWindowFixture>();
    TFReg &window = *m_main->window;
    Gui::clickTab(window.PageControl, 1);
    window.BoxGrid->setFocus();
    m_main->catalogue.exec(u"UPDATE Film SET toBox = 2 WHERE IndFilm = 4"_s); // another program moved it
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other)); // the main window is not the active one
    window.PageControl->setCurrentIndex(0);
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, 4));
    QCOMPARE(DA->Film.FieldByName(u"LookBox"_s).AsString(), u"B2"_s);
}

FILMCAT_GUI_TEST_MAIN(TestLanding)
#include "tst_landing.moc"
