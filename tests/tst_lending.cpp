// Links and lendings from the films tab and the on-loan tab: an actor or a
// category linked to the current film and taken off it, a film lent, listed
// on loan and returned, and what a refused return leaves.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdSrok.h"
#include "ui/dialogs/SelAct.h"
#include "ui/dialogs/SelLic.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A day number such as 46000 has five digits, so the default six significant digits of
// QString::number print it whole, and the text can be joined straight into an SQL comparison.
QString today()
{
    return QString::number(OleDate::today());
}

} // namespace

// QtTest runs init() and cleanup() around each test function and around each row of its data
// table, so every case starts with a main window and catalogue of its own. A lending written by
// one case is gone before the next.
class TestLending : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_main = std::make_unique<MainWindowFixture>(); }
    // This runs after a failed test as well, so a QVERIFY that returns early still has its window
    // taken down.
    void cleanup() { m_main.reset(); }

    void roadOfOneLending();
    void lendingAFilmThatIsOut_data();
    void lendingAFilmThatIsOut();
    void returnOfAReturnedDiscAsksFirst_data();
    void returnOfAReturnedDiscAsksFirst();
    void deleteOnlyTheLendingRecord();
    void linkAndUnlinkAnActor();
    void cancelInThePickerInsertsNothing();
    void deletedPersonShowsEmptyOnTheLoanList();
    void nothingCurrentNothingHappens();
    void refusedReturnIsReported_data();
    void refusedReturnIsReported();

private:
    TFReg *window() const { return m_main->window; }
    CatalogueFixture &catalogue() const { return m_main->catalogue; }
    // Films are named by key in the tests; rowOfFilm turns the key into the grid row that is
    // clicked. The click makes the film current, and the lists of its lendings, actors and
    // categories follow it.
    void chooseFilm(int key) { Gui::clickRow(window()->GridFilm, m_main->rowOfFilm(key)); }
    std::unique_ptr<MainWindowFixture> m_main;
};

// Runs once, before the first init(), so the application is initialised by the time a main window
// is built.
void TestLending::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestLending::roadOfOneLending()
{
    chooseFilm(4); // амели, never lent
    QVERIFY(DA->Dvij.IsEmpty());
    // The callback has to be in place before the menu command, because the command opens the
    // people list and the callback is what picks from it. The flag behind came tells afterwards
    // whether a dialog appeared.
    const auto came = Gui::onNextDialog([](QDialog *people) {
        QCOMPARE(people->windowTitle(), u"Список людей"_s);
        Gui::pickRow(people, 1); // Петрова Анна
    });
    // Row -1 means that no row is aimed at: the list was just found empty, so there is none to
    // open the menu on.
    Gui::chooseFromMenu(window()->ListGrid, -1, u"Добавить"_s);
    QVERIFY(*came);
    QVERIFY(FormSelLic == nullptr);
    // The row is looked for by film, person, open return date and today's date together, so a
    // lending written with a wrong field gives 0 here.
    QCOMPARE(catalogue().scalar(
                 u"SELECT count(*) FROM Dvij WHERE toFilm = 4 AND toLic = 2 AND Vozvr IS NULL AND Data = "_s + today()),
             QVariant(1LL));
    QCOMPARE(columnValues(DA->Dvij, u"LookLic"_s), QStringList{u"Петрова Анна"_s});

    Gui::clickTab(window()->PageControl, 3);
    QVERIFY(DA->View.Locate(u"toFilm"_s, 4));
    QCOMPARE(DA->View.FieldByName(u"LookFilmR"_s).AsString(), u"амели"_s);
    QCOMPARE(DA->View.FieldByName(u"LookLic"_s).AsString(), u"Петрова Анна"_s);
    // RecNo counts from 1 and grid rows count from 0, so the record that Locate found third would
    // be clicked at row 2.
    Gui::chooseFromMenu(window()->ViewGrid, DA->View.RecNo() - 1, u"Возврат"_s);
    QVERIFY(!columnValues(DA->View, u"toFilm"_s).contains(u"4"_s)); // no longer out

    Gui::clickTab(window()->PageControl, 0);
    chooseFilm(4);
    QCOMPARE(DA->Dvij.FieldByName(u"Vozvr"_s).AsDateTime(), OleDate::today()); // a day, no time of day
    // Column 1 of the lendings grid shows the return date. The raw field is compared above and its
    // displayed text here.
    const QModelIndex returned = window()->ListGrid->model()->index(0, 1);
    QCOMPARE(returned.data().toString(), OleDate::dateTimeText(OleDate::today()));
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLending::lendingAFilmThatIsOut_data()
{
    QTest::addColumn<int>("film");
    QTest::addColumn<bool>("lentElsewhere"); // another program lends it to Петрова after the window read it
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("told");
    QTest::addColumn<qlonglong>("out"); // its lendings not back afterwards
    // The seeded lending of film 1 went to Иванов on day 46000. The other text names today,
    // because the lending it describes is inserted while the test runs.
    const QString byIvanov = u"Фильм уже выдан: Иванов Иван, с "_s + OleDate::dateTimeText(46000) + u'.';
    const QString byPetrova = u"Фильм уже выдан: Петрова Анна, с "_s + OleDate::dateTimeText(OleDate::today()) + u'.';
    QTest::newRow("no: nothing written") << 1 << false << QMessageBox::No << byIvanov << 1LL;
    // Film 1 has one open lending. After Yes the new one stands beside it, which makes two; after
    // No the count stays at one.
    QTest::newRow("yes: lent beside it") << 1 << false << QMessageBox::Yes << byIvanov << 2LL;
    QTest::newRow("lent by another program meanwhile") << 4 << true << QMessageBox::No << byPetrova << 1LL;
    QTest::newRow("to someone not in the list")
        << 2 << false << QMessageBox::No
        << u"Фильм уже выдан с "_s + OleDate::dateTimeText(46010) + u"; того, кому он выдан, нет в списке людей."_s
        << 1LL;
    // Film 3 has been lent and returned. NoButton marks that no question is expected, and the
    // single open lending afterwards is the new one.
    QTest::newRow("not out: no question") << 3 << false << QMessageBox::NoButton << QString() << 1LL;
}

// A disc that is out goes to a second person only when the user says so; the
// question names who has it since when, as the file holds it now, and Enter
// answers no.
void TestLending::lendingAFilmThatIsOut()
{
    QFETCH(int, film);
    QFETCH(bool, lentElsewhere);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, told);
    QFETCH(qlonglong, out);
    chooseFilm(film);
    // This goes straight to the database, so the window's list still shows no lending of the film.
    // No date is given in the statement, yet the expected question names today, so the text counts
    // on today's date being filled in.
    if (lentElsewhere)
        catalogue().exec(u"INSERT INTO Dvij (toFilm, toLic) VALUES (%1, 2)"_s.arg(film));
    const auto came = Gui::onNextDialog([](QDialog *people) { Gui::pickRow(people, 0); });
    // NoButton cannot be pressed, so Ok takes its place. The object is armed in that case too,
    // since its answered flag is what proves that no box came.
    MessageBoxAnswer answered(answer == QMessageBox::NoButton ? QMessageBox::Ok : answer);
    Gui::chooseFromMenu(window()->ListGrid, 0, u"Добавить"_s);
    QVERIFY(*came);
    const QString outNow = u"SELECT count(*) FROM Dvij WHERE toFilm = %1 AND Vozvr IS NULL"_s.arg(film);
    if (answer == QMessageBox::NoButton) {
        QVERIFY(!answered.answered);
        QCOMPARE(catalogue().scalar(outNow), QVariant(out));
        return;
    }
    QVERIFY(answered.answered);
    QCOMPARE(answered.text, told + u"\nВыдать его ещё раз?"_s);
    QCOMPARE(answered.icon, QMessageBox::Question);
    QCOMPARE(answered.defaultButton, QMessageBox::No);
    QCOMPARE(catalogue().scalar(outNow), QVariant(out));
    // The grid has to match the file even after No. For film 4 the window had read 0 lendings and
    // the other program added 1, so a count of 1 here shows that the list was read again.
    QCOMPARE(DA->Dvij.RecordCount(),
             catalogue().scalar(u"SELECT count(*) FROM Dvij WHERE toFilm = %1"_s.arg(film)).toInt());
}

void TestLending::returnOfAReturnedDiscAsksFirst_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // QtTest checks the type of each value against its column, so the day is written 45950.0 and
    // not as an integer.
    QTest::addColumn<double>("returned");
    QTest::newRow("no keeps the date it has") << QMessageBox::No << 45950.0;
    QTest::newRow("yes puts today in its place") << QMessageBox::Yes << OleDate::today();
}

void TestLending::returnOfAReturnedDiscAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(double, returned);
    chooseFilm(3); // lending 2 came back on day 45950
    MessageBoxAnswer answered(answer);
    Gui::chooseFromMenu(window()->ListGrid, 0, u"Возврат"_s);
    QVERIFY(answered.answered);
    QCOMPARE(answered.text,
             u"Фильм уже возвращен "_s + OleDate::dateTimeText(45950) + u".\nЗаменить дату возврата сегодняшней?"_s);
    QCOMPARE(answered.defaultButton, QMessageBox::No);
    // The file and the list in the window are compared separately, so a date changed in just one
    // of them is noticed.
    QCOMPARE(catalogue().scalar(u"SELECT Vozvr FROM Dvij WHERE IndDvij = 2"_s), QVariant(returned));
    QCOMPARE(DA->Dvij.FieldByName(u"Vozvr"_s).AsDateTime(), returned);
}

void TestLending::deleteOnlyTheLendingRecord()
{
    chooseFilm(3);
    MessageBoxAnswer yes(QMessageBox::Yes);
    Gui::chooseFromMenu(window()->ListGrid, 0, u"Удалить"_s);
    QVERIFY(yes.answered);
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM Dvij WHERE IndDvij = 2"_s), QVariant(0LL));
    // Lending and person both have key 2 here, so a delete aimed at the wrong table would show as
    // a missing person.
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM Lica WHERE IndLic = 2"_s), QVariant(1LL));
    QVERIFY(DA->Dvij.IsEmpty());
}

void TestLending::linkAndUnlinkAnActor()
{
    chooseFilm(2);                         // Ёлки, no actors
    for (int time = 0; time < 2; ++time) { // asked twice, linked twice
        const auto came = Gui::onNextDialog([](QDialog *actors) { Gui::pickRow(actors, 1); }); // Одри Тоту
        Gui::chooseFromMenu(window()->ActorGrid, -1, u"Добавить"_s);
        QVERIFY(*came);
    }
    QCOMPARE(columnValues(DA->ListAct, u"Name"_s), (QStringList{u"Одри Тоту"_s, u"Одри Тоту"_s}));
    QVERIFY(FormSelAct == nullptr);

    MessageBoxAnswer yes(QMessageBox::Yes);
    // The two links name the same actor and the same film. One of them must remain, so the delete
    // has to go by the link's own key; going by actor and film would take both.
    Gui::chooseFromMenu(window()->ActorGrid, 0, u"Удалить"_s);
    QCOMPARE(columnValues(DA->ListAct, u"Name"_s), QStringList{u"Одри Тоту"_s});
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM Actor WHERE IndAct = 3"_s), QVariant(1LL));
    // The actor's two links to other films must survive, as must the actor itself.
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM ListAct WHERE toAct = 3 AND toFilm <> 2"_s), QVariant(2LL));
}

void TestLending::cancelInThePickerInsertsNothing()
{
    chooseFilm(2);
    // The spy is attached after chooseFilm, so that changes caused by choosing the film are not
    // counted.
    QSignalSpy readAgain(&DA->ListCat, &Query::dataSetChanged);
    const auto came = Gui::onNextDialog(
        [](QDialog *categories) { QTest::mouseClick(Gui::buttonOf(categories, u"Отмена"_s), Qt::LeftButton); });
    Gui::chooseFromMenu(window()->CatGrid, 0, u"Добавить"_s);
    QVERIFY(*came);
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM ListCat"_s), QVariant(4LL));
    QCOMPARE(readAgain.count(), 0);
}

void TestLending::deletedPersonShowsEmptyOnTheLoanList()
{
    // Film 4 merely gives the command something to lend. What matters is the people list it opens,
    // from which a person is deleted before it is cancelled.
    chooseFilm(4);
    const auto came = Gui::onNextDialog([](QDialog *people) {
        Gui::clickRow(people->findChild<DBGrid *>(), 0); // Иванов Иван, who has Матрица
        MessageBoxAnswer yes(QMessageBox::Yes);
        QTest::mouseClick(Gui::buttonOf(people, u"Удалить"_s), Qt::LeftButton);
        QTRY_VERIFY(yes.answered);
        QTest::mouseClick(Gui::buttonOf(people, u"Отмена"_s), Qt::LeftButton);
    });
    Gui::chooseFromMenu(window()->ListGrid, -1, u"Добавить"_s);
    QVERIFY(*came);
    // The lending still holds key 1 although that person is gone.
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM Dvij WHERE toLic = 1"_s), QVariant(1LL));
    Gui::clickTab(window()->PageControl, 3);
    QVERIFY(DA->View.Locate(u"IndDvij"_s, 1));
    // The name is looked up through that key and finds nobody, so the field is null, while the
    // film's title is still found.
    QVERIFY(DA->View.FieldByName(u"LookLic"_s).IsNull());
    QCOMPARE(DA->View.FieldByName(u"LookFilmR"_s).AsString(), u"Матрица"_s);
}

void TestLending::nothingCurrentNothingHappens()
{
    chooseFilm(4); // no lendings
    window()->ListGrid->setFocus();
    window()->Vozvrat->trigger();
    // count(Vozvr) skips nulls, so 4/1 reads as four lendings of which one is returned. A return
    // date written by mistake would give 4/2.
    QCOMPARE(catalogue().scalar(u"SELECT count(*) || '/' || count(Vozvr) FROM Dvij"_s).toString(), u"4/1"_s);

    catalogue().exec(u"DELETE FROM Film"_s);
    DA->Film.Refresh();
    // No dialog is expected. The callback is there to close one that does come, so the test would
    // fail at the check below and not wait for a user.
    const auto came = Gui::onNextDialog([](QDialog *d) { d->reject(); });
    window()->AddLine->trigger(); // a lending needs a film
    QVERIFY(!*came);
    QCOMPARE(catalogue().scalar(u"SELECT count(*) FROM Dvij"_s), QVariant(4LL));
}

void TestLending::refusedReturnIsReported_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("meanwhile"); // what another program does once the list is read
    QTest::addColumn<QString>("told");
    // RAISE(ABORT) makes SQLite undo the statement and report an error, which stands in for a
    // write the database will not take.
    const QString refuse = u"CREATE TRIGGER refuse BEFORE UPDATE ON Dvij BEGIN SELECT RAISE(ABORT, 'refused'); END"_s;
    const QString remove = u"DELETE FROM Dvij WHERE IndDvij = 3"_s; // the on-loan list's first: the last given
    const QString dvij = u"Ошибка записи в таблицу Dvij"_s, view = u"Ошибка записи в таблицу View"_s;
    // Two commands on two tabs give four rows. Both tabs write the same table, but the message
    // names the list it was given from: Dvij on the films tab and View on the on-loan tab.
    for (const QString &command : {u"Возврат"_s, u"Срок возврата..."_s}) {
        QTest::addRow("%s, films tab", qPrintable(command)) << 0 << command << refuse << refusal(dvij, RuleReason);
        QTest::addRow("%s, on-loan tab", qPrintable(command)) << 3 << command << refuse << refusal(view, RuleReason);
    }
    QTest::newRow("a due date of a lending another program deleted")
        << 3 << u"Срок возврата..."_s << remove << refusal(view, DeletedReason);
}

void TestLending::refusedReturnIsReported()
{
    QFETCH(int, tab);
    QFETCH(QString, command);
    QFETCH(QString, meanwhile);
    QFETCH(QString, told);
    chooseFilm(1);
    Gui::clickTab(window()->PageControl, tab);
    // This comes after the film and the tab are chosen, so the grid already holds the rows that
    // the database will now refuse to change or no longer has.
    catalogue().exec(meanwhile);
    DBGrid *grid = tab == 0 ? window()->ListGrid : window()->ViewGrid;
    MessageBoxAnswer ok(QMessageBox::Ok);
    // The callback serves the due date command. A plain return opens no such form, so whether it
    // ran is not checked.
    const auto dueDate = Gui::onNextDialog([](QDialog *dialog) {
        if (auto *form = qobject_cast<TFormEdSrok *>(dialog))
            Gui::click(form->OkBitBtn); // the day offered
    });
    Gui::chooseFromMenu(grid, 0, command);
    QVERIFY(ok.answered);
    QCOMPARE(ok.text, told);
    // The seeded catalogue holds one return date and no due date, so the sum is 1. A return or a
    // due date that slipped through would make it 2.
    QCOMPARE(catalogue().scalar(u"SELECT count(Vozvr) + count(Srok) FROM Dvij"_s), QVariant(1LL));
    // After the refusal the list must be open, out of edit mode and with its grid updates switched
    // on again, so that the user can go on working.
    Query &lendings = *grid->dataSet();
    QVERIFY(lendings.Active());
    QCOMPARE(lendings.state(), Query::State::Browse);
    QVERIFY(!lendings.ControlsDisabled());
    QCOMPARE(Screen.Cursor(), crDefault);
}

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// here, after the class.
FILMCAT_GUI_TEST_MAIN(TestLending)
#include "tst_lending.moc"
