// Sorting and searching a long film list from the main window: the progress
// dialog with its Cancel, a cancel that leaves the list as it was, and a read
// that, not cancelled, ends as closing and opening the list would. At the
// start the list shows its first films at once and reads the rest on; a
// command given meanwhile works on the whole list.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ProgressWatch.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Step = u"Чтение списка фильмов"_s;
constexpr int LongList = 3000;          // films: the statement runs through many progress reports
constexpr int ListLongToFinish = 50000; // films: the rest of the start's read runs through several reports

// Everything the user and the program see of a list: its rows in order, the
// current row, the SQL lines and parameter values, and what the grid shows.
QStringList stateOf(DBGrid *grid)
{
    Query &dataSet = *grid->dataSet();
    QStringList parameters;
    for (const QString &name : {u"Nazv"_s, u"Name"_s, u"Rem"_s})
        if (const Param *param = dataSet.Parameters.Find(name))
            parameters.append(name + u'=' + param->Value.toString());
    QStringList shown;
    const QModelIndex current = grid->currentIndex();
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        shown.append(grid->model()->index(current.row(), column).data().toString());
    return {u"rows: "_s + columnValues(dataSet, u"IndFilm"_s).join(u','),
            u"current: "_s + QString::number(dataSet.RecNo()),
            u"sql: "_s + dataSet.SQL.Text(),
            u"parameters: "_s + parameters.join(u", "_s),
            u"grid rows: "_s + QString::number(grid->model()->rowCount()),
            u"grid row: "_s + QString::number(current.row()),
            u"grid shows: "_s + shown.join(u" | "_s)};
}

} // namespace

class TestLongReads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void progressShownAndReadAsBefore_data();
    void progressShownAndReadAsBefore();
    void cancelLeavesTheListAsItWas_data();
    void cancelLeavesTheListAsItWas();
    void startShowsTheFirstFilmsAndReadsOn();
    void commandMeanwhileWorksOnTheWholeList_data();
    void commandMeanwhileWorksOnTheWholeList();
    void cancelWhileReadingOnLeavesTheListReadingOn();

private:
    static void addLongList(const CatalogueFixture &catalogue, int films = LongList);
    // The program started over a catalogue with a long list, its film list still reading on.
    std::unique_ptr<ProgramWindow> startOverLongList(CatalogueFixture &catalogue, int films = LongList);
    void cases();
    // The list of the case's tab, read once without a cancel, its eighth row current.
    DBGrid *prepare(int tab);
    // What the user does in the case: a click on a column title, or a search.
    void act(int position, const QString &typed);

    std::unique_ptr<MainWindowFixture> m_main;
};

void TestLongReads::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestLongReads::init()
{
    WorkProgress::ShowAfterMs = 0; // every read's progress shows, however short
    m_main = std::make_unique<MainWindowFixture>();
    // English titles run the other way round, so every order differs from the others.
    addLongList(m_main->catalogue);
}

void TestLongReads::addLongList(const CatalogueFixture &catalogue, int films)
{
    catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO Film (NameR, NameE, STime) "
                   "SELECT 'Фильм ' || i, 'Film ' || (%1 - i), (i * 7) % 100 / 1440.0 FROM n"_s.arg(films));
}

std::unique_ptr<ProgramWindow> TestLongReads::startOverLongList(CatalogueFixture &catalogue, int films)
{
    m_main.reset();
    catalogue.seed();
    addLongList(catalogue, films);
    auto program = std::make_unique<ProgramWindow>(catalogue.path());
    const int shown = program->window().GridFilm->model()->rowCount();
    if (!DA->Film.Reading() || shown <= 0 || shown >= films)
        qWarning("the film list was not reading on after the start: %d films shown", shown);
    return program;
}

// No progress and no wait: the first films show with the window, the rest
// arrive from the event loop, and the list ends as a whole read would.
void TestLongReads::startShowsTheFirstFilmsAndReadsOn()
{
    CatalogueFixture catalogue;
    const ProgressWatch watch{QString()};
    const std::unique_ptr<ProgramWindow> program = startOverLongList(catalogue);
    DBGrid *grid = program->window().GridFilm;
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(DA->Film.Reading());
    QVERIFY(grid->model()->rowCount() > 0);
    QCOMPARE(DA->Film.RecNo(), 1);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(Screen.Cursor(), crDefault);
    const int films = catalogue.scalar(u"SELECT count(*) FROM Film"_s).toInt();
    QVERIFY(grid->model()->rowCount() < films);

    QTRY_VERIFY(!DA->Film.Reading());
    QVERIFY(watch.caption.isEmpty());
    QCOMPARE(grid->model()->rowCount(), films);
    const QStringList read = stateOf(grid);
    DA->Film.Close();
    DA->Film.Open();
    QCOMPARE(read, stateOf(grid));
}

void TestLongReads::commandMeanwhileWorksOnTheWholeList_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("sort by the English title") << u"sort"_s;
    QTest::newRow("a change of the current film") << u"change"_s;
    QTest::newRow("a film found by its number") << u"locate"_s;
    QTest::newRow("a search on another tab, its progress shown") << u"search"_s;
}

void TestLongReads::commandMeanwhileWorksOnTheWholeList()
{
    QFETCH(QString, command);
    CatalogueFixture catalogue;
    const std::unique_ptr<ProgramWindow> program = startOverLongList(catalogue);
    TFReg &window = program->window();
    DBGrid *grid = window.GridFilm;
    Query &films = DA->Film;
    const int all = catalogue.scalar(u"SELECT count(*) FROM Film"_s).toInt();
    const qint64 last = catalogue.scalar(u"SELECT max(IndFilm) FROM Film"_s).toLongLong();
    QVERIFY(films.Reading());

    if (command == u"sort"_s) {
        Gui::clickTitle(grid, 3);
        QVERIFY2(films.SQL.Text().contains(u"ORDER BY NameE, NameR"_s), qPrintable(films.SQL.Text()));
    } else if (command == u"change"_s) {
        films.Edit();
        films.FieldByName(u"Prim"_s).setAsString(u"пока читался список"_s);
        films.Post();
        QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Film WHERE Prim = 'пока читался список'"_s), QVariant(1LL));
    } else if (command == u"locate"_s) {
        QVERIFY(films.Locate(u"IndFilm"_s, last));
        QCOMPARE(films.FieldByName(u"IndFilm"_s).AsLargeInt(), last);
    } else {
        Gui::clickTab(window.PageControl, 2);
        window.EditNazv->setFocus();
        Gui::typeText(window.EditNazv, u"1"_s);
        Gui::click(window.BitBtnLists);
        QVERIFY(DA->Find.RecordCount() > 0);
        QTRY_VERIFY(!films.Reading());
    }
    QVERIFY(!films.Reading());
    QCOMPARE(grid->model()->rowCount(), all);
    QCOMPARE(films.RecordCount(), all);
    QVERIFY(!films.ControlsDisabled());
    QCOMPARE(Screen.Cursor(), crDefault);
    const QStringList read = stateOf(grid);
    const int current = films.RecNo();
    films.Close();
    films.Open();
    films.setRecNo(current);
    QCOMPARE(read, stateOf(grid));
}

// A sort asked for while the list still reads on reads the rest first, with
// the sort's progress; a cancel there leaves the list as it was, reading on.
void TestLongReads::cancelWhileReadingOnLeavesTheListReadingOn()
{
    CatalogueFixture catalogue;
    const std::unique_ptr<ProgramWindow> program = startOverLongList(catalogue, ListLongToFinish);
    DBGrid *grid = program->window().GridFilm;
    Query &films = DA->Film;
    const QString sql = films.SQL.Text();
    const int messages = Application.messageCount;
    {
        const ProgressWatch watch(Step);
        Gui::clickTitle(grid, 3);
        QVERIFY(watch.cancelled);
        QCOMPARE(watch.caption, u"Сортировка"_s);
    }
    QCOMPARE(films.SQL.Text(), sql);
    QCOMPARE(films.RecNo(), 1);
    QCOMPARE(grid->currentIndex().row(), 0);
    QVERIFY(films.Reading());
    QVERIFY(!films.ControlsDisabled());
    QCOMPARE(Application.messageCount, messages);
    QCOMPARE(Screen.Cursor(), crDefault);
    QCOMPARE(grid->model()->rowCount(), films.RowsHeld());

    QTRY_VERIFY(!films.Reading());
    QCOMPARE(grid->model()->rowCount(), catalogue.scalar(u"SELECT count(*) FROM Film"_s).toInt());
    const QStringList read = stateOf(grid);
    films.Close();
    films.Open();
    QCOMPARE(read, stateOf(grid));
}

void TestLongReads::cleanup()
{
    m_main.reset();
    WorkProgress::ShowAfterMs = 500;
}

void TestLongReads::cases()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("position");  // of the title clicked; -1: a search
    QTest::addColumn<QString>("typed"); // added to the title searched for
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("line"); // of the SQL after the read

    QTest::newRow("films: English title") << 0 << 3 << QString() << u"Сортировка"_s << u"ORDER BY NameE, NameR"_s;
    QTest::newRow("filter list: running time")
        << 2 << 4 << QString() << u"Сортировка"_s << u"ORDER BY STime, NameR, NameE"_s;
    QTest::newRow("search") << 2 << -1 << u"2"_s << u"Поиск фильмов"_s << u"WHERE (NameR LIKE :Nazv)"_s;
}

DBGrid *TestLongReads::prepare(int tab)
{
    TFReg *window = m_main->window;
    Gui::clickTab(window->PageControl, tab);
    DBGrid *grid = tab == 0 ? window->GridFilm : window->GridFind;
    if (tab == 0) {
        Gui::clickTitle(grid, 2); // by the Russian title, the films added since the start among them
    } else {
        window->EditNazv->setFocus();
        Gui::typeText(window->EditNazv, u"1"_s);
        Gui::click(window->BitBtnLists);
    }
    Gui::clickRow(grid, 7);
    return grid;
}

void TestLongReads::act(int position, const QString &typed)
{
    TFReg *window = m_main->window;
    if (position >= 0) {
        Gui::clickTitle(window->PageControl->currentIndex() == 0 ? window->GridFilm : window->GridFind, position);
        return;
    }
    window->EditNazv->setFocus();
    Gui::typeText(window->EditNazv, typed);
    Gui::click(window->BitBtnLists);
}

void TestLongReads::progressShownAndReadAsBefore_data()
{
    cases();
}

void TestLongReads::progressShownAndReadAsBefore()
{
    QFETCH(int, tab);
    QFETCH(int, position);
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QString, line);
    DBGrid *grid = prepare(tab);
    QCOMPARE(grid->dataSet()->RecNo(), 8);
    const int messages = Application.messageCount;
    const ProgressWatch watch{QString()};
    act(position, typed);

    QCOMPARE(watch.caption, caption);
    QVERIFY(watch.modal);
    QCOMPARE(watch.cancelText, u"Отмена"_s);
    QCOMPARE(watch.steps, QStringList{Step});
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(Application.messageCount, messages);
    QCOMPARE(Screen.Cursor(), crDefault);
    Query &dataSet = *grid->dataSet();
    QVERIFY2(dataSet.SQL.Text().split(u'\n').contains(line), qPrintable(dataSet.SQL.Text()));
    QVERIFY(!dataSet.ControlsDisabled());
    const QStringList read = stateOf(grid);
    dataSet.Close();
    dataSet.Open();
    QCOMPARE(read, stateOf(grid));
}

void TestLongReads::cancelLeavesTheListAsItWas_data()
{
    cases();
}

void TestLongReads::cancelLeavesTheListAsItWas()
{
    QFETCH(int, tab);
    QFETCH(int, position);
    QFETCH(QString, typed);
    QFETCH(QString, line);
    DBGrid *grid = prepare(tab);
    QCOMPARE(grid->dataSet()->RecNo(), 8);
    const QStringList before = stateOf(grid);
    const int messages = Application.messageCount;
    {
        const ProgressWatch watch(Step);
        act(position, typed);
        QVERIFY(watch.cancelled);
    }

    QCOMPARE(stateOf(grid), before);
    QCOMPARE(Application.messageCount, messages); // a cancel is no error to tell
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!grid->dataSet()->ControlsDisabled());
    QCOMPARE(Screen.Cursor(), crDefault);

    // The list goes on as ever: its current film can be changed, and the same
    // step, not cancelled, reads it again.
    Query &dataSet = *grid->dataSet();
    dataSet.Edit();
    dataSet.FieldByName(u"Prim"_s).setAsString(u"после отмены"_s);
    dataSet.Post();
    QCOMPARE(m_main->catalogue
                 .scalar(u"SELECT Prim FROM Film WHERE IndFilm = "_s + dataSet.FieldByName(u"IndFilm"_s).AsString())
                 .toString(),
             u"после отмены"_s);
    act(position, QString());
    QVERIFY2(dataSet.SQL.Text().split(u'\n').contains(line), qPrintable(dataSet.SQL.Text()));
    QCOMPARE(dataSet.RecNo(), 1);
}

FILMCAT_GUI_TEST_MAIN(TestLongReads)
#include "tst_longreads.moc"
