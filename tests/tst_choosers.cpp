// The box and film choosers in real widgets, as the box placement command
// opens them: what each lists, the searches (by beginning, by part, and back
// to the whole list), sorting by a column title, which key comes back however
// the form is closed, the idle slot and the cursor, and that the shared box
// list is whole again once the box chooser is gone.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/ListDialogs.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Gui::click;
using Gui::doubleClickRow;
using Gui::settle;
using Gui::shown;

// The box list as it reads with no search condition, one entry per line of SQL. Tests compare it
// line by line with DA.Boxis, or joined with newlines against the text of DA.BoxQuery, so a change
// to the wording or the line breaks of that query has to be repeated here.
const QStringList WholeBoxList = {u"SELECT *"_s, u"FROM Box"_s, u"ORDER BY Nomer"_s};

// Copies the lines out one by one, because a QStringList lets QCOMPARE name the first line that
// differs.
QStringList linesOf(Query &query)
{
    QStringList lines;
    for (int i = 0; i < query.SQL.Count(); ++i)
        lines.append(query.SQL[i]);
    return lines;
}

// A template, because the two choosers are different classes that merely share the member names
// RB1, RB2 and RB3. A mode name other than RB1 or RB2 gives RB3, the whole list, so a misspelt
// name in a data row would quietly test the wrong button.
template <class Form>
QRadioButton *searchMode(Form &form, const QString &mode)
{
    return mode == u"RB1"_s ? form.RB1 : mode == u"RB2"_s ? form.RB2 : form.RB3;
}

// Checks a search mode, types the text and presses the search button.
template <class Form>
void search(Form &form, const QString &mode, const QString &text)
{
    // The mode comes first: while RB3 is checked the text field and the search button are
    // disabled, and a disabled widget takes neither the keys nor the click that follow.
    click(searchMode(form, mode));
    form.EditStr->setFocus();
    Gui::typeText(form.EditStr, text);
    click(form.FiltrBitBtn);
}

// Closes a form the way the user named: "OK", "Cancel", "close box" or "Escape".
template <class Form>
void closeBy(Form &form, const QString &how)
{
    // A word outside these four closes nothing and the form stays open, which the tests notice
    // through outcome.leftOpen. Escape goes to the widget with the focus, as a real key press
    // would, and to the form itself when no child has the focus.
    if (how == u"OK"_s)
        click(form.OkBitBtn);
    else if (how == u"Cancel"_s)
        click(form.CancBitBtn);
    else if (how == u"close box"_s)
        form.close();
    else if (how == u"Escape"_s)
        QTest::keyClick(form.focusWidget() ? form.focusWidget() : &form, Qt::Key_Escape);
}

} // namespace

// Each test changes the seeded data first, then opens the catalogue and hands runChooser a lambda
// that drives the form. The lambda mostly copies what it sees into locals and closes the form, and
// the checks follow once runChooser is back. That order matters: a failed QVERIFY or QCOMPARE
// merely returns from the function it stands in, so inside the lambda it would skip the closing
// click and let the test run on.
class TestChoosers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The film chooser.
    void filmChooserOpensOnTheFilmsInNoBox();
    void filmChooserWithEveryFilmInABox();
    // Qt Test pairs a slot ending in _data with the slot of the same name without the ending and
    // runs the latter once per row, so the two names must change together. init() and cleanup()
    // run around each row, not just around each function.
    void searchFinds_data();
    void searchFinds();
    void emptySearchTextChangesNothing_data();
    void emptySearchTextChangesNothing();
    void checkingASearchModeWaitsForTheSearch_data();
    void checkingASearchModeWaitsForTheSearch();
    void titleClickSorts_data();
    void titleClickSorts();
    void titleClickKeepsTheSearchState_data();
    void titleClickKeepsTheSearchState();
    void wholeListComesBack_data();
    void wholeListComesBack();
    void chosenFilmIsHandedBack_data();
    void chosenFilmIsHandedBack();
    void closingEmptiesTheIdleSlot_data();
    void closingEmptiesTheIdleSlot();

    // The box chooser.
    void boxChooserListsEveryBoxByNumber();
    void chosenBoxIsHandedBackAndStaysCurrent_data();
    void chosenBoxIsHandedBackAndStaysCurrent();
    void nothingToChooseGivesBoxZeroOrWaits_data();
    void nothingToChooseGivesBoxZeroOrWaits();
    void numberSearch_data();
    void numberSearch();
    void boxListIsWholeAgain_data();
    void boxListIsWholeAgain();

    void failedListReadRestoresTheCursor_data();
    void failedListReadRestoresTheCursor();

private:
    // Owned by the test object and made anew for each data row, so what one row updates, inserts
    // or deletes is followed by a fresh seed for the next. It is null between cleanup() and the
    // next init().
    CatalogueFixture *m_fixture = nullptr;
};

void TestChoosers::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

// Seeds but does not open: the tests still change rows with exec() and call open() themselves when
// the data is ready.
void TestChoosers::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
}

// Runs after a failed row too. The idle slot is emptied before the fixture goes, so a handler left
// by an unfinished test is not called while its data is being torn down.
void TestChoosers::cleanup()
{
    Application.OnIdle = nullptr; // a failed test must not leave a handler behind
    delete m_fixture;
    m_fixture = nullptr;
}

void TestChoosers::filmChooserOpensOnTheFilmsInNoBox()
{
    // The seed alone leaves film 4 as the one film in box 0. Moving film 3 there gives the list
    // two rows, enough to show its order: "амели" before "Брат", although by character code a
    // capital would come before a small letter.
    m_fixture->exec(u"UPDATE Film SET toBox = 0 WHERE IndFilm = 3"_s);
    m_fixture->open();
    QStringList titles, keys, films;
    // The flags start at the value the checks reject, so a lambda that did not run, or stopped
    // early, fails the test instead of passing it by accident.
    bool wholeListChecked = false, searchOff = false, gridFocused = false, okAfterIdle = false;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        for (int i = 0; i < chooser.DBGrid->ColumnCount(); ++i)
            titles.append(chooser.DBGrid->Columns(i).Title);
        keys = shown(chooser.DBGrid, 0);
        films = shown(chooser.DBGrid, 1);
        wholeListChecked = chooser.RB3->isChecked() && !chooser.RB1->isChecked() && !chooser.RB2->isChecked();
        searchOff = !chooser.EditStr->isEnabled() && !chooser.FiltrBitBtn->isEnabled();
        gridFocused = chooser.focusWidget() == chooser.DBGrid;
        // OK is switched on by the idle slot, so the event queue has to run empty before its state
        // is read. Without this the click on OK could meet a disabled button and leave the chooser
        // open.
        settle();
        okAfterIdle = chooser.OkBitBtn->isEnabled();
        click(chooser.OkBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(titles, QStringList({u"№ диска"_s, u"Название"_s, u"Name"_s, u"Примечание"_s}));
    // A NULL box is no box 0: "Зеркало" is not listed.
    QCOMPARE(keys, QStringList({u"4"_s, u"3"_s}));
    QCOMPARE(films, QStringList({u"амели"_s, u"Брат"_s}));
    QVERIFY(wholeListChecked);
    QVERIFY(searchOff);
    QVERIFY(gridFocused);
    QVERIFY(okAfterIdle);
    QCOMPARE(outcome.result, int(mrOk));
    QCOMPARE(outcome.key, 4); // the first row is current
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestChoosers::filmChooserWithEveryFilmInABox()
{
    // With every film in box 1 the list of films in no box is empty, so there is no row to choose:
    // OK must stay off and a double click must not close the form.
    m_fixture->exec(u"UPDATE Film SET toBox = 1"_s);
    m_fixture->open();
    int rows = -1;
    // Both flags start opposite to what is expected: okAfterIdle must turn false and
    // openAfterDoubleClick must turn true.
    bool okAfterIdle = true, openAfterDoubleClick = false;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        rows = chooser.DBGrid->model()->rowCount();
        settle();
        okAfterIdle = chooser.OkBitBtn->isEnabled();
        // There is no row to aim at, so the double click goes to the middle of the empty viewport.
        // The form has to survive it and be closed by Cancel afterwards.
        QTest::mouseDClick(chooser.DBGrid->viewport(), Qt::LeftButton, {}, chooser.DBGrid->viewport()->rect().center());
        openAfterDoubleClick = chooser.isVisible();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(rows, 0);
    QVERIFY(!okAfterIdle);
    QVERIFY(openAfterDoubleClick);
    QCOMPARE(outcome.result, int(mrCancel));
    QVERIFY(!DA->ListQuery.Active());
}

// The keys are in title order, not key order. A search also covers films that are in a box: film 1
// is found here, though the whole list of the seeded data holds film 4 alone.
void TestChoosers::searchFinds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("beginning, a film in a box") << u"RB1"_s << u"Мат"_s << QStringList{u"1"_s};
    QTest::newRow("beginning in another case") << u"RB1"_s << u"мАТ"_s << QStringList{u"1"_s};
    QTest::newRow("capitals for a small title") << u"RB1"_s << u"АМЕ"_s << QStringList{u"4"_s};
    QTest::newRow("beginning is not inside") << u"RB1"_s << u"риц"_s << QStringList{};
    QTest::newRow("part inside") << u"RB2"_s << u"риц"_s << QStringList{u"1"_s};
    QTest::newRow("part at the beginning") << u"RB2"_s << u"Бра"_s << QStringList{u"3"_s};
    QTest::newRow("first letter by beginning") << u"RB1"_s << u"а"_s << QStringList{u"4"_s};
    // Film 2, "Ёлки", is the one title without this letter. The other six come by title: 4
    // "амели", 3 "Брат", 6 "Д'Артаньян", 5 "Зеркало", then 1 and 7 "Ночи".
    QTest::newRow("first letter by part, in title order")
        << u"RB2"_s << u"а"_s << QStringList{u"4"_s, u"3"_s, u"6"_s, u"5"_s, u"1"_s, u"7"_s};
    QTest::newRow("е finds ё") << u"RB1"_s << u"ел"_s << QStringList{u"2"_s};
    QTest::newRow("ё finds е") << u"RB1"_s << u"Зёр"_s << QStringList{u"5"_s};
    QTest::newRow("е inside finds ё") << u"RB2"_s << u"мушкетер"_s << QStringList{u"6"_s};
    QTest::newRow("apostrophe") << u"RB1"_s << u"Д'Ар"_s << QStringList{u"6"_s};
    QTest::newRow("apostrophe alone") << u"RB2"_s << u"'"_s << QStringList{u"6"_s};
    QTest::newRow("double quotes") << u"RB2"_s << u"\"Кабирии\""_s << QStringList{u"7"_s};
    QTest::newRow("double quote alone") << u"RB2"_s << u"\""_s << QStringList{u"7"_s};
    // The typed text ends up in a LIKE pattern with its wildcards in force: "_" matches one
    // character and "%" any run of them, so "М_т" finds the same film as "Мат". Escaping them in
    // the search would break this row and the next.
    QTest::newRow("underscore stands for a letter") << u"RB1"_s << u"М_т"_s << QStringList{u"1"_s};
    QTest::newRow("percent stands for letters") << u"RB1"_s << u"%ли"_s << QStringList{u"4"_s};
    QTest::newRow("no such title") << u"RB2"_s << u"Сталкер"_s << QStringList{};
}

void TestChoosers::searchFinds()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    // Two apostrophes inside an SQL literal stand for one, so the stored title is "Д'Артаньян и
    // три мушкетёра". Both films are in boxes, 2 and 3, so a search can find them but the opening
    // list does not show them.
    m_fixture->exec(u"INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir) VALUES "
                    u"(6, 'Д''Артаньян и три мушкетёра', 'D''Artagnan', '', 2, 0), "
                    u"(7, 'Ночи \"Кабирии\"', 'Nights of Cabiria', '', 3, 0)"_s);
    m_fixture->open();
    QStringList found;
    QString condition;
    bool okAfterIdle = false;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        search(chooser, mode, text);
        found = shown(chooser.DBGrid, 0);
        // The third line of the list query holds the search condition. It is checked for the typed
        // text in each row, so for the apostrophe row the line may not contain a single quoted
        // literal, and moving the condition to another line would make the check look at the wrong
        // text.
        condition = DA->ListQuery.SQL[2];
        settle();
        okAfterIdle = chooser.OkBitBtn->isEnabled();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(found, keys);
    QVERIFY2(!condition.contains(text), qPrintable(condition)); // the text is bound, never written into the SQL
    QCOMPARE(okAfterIdle, !keys.isEmpty());
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestChoosers::emptySearchTextChangesNothing_data()
{
    QTest::addColumn<QString>("before"); // what was searched before the text was emptied
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("open");

    // Checking RB1 closes the list and an empty search does not open it again, so here there are
    // no rows and the query is inactive. In the next row the result of the earlier search stays on
    // show.
    QTest::newRow("before any search") << QString() << QStringList{} << false;
    QTest::newRow("after a search") << u"Мат"_s << QStringList{u"1"_s} << true;
}

void TestChoosers::emptySearchTextChangesNothing()
{
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(bool, open);
    m_fixture->open();
    QStringList listed;
    // Starts as the opposite of the expected state, and the cursor below starts as the hourglass,
    // so neither check can pass unless the lambda reached the lines that read them.
    bool active = !open;
    TCursor cursor = crHourGlass;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        search(chooser, u"RB1"_s, before);
        // Selects the whole text and deletes it with keys, as a user would. In the first row there
        // is nothing to delete, and the search button is simply pressed a second time with an
        // empty field.
        QTest::keyClick(chooser.EditStr, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(chooser.EditStr, Qt::Key_Backspace);
        QVERIFY(chooser.EditStr->text().isEmpty());
        click(chooser.FiltrBitBtn);
        listed = shown(chooser.DBGrid, 0);
        active = DA->ListQuery.Active();
        cursor = Screen.Cursor();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(listed, keys);
    QCOMPARE(active, open);
    QCOMPARE(cursor, crDefault);
}

// Checking RB1 or RB2 closes the list at once, and it stays closed until the search button is
// pressed. The last row starts from a finished search, so there the result of the old mode has to
// disappear as well.
void TestChoosers::checkingASearchModeWaitsForTheSearch_data()
{
    QTest::addColumn<QString>("searched"); // a search with RB1 first, or none
    QTest::addColumn<QString>("mode");

    QTest::newRow("beginning, from the whole list") << QString() << u"RB1"_s;
    QTest::newRow("part, from the whole list") << QString() << u"RB2"_s;
    QTest::newRow("part, after a search by beginning") << u"Мат"_s << u"RB2"_s;
}

void TestChoosers::checkingASearchModeWaitsForTheSearch()
{
    QFETCH(QString, searched);
    QFETCH(QString, mode);
    m_fixture->open();
    int rows = -1;
    bool active = true, searchOn = false, okAfterIdle = true;
    QString text;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        if (!searched.isEmpty())
            search(chooser, u"RB1"_s, searched);
        // Lets the idle slot switch OK on for the list now shown. Otherwise OK being off later
        // would prove nothing, as it might not have been on yet.
        settle();
        click(searchMode(chooser, mode));
        settle(); // the idle slot leaves OK off while the list is closed
        rows = chooser.DBGrid->model()->rowCount();
        active = DA->ListQuery.Active();
        searchOn = chooser.EditStr->isEnabled() && chooser.FiltrBitBtn->isEnabled();
        okAfterIdle = chooser.OkBitBtn->isEnabled();
        text = chooser.EditStr->text();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(rows, 0);
    QVERIFY(!active);
    QVERIFY(searchOn);
    QVERIFY(!okAfterIdle);
    QCOMPARE(text, searched); // the text stays for the next search
}

void TestChoosers::titleClickSorts_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("keys");

    // All five seeded films are listed here, because the test first moves every film to box 0.
    // Each row gives the keys in the order of one column, and the row's number is the position of
    // that column in the grid.
    QTest::newRow("disc number") << 0 << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s};
    // "Ёлки" sorts with "е", between "Брат" and "Зеркало".
    QTest::newRow("Russian title") << 1 << QStringList{u"4"_s, u"3"_s, u"2"_s, u"5"_s, u"1"_s};
    QTest::newRow("English title") << 2 << QStringList{u"4"_s, u"3"_s, u"5"_s, u"1"_s, u"2"_s};
    QTest::newRow("note, no note first") << 3 << QStringList{u"5"_s, u"3"_s, u"4"_s, u"2"_s, u"1"_s};
}

void TestChoosers::titleClickSorts()
{
    QFETCH(int, position);
    QFETCH(QStringList, keys);
    // Puts all the films in no box, so the opening list holds five rows to sort instead of one.
    m_fixture->exec(u"UPDATE Film SET toBox = 0"_s);
    m_fixture->open();
    QStringList once, twice;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        QScrollBar *across = chooser.DBGrid->horizontalScrollBar();
        across->setValue(position == 3 ? across->maximum() : 0); // the note column lies beyond the edge
        Gui::clickTitle(chooser.DBGrid, position);
        once = shown(chooser.DBGrid, 0);
        Gui::clickTitle(chooser.DBGrid, position);
        twice = shown(chooser.DBGrid, 0);
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(once, keys);
    QCOMPARE(twice, keys); // always ascending
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestChoosers::titleClickKeepsTheSearchState_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QStringList>("keys");

    // Films in no box: 1, 3, 4; by title they come 4, 3, 1.
    QTest::newRow("search pending: the films in no box")
        << u"RB1"_s << QString() << QStringList{u"1"_s, u"3"_s, u"4"_s};
    // Before the click the search gives 4, 3, 5, 1 by title, and the number column turns that into
    // 1, 3, 4, 5. Film 5 is in no list of films in box 0, as its box is NULL, so its presence
    // shows that the search condition was kept.
    QTest::newRow("after a search: the same search")
        << u"RB2"_s << u"а"_s << QStringList{u"1"_s, u"3"_s, u"4"_s, u"5"_s};
}

void TestChoosers::titleClickKeepsTheSearchState()
{
    QFETCH(QString, mode);
    QFETCH(QString, searched);
    QFETCH(QStringList, keys);
    m_fixture->exec(u"UPDATE Film SET toBox = 0 WHERE IndFilm IN (1, 3)"_s);
    m_fixture->open();
    QStringList sorted;
    bool stillChecked = false;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        if (searched.isEmpty())
            click(searchMode(chooser, mode));
        else
            search(chooser, mode, searched);
        // The number column is used because its order differs from the title order of the list
        // before, so the click can be seen to have worked.
        Gui::clickTitle(chooser.DBGrid, 0);
        sorted = shown(chooser.DBGrid, 0);
        stillChecked = searchMode(chooser, mode)->isChecked();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(sorted, keys);
    QVERIFY(stillChecked);
}

void TestChoosers::wholeListComesBack_data()
{
    QTest::addColumn<QString>("searched");

    QTest::newRow("from a pending search, list closed") << QString();
    QTest::newRow("from a search result") << u"Мат"_s;
}

void TestChoosers::wholeListComesBack()
{
    QFETCH(QString, searched);
    m_fixture->open();
    QStringList listed;
    bool searchOff = false, okAfterIdle = false;
    QString text;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        // With no text to search this click alone closes the list, and RB3 then has to open it
        // again. In the other row RB3 has to replace the search result, film 1, with the whole
        // list, film 4, while the typed text stays in the disabled field.
        click(chooser.RB1);
        if (!searched.isEmpty())
            search(chooser, u"RB1"_s, searched);
        click(chooser.RB3);
        listed = shown(chooser.DBGrid, 0);
        searchOff = !chooser.EditStr->isEnabled() && !chooser.FiltrBitBtn->isEnabled();
        text = chooser.EditStr->text();
        settle();
        okAfterIdle = chooser.OkBitBtn->isEnabled();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(listed, QStringList{u"4"_s});
    QVERIFY(searchOff);
    QCOMPARE(text, searched);
    QVERIFY(okAfterIdle);
}

void TestChoosers::chosenFilmIsHandedBack_data()
{
    QTest::addColumn<QString>("how");

    // Three ways to confirm that must give the same film. A double click below the rows has no row
    // of its own and takes the current one.
    for (const QString &how : {u"OK"_s, u"double click"_s, u"double click below the rows"_s})
        QTest::newRow(qPrintable(how)) << how;
}

void TestChoosers::chosenFilmIsHandedBack()
{
    QFETCH(QString, how);
    m_fixture->open();
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        search(chooser, u"RB2"_s, u"а"_s); // 4, 3, 5, 1
        settle();
        // Row 2, counted from zero, is film 5. It is neither the first row nor in the opening
        // list, so handing back key 5 takes both the search and the selection into account.
        Gui::clickRow(chooser.DBGrid, 2);
        if (how == u"double click"_s)
            doubleClickRow(chooser.DBGrid, 2);
        else if (how == u"double click below the rows"_s)
            Gui::doubleClickBelowRows(chooser.DBGrid);
        else
            click(chooser.OkBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(outcome.result, int(mrOk));
    QCOMPARE(outcome.key, 5);
    QVERIFY(!DA->ListQuery.Active());
}

void TestChoosers::closingEmptiesTheIdleSlot_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("listOpen");

    QTest::newRow("OK") << u"OK"_s << int(mrOk) << false;
    QTest::newRow("Cancel") << u"Cancel"_s << int(mrCancel) << false;
    // The next show builds the list anew, so these leave it open.
    QTest::newRow("close box") << u"close box"_s << int(mrCancel) << true;
    QTest::newRow("Escape") << u"Escape"_s << int(mrCancel) << true;
}

void TestChoosers::closingEmptiesTheIdleSlot()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(bool, listOpen);
    m_fixture->open();
    bool slotTaken = false;
    const Outcome outcome = runChooser<TSelectFForm>(SelectFForm, [&](TSelectFForm &chooser) {
        // Read while the chooser is open, since closing it must empty the slot. Together with the
        // check after closing, this shows that the form took the slot and gave it up, not that it
        // was empty all along.
        slotTaken = bool(Application.OnIdle);
        settle();
        closeBy(chooser, how);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QVERIFY(slotTaken);
    QVERIFY(!Application.OnIdle);
    QCOMPARE(outcome.result, result);
    QCOMPARE(DA->ListQuery.Active(), listOpen);
    settle(); // the freed form is not called
}

void TestChoosers::boxChooserListsEveryBoxByNumber()
{
    m_fixture->open();
    // The box list must still be closed here, so that the rows seen below come from a list the
    // chooser opened itself. The tests of a chosen box cover the other case, a list that is
    // already open.
    QVERIFY(!DA->Boxis.Active());
    QStringList titles, numbers;
    bool searchOff = false;
    const Outcome outcome = runChooser<TSelectNForm>(SelectNForm, [&](TSelectNForm &chooser) {
        for (int i = 0; i < chooser.DBGrid->ColumnCount(); ++i)
            titles.append(chooser.DBGrid->Columns(i).Title);
        numbers = shown(chooser.DBGrid, 0);
        searchOff = !chooser.EditStr->isEnabled() && !chooser.FiltrBitBtn->isEnabled() && chooser.RB3->isChecked();
        click(chooser.OkBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(titles, QStringList({u"№ коробки"_s, u"Примечание"_s}));
    QCOMPARE(numbers, QStringList({u"A1"_s, u"B2"_s, u"Пустая"_s}));
    QVERIFY(searchOff);
    QCOMPARE(outcome.result, int(mrOk));
    QCOMPARE(outcome.key, 1);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestChoosers::chosenBoxIsHandedBackAndStaysCurrent_data()
{
    QTest::addColumn<qint64>("first"); // the key of the first box
    QTest::addColumn<int>("row");      // clicked before closing; -1: none
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("selInd");
    QTest::addColumn<qint64>("current"); // IndBox current in DA.Boxis afterwards

    // The main window left "Пустая" (3) current.
    QTest::newRow("OK on the row the main window left") << 1LL << -1 << u"OK"_s << int(mrOk) << 3LL << 3LL;
    QTest::newRow("OK on a clicked row") << 1LL << 0 << u"OK"_s << int(mrOk) << 1LL << 1LL;
    // 4294967297 is 2^32 + 1. Cut to 32 bits it becomes 1, the usual key of this same box, so a
    // key passed through an int anywhere on the way back would show up as 1.
    QTest::newRow("OK on a box numbered beyond 32 bits")
        << 4294967297LL << 0 << u"OK"_s << int(mrOk) << 4294967297LL << 4294967297LL;
    QTest::newRow("double click") << 1LL << 1 << u"double click"_s << int(mrOk) << 2LL << 2LL;
    // Cancel hands back 0 but does not undo the click: box 2 stays current in the shared list. The
    // same holds for the close box in the next row.
    QTest::newRow("Cancel") << 1LL << 1 << u"Cancel"_s << int(mrCancel) << 0LL << 2LL;
    QTest::newRow("close box") << 1LL << 0 << u"close box"_s << int(mrCancel) << 0LL << 1LL;
}

void TestChoosers::chosenBoxIsHandedBackAndStaysCurrent()
{
    QFETCH(qint64, first);
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(qint64, selInd);
    QFETCH(qint64, current);
    // Changes the key of the first box for the one row that needs a large key. In the others it
    // sets 1 to 1 and alters nothing.
    m_fixture->exec(u"UPDATE Box SET IndBox = "_s + QString::number(first) + u" WHERE IndBox = 1"_s);
    m_fixture->open();
    DA->Boxis.Open();
    // Stands for the main window, which leaves "Пустая" current. That box is the third by number,
    // so the chooser has to open on row 2. A list read anew would start on row 0.
    QVERIFY(DA->Boxis.Locate(u"IndBox"_s, 3));
    int shownRow = -1;
    const Outcome outcome = runChooser<TSelectNForm>(SelectNForm, [&](TSelectNForm &chooser) {
        shownRow = chooser.DBGrid->currentIndex().row();
        if (row >= 0)
            Gui::clickRow(chooser.DBGrid, row);
        // closeBy knows no double click, so it is handled here. Its data row must name a real row,
        // because -1 would leave nothing to click.
        if (how == u"double click"_s)
            doubleClickRow(chooser.DBGrid, row);
        else
            closeBy(chooser, how);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(shownRow, 2); // an open list is not read again
    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.key, selInd);
    QCOMPARE(DA->Boxis.FieldByName(u"IndBox"_s).AsLargeInt(), current);
}

void TestChoosers::nothingToChooseGivesBoxZeroOrWaits_data()
{
    QTest::addColumn<bool>("noBoxes");

    QTest::newRow("no boxes at all") << true;
    QTest::newRow("a search that finds none") << false;
}

// The grid is empty in both cases, but OK acts differently: with no boxes it closes the form with
// mrOk and key 0, and after a fruitless search it leaves the form open. Key 0 alone therefore does
// not tell whether the user confirmed.
void TestChoosers::nothingToChooseGivesBoxZeroOrWaits()
{
    QFETCH(bool, noBoxes);
    if (noBoxes)
        m_fixture->exec(u"DELETE FROM Box"_s);
    m_fixture->open();
    int rows = -1;
    const Outcome outcome = runChooser<TSelectNForm>(SelectNForm, [&](TSelectNForm &chooser) {
        if (!noBoxes)
            search(chooser, u"RB1"_s, u"Z"_s);
        rows = chooser.DBGrid->model()->rowCount();
        click(chooser.OkBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(rows, 0);
    QCOMPARE(outcome.key, 0);
    // With no boxes OK chooses none; a search that found nothing chose
    // nothing, so OK waits for another search.
    QCOMPARE(outcome.leftOpen, !noBoxes);
    QCOMPARE(outcome.result, int(noBoxes ? mrOk : mrCancel));
}

void TestChoosers::numberSearch_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");

    // The whole list by number. "B2" comes before "BA1" because a digit sorts before a letter, and
    // the Cyrillic name comes last.
    const QStringList all = {u"A1"_s, u"A10"_s, u"B2"_s, u"BA1"_s, u"Пустая"_s};
    QTest::newRow("beginning") << u"RB1"_s << u"A1"_s << QStringList{u"A1"_s, u"A10"_s};
    QTest::newRow("part") << u"RB2"_s << u"A1"_s << QStringList{u"A1"_s, u"A10"_s, u"BA1"_s};
    QTest::newRow("beginning, small Latin") << u"RB1"_s << u"a1"_s << QStringList{u"A1"_s, u"A10"_s};
    QTest::newRow("beginning, small Cyrillic") << u"RB1"_s << u"пуст"_s << QStringList{u"Пустая"_s};
    QTest::newRow("part, Cyrillic") << u"RB2"_s << u"УСТ"_s << QStringList{u"Пустая"_s};
    QTest::newRow("a digit inside is no beginning") << u"RB1"_s << u"1"_s << QStringList{};
    QTest::newRow("a digit inside") << u"RB2"_s << u"1"_s << QStringList{u"A1"_s, u"A10"_s, u"BA1"_s};
    // The pattern asks for a 1 as the second character: "A1" and "A10" have it, "BA1" has an A
    // there and is left out.
    QTest::newRow("underscore stands for a letter") << u"RB1"_s << u"_1"_s << QStringList{u"A1"_s, u"A10"_s};
    QTest::newRow("apostrophe") << u"RB2"_s << u"'"_s << QStringList{};
    // Unlike the film chooser, where an empty search leaves the list as it was, an empty search
    // here brings every box.
    QTest::newRow("empty text") << u"RB1"_s << QString() << all;
}

void TestChoosers::numberSearch()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    m_fixture->exec(u"INSERT INTO Box (IndBox, Nomer, Prim) VALUES (4, 'A10', ''), (5, 'BA1', '')"_s);
    m_fixture->open();
    QStringList found;
    QString sql;
    const Outcome outcome = runChooser<TSelectNForm>(SelectNForm, [&](TSelectNForm &chooser) {
        search(chooser, mode, text);
        found = shown(chooser.DBGrid, 0);
        // Taken before Cancel, while the search is still in force, so that the check sees the text
        // the search itself produced.
        sql = DA->BoxQuery.SQL.Text();
        click(chooser.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QCOMPARE(found, numbers);
    if (text.isEmpty())
        QCOMPARE(sql, WholeBoxList.join(u'\n'));
    else
        QVERIFY2(!sql.contains(text), qPrintable(sql)); // the text is bound, never written into the SQL
}

void TestChoosers::boxListIsWholeAgain_data()
{
    QTest::addColumn<QString>("how"); // "Весь список", or how the chooser was closed
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("selInd");

    QTest::newRow("Весь список") << u"Весь список"_s << int(mrCancel) << 0;
    QTest::newRow("OK") << u"OK"_s << int(mrOk) << 4;
    QTest::newRow("Cancel") << u"Cancel"_s << int(mrCancel) << 0;
    QTest::newRow("close box") << u"close box"_s << int(mrCancel) << 0;
}

// The box list is shared, so a search condition left in it would hide boxes from its other users.
// Whichever way the search ends, the list must have its plain text back, be open with all five
// boxes, and keep the user's row current.
void TestChoosers::boxListIsWholeAgain()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(int, selInd);
    m_fixture->exec(u"INSERT INTO Box (IndBox, Nomer, Prim) VALUES (4, 'A10', ''), (5, 'BA1', '')"_s);
    m_fixture->open();
    QStringList listed;
    bool searchOff = false;
    const Outcome outcome = runChooser<TSelectNForm>(SelectNForm, [&](TSelectNForm &chooser) {
        search(chooser, u"RB2"_s, u"A1"_s); // A1, A10, BA1
        // Row 1 of the search result is "A10", key 4. OK hands back that key and the other ways
        // give 0, but in all four cases "A10" must still be current once the full list is back.
        Gui::clickRow(chooser.DBGrid, 1);
        if (how == u"Весь список"_s) {
            click(chooser.RB3);
            listed = shown(chooser.DBGrid, 0);
            searchOff = !chooser.EditStr->isEnabled() && !chooser.FiltrBitBtn->isEnabled();
            click(chooser.CancBitBtn);
        } else {
            closeBy(chooser, how);
        }
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    if (how == u"Весь список"_s) {
        QCOMPARE(listed, QStringList({u"A1"_s, u"A10"_s, u"B2"_s, u"BA1"_s, u"Пустая"_s}));
        QVERIFY(searchOff);
    }
    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.key, selInd);
    QCOMPARE(linesOf(DA->Boxis), WholeBoxList);
    QVERIFY(DA->Boxis.Active());
    QCOMPARE(DA->Boxis.RecordCount(), 5);
    QCOMPARE(DA->Boxis.FieldByName(u"Nomer"_s).AsString(), u"A10"_s); // the row the user left
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestChoosers::failedListReadRestoresTheCursor_data()
{
    QTest::addColumn<bool>("boxes");
    QTest::addColumn<QString>("step");

    QTest::newRow("film search") << false << u"search"_s;
    QTest::newRow("film title click") << false << u"title"_s;
    QTest::newRow("whole film list") << false << u"Весь список"_s;
    QTest::newRow("box search") << true << u"search"_s;
}

void TestChoosers::failedListReadRestoresTheCursor()
{
    QFETCH(bool, boxes);
    QFETCH(QString, step);
    m_fixture->open();
    const QString table = boxes ? u"Box"_s : u"Film"_s;
    // The error reaches the standard report, which the user closes.
    MessageBoxAnswer answer(QMessageBox::Ok);
    TCursor cursor = crHourGlass;
    bool stillShown = false;
    // The parameter is auto so that the same steps drive either form. Both instantiations have to
    // compile, so the lambda can use just the members the two choosers have in common.
    const auto act = [&](auto &chooser) {
        // RB3 is checked when the form opens, so another mode has to be checked first for the
        // later click on RB3 to be a change. It is done while the table still exists, to leave the
        // failure to the RB3 click alone.
        if (step == u"Весь список"_s)
            click(chooser.RB1);
        // The chooser has already read its list by now. With the table under another name the next
        // read fails inside the click handler, which is the failure under test.
        m_fixture->exec(u"ALTER TABLE "_s + table + u" RENAME TO Gone"_s);
        if (step == u"search"_s)
            search(chooser, u"RB1"_s, u"М"_s);
        else if (step == u"title"_s)
            Gui::clickTitle(chooser.DBGrid, 2);
        else
            click(chooser.RB3);
        cursor = Screen.Cursor();
        stillShown = chooser.isVisible();
        // The table gets its name back before Cancel, because a closing box chooser restores the
        // whole box list and that must not fail a second time.
        m_fixture->exec(u"ALTER TABLE Gone RENAME TO "_s + table);
        click(chooser.CancBitBtn);
    };
    const Outcome outcome =
        boxes ? runChooser<TSelectNForm>(SelectNForm, act) : runChooser<TSelectFForm>(SelectFForm, act);
    QVERIFY(outcome.came);
    QVERIFY(answer.answered);
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QCOMPARE(cursor, crDefault);
    QVERIFY(stillShown);
    // Looks at Qt's own override cursor as well as at Screen, since one override left on Qt's
    // stack would still show to the user even if Screen reported the default.
    QVERIFY(!QApplication::overrideCursor());
    // The failed search had already given the list a condition of its own, which must not outlive
    // the chooser.
    if (boxes)
        QCOMPARE(linesOf(DA->Boxis), WholeBoxList);
}

FILMCAT_GUI_TEST_MAIN(TestChoosers)

#include "tst_choosers.moc"
