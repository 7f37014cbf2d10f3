// Several programs on one catalogue, a file or the same catalogue on a
// server: the window here, and another program that changes the catalogue
// while the user chooses. A reference is written only to a row that is still
// there; a value the user did not change goes back as it was stored, so that
// the other program's own check of the row finds nothing changed; the
// window's lists show what the other program did, by themselves on a file
// and on F5 anywhere, each on its row and scrolled as it was.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/SharedCatalogue.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/SelectN.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/FMain.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Makes the film current in the window's film list.
void chooseFilm(TFReg &window, qint64 film)
{
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, film));
    Gui::clickRow(window.GridFilm, DA->Film.RecNo() - 1);
}

// A change made by another program: the tests' writer, on the catalogue
// through the data module, as the program's commands make it.
bool byAnotherProgram(const SharedCatalogue &catalogue, const QStringList &change)
{
    QProcess other;
    other.start(QStringLiteral(WRITER), QStringList{catalogue.name()} + change);
    return other.waitForFinished(30000) && other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
}

} // namespace

class TestSeveralPrograms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void referenceToARowGoneMeanwhile_data();
    void referenceToARowGoneMeanwhile();
    void untouchedValuesGoBackAsStored_data();
    void untouchedValuesGoBackAsStored();
    void listsShowTheOthersChanges_data();
    void listsShowTheOthersChanges();
    void anOpenDialogIsLeftAlone();
    void ownChangeIsNotReadTwice();
    void scrolledListStaysWhereItWas();
    void oneRowReadAgainStandsAsTheWholeListWould_data();
    void oneRowReadAgainStandsAsTheWholeListWould();

private:
    void cleanup() { CatalogueWatch::EveryMs = 1000; }
};

void TestSeveralPrograms::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestSeveralPrograms::referenceToARowGoneMeanwhile_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QString>("command"); // box, lending, actor, category
    QTest::addColumn<qint64>("film");
    QTest::addColumn<QStringList>("gone"); // what the other program does while the user chooses
    QTest::addColumn<int>("chosen");       // the row chosen in the dialog
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("written"); // a count of what the command would have written
    const QString nothing = u" Ничего не записано; списки прочитаны заново."_s;
    for (const bool onServer : {false, true}) {
        const char *engine = onServer ? "server" : "file";
        QTest::addRow("%s: the box chosen", engine)
            << onServer << u"box"_s << 4LL << QStringList{u"DELETE FROM Box WHERE IndBox = 2"_s} << 1
            << refusal(u"Ошибка записи в таблицу Film"_s,
                       u"Другая программа удалила коробку «B2». Фильм остался там, где был; списки прочитаны заново."_s)
            << u"SELECT count(*) FROM Film WHERE IndFilm = 4 AND toBox = 2"_s;
        QTest::addRow("%s: the film lent", engine)
            << onServer << u"lending"_s << 4LL << QStringList{u"DELETE FROM Film WHERE IndFilm = 4"_s} << 1
            << refusal(u"Ошибка записи в таблицу Dvij"_s, u"Другая программа удалила этот фильм."_s + nothing)
            << u"SELECT count(*) FROM Dvij WHERE toFilm = 4"_s;
        QTest::addRow("%s: the person lent to", engine)
            << onServer << u"lending"_s << 4LL << QStringList{u"DELETE FROM Lica WHERE IndLic = 2"_s} << 1
            << refusal(u"Ошибка записи в таблицу Dvij"_s,
                       u"Другая программа удалила «Петрова Анна» из списка людей."_s + nothing)
            << u"SELECT count(*) FROM Dvij WHERE toFilm = 4"_s;
        QTest::addRow("%s: the actor", engine)
            << onServer << u"actor"_s << 2LL
            << QStringList{u"DELETE FROM ListAct WHERE toAct = 3"_s, u"DELETE FROM Actor WHERE IndAct = 3"_s} << 1
            << refusal(u"Ошибка записи в таблицу ListAct"_s,
                       u"Другая программа удалила актера «Одри Тоту»."_s + nothing)
            << u"SELECT count(*) FROM ListAct WHERE toFilm = 2"_s;
        QTest::addRow("%s: the category", engine)
            << onServer << u"category"_s << 4LL
            << QStringList{u"DELETE FROM ListCat WHERE toCat = 2"_s, u"DELETE FROM Category WHERE IndCat = 2"_s} << 1
            << refusal(u"Ошибка записи в таблицу ListCat"_s,
                       u"Другая программа удалила категорию «Комедия»."_s + nothing)
            << u"SELECT count(*) FROM ListCat WHERE toFilm = 4"_s;
    }
}

// The other program deletes what the user is choosing; the choice is refused
// with its name and the lists show the catalogue as it now is.
void TestSeveralPrograms::referenceToARowGoneMeanwhile()
{
    QFETCH(bool, onServer);
    QFETCH(QString, command);
    QFETCH(qint64, film);
    QFETCH(QStringList, gone);
    QFETCH(int, chosen);
    QFETCH(QString, told);
    QFETCH(QString, written);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));
    ProgramWindow program(catalogue.name());
    TFReg &window = program.window();
    chooseFilm(window, film);

    MessageBoxAnswer answered(QMessageBox::Ok);
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        for (const QString &statement : gone)
            catalogue.scalar(statement);
        if (auto *boxes = qobject_cast<TSelectNForm *>(dialog)) {
            Gui::clickRow(boxes->DBGrid, chosen);
            QTest::mouseClick(boxes->OkBitBtn, Qt::LeftButton);
        } else {
            Gui::pickRow(dialog, chosen);
        }
    });
    DBGrid *grid = command == u"box"_s       ? window.GridFilm
                   : command == u"lending"_s ? window.ListGrid
                   : command == u"actor"_s   ? window.ActorGrid
                                             : window.CatGrid;
    Gui::chooseFromMenu(grid, command == u"box"_s ? DA->Film.RecNo() - 1 : -1,
                        command == u"box"_s ? u"Добавить в коробку..."_s : u"Добавить"_s);
    QVERIFY(*came);
    QTRY_VERIFY(answered.answered);
    QCOMPARE(answered.text, told);
    QCOMPARE(catalogue.scalar(written).toLongLong(), 0);
    // What is gone has left the lists.
    if (command == u"box"_s)
        QVERIFY(!DA->Boxis.Locate(u"IndBox"_s, 2));
    if (gone.first().contains(u"Film"_s))
        QVERIFY(!columnValues(DA->Film, u"IndFilm"_s).contains(QString::number(film)));
    if (gone.first().contains(u"Lica"_s))
        QVERIFY(!DA->Lica.Locate(u"IndLic"_s, 2));
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestSeveralPrograms::untouchedValuesGoBackAsStored_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QString>("stored"); // the running time another program wrote, as SQL
    QTest::addColumn<QString>("same");   // true while the file holds it still
    for (const bool onServer : {false, true}) {
        const char *engine = onServer ? "server" : "file";
        QTest::addRow("%s: ten decimals", engine) << onServer << u"37864.1423611111"_s << u"STime = 37864.1423611111"_s;
        QTest::addRow("%s: odd last bits", engine) << onServer << u"0.1 + 0.2"_s << u"STime = 0.1 + 0.2"_s;
        QTest::addRow("%s: a moment before a second", engine)
            << onServer << u"37864.0625 - 1e-9"_s << u"STime = 37864.0625 - 1e-9"_s;
    }
    QTest::newRow("file: text in a number column")
        << false << u"'около двух часов'"_s << u"STime = 'около двух часов'"_s;
}

// An edit of the title alone writes the title alone: the running time stays
// as another program stored it, to the last bit.
void TestSeveralPrograms::untouchedValuesGoBackAsStored()
{
    QFETCH(bool, onServer);
    QFETCH(QString, stored);
    QFETCH(QString, same);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));
    catalogue.scalar(u"UPDATE Film SET STime = "_s + stored + u" WHERE IndFilm = 1"_s);
    const QString check = u"SELECT count(*) FROM Film WHERE IndFilm = 1 AND "_s + same;
    QCOMPARE(catalogue.scalar(check).toLongLong(), 1);
    ProgramWindow program(catalogue.name());
    TFReg &window = program.window();
    chooseFilm(window, 1);

    MessageBoxAnswer none(QMessageBox::Ok);
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QVERIFY(editor);
        editor->EditNR->setFocus();
        editor->EditNR->selectAll();
        Gui::typeText(editor->EditNR, u"Матрица А"_s);
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(window.GridFilm, DA->Film.RecNo() - 1, u"Измененить"_s);
    QVERIFY(*came);
    QVERIFY2(!none.answered, qPrintable(none.text));
    QCOMPARE(catalogue.scalar(u"SELECT NameR FROM Film WHERE IndFilm = 1"_s).toString(), u"Матрица А"_s);
    QCOMPARE(catalogue.scalar(check).toLongLong(), 1);
}

void TestSeveralPrograms::listsShowTheOthersChanges_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<bool>("byItself"); // else on F5
    QTest::addColumn<QString>("change");
    for (const bool onServer : {false, true})
        for (const bool byItself : {false, true}) {
            const QString way =
                u"%1, %2"_s.arg(onServer ? u"server"_s : u"file"_s, byItself ? u"by itself"_s : u"F5"_s);
            for (const QString &change : {u"title"_s, u"another film's title"_s, u"current film deleted"_s,
                                          u"lending"_s, u"box deleted"_s, u"box renumbered"_s})
                QTest::addRow("%s: %s", qPrintable(way), qPrintable(change)) << onServer << byItself << change;
        }
}

// What another program changed is shown; where the current film went, the
// list stands on the one after it.
void TestSeveralPrograms::listsShowTheOthersChanges()
{
    QFETCH(bool, onServer);
    QFETCH(bool, byItself);
    QFETCH(QString, change);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));
    CatalogueWatch::EveryMs = byItself ? 50 : 3600 * 1000;
    ProgramWindow program(catalogue.name());
    TFReg &window = program.window();
    chooseFilm(window, 3); // Брат, with a film after it
    const int row = DA->Film.RecNo();
    QVERIFY(row < DA->Film.RecordCount());
    DA->Film.setRecNo(row + 1);
    const qint64 next = DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt();
    chooseFilm(window, 3);
    if (byItself)
        QTest::qWait(5 * CatalogueWatch::EveryMs); // up a moment: a server tells of changes from its first look on

    QString shown; // what the list shows once it has followed
    std::function<QString()> now;
    if (change == u"title"_s) {
        QVERIFY(byAnotherProgram(catalogue, {u"set"_s, u"Film"_s, u"3"_s, u"NameR"_s, u"Брат 2"_s}));
        shown = u"Брат 2"_s;
        now = [&window] { return Gui::shown(window.GridFilm, 2).join(u'|'); };
    } else if (change == u"another film's title"_s) {
        // It moves from after the current film to before it; the current film stays.
        QVERIFY(byAnotherProgram(catalogue, {u"set"_s, u"Film"_s, QString::number(next), u"NameR"_s, u"Аэлита"_s}));
        shown = u"Аэлита, on film 3"_s;
        now = [&window]() -> QString {
            const QString titles = Gui::shown(window.GridFilm, 2).join(u'|');
            const QString current = DA->Film.FieldByName(u"IndFilm"_s).AsString();
            return titles.contains(u"Аэлита"_s) && current == u"3"_s ? u"Аэлита, on film 3"_s
                                                                     : titles + u" on " + current;
        };
    } else if (change == u"current film deleted"_s) {
        QVERIFY(byAnotherProgram(catalogue, {u"delete"_s, u"Film"_s, u"3"_s}));
        shown = QString::number(next);
        now = [] { return DA->Film.FieldByName(u"IndFilm"_s).AsString(); };
    } else if (change == u"lending"_s) {
        catalogue.scalar(u"INSERT INTO Dvij (toFilm, toLic) VALUES (3, 1)"_s);
        shown = u"2"_s;
        now = [] { return QString::number(DA->Dvij.RecordCount()); };
    } else if (change == u"box renumbered"_s) {
        QVERIFY(byAnotherProgram(catalogue, {u"set"_s, u"Box"_s, u"2"_s, u"Nomer"_s, u"Z9"_s}));
        shown = u"Z9"_s;
        now = [&window] { return Gui::shown(window.GridFilm, 0).join(u'|'); };
    } else {
        QVERIFY(byAnotherProgram(catalogue, {u"delete"_s, u"Box"_s, u"3"_s}));
        shown = u"1,2."_s;
        now = [] { return QString(columnValues(DA->Boxis, u"IndBox"_s).join(u',') + u'.'); };
    }
    if (!byItself) {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.GridFilm, Qt::Key_F5);
    }
    QTRY_VERIFY2(now().contains(shown), qPrintable(now()));
    QCOMPARE(window.GridFilm->currentIndex().row(), DA->Film.RecNo() - 1);
    QCOMPARE(Screen.Cursor(), crDefault);
}

// A change made while the editor is open leaves the editor and what is typed
// in it as they are; the lists follow once it has closed.
void TestSeveralPrograms::anOpenDialogIsLeftAlone()
{
    CatalogueFixture fixture;
    fixture.seed();
    CatalogueWatch::EveryMs = 50;
    ProgramWindow program(fixture.path());
    TFReg &window = program.window();
    chooseFilm(window, 1);
    QSignalSpy readAgain(&DA->Film, &Query::dataSetChanged);
    QString typed, meanwhile;
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QVERIFY(editor);
        editor->EditPrim->setFocus();
        Gui::typeText(editor->EditPrim, u" и ещё"_s);
        typed = editor->EditPrim->text();
        fixture.exec(u"UPDATE Film SET NameR = 'Брат 2' WHERE IndFilm = 3"_s);
        QTest::qWait(10 * CatalogueWatch::EveryMs);
        meanwhile = editor->EditPrim->text();
        QVERIFY(editor->isVisible());
        QCOMPARE(readAgain.count(), 0);
        editor->reject();
    });
    Gui::chooseFromMenu(window.GridFilm, DA->Film.RecNo() - 1, u"Измененить"_s);
    QVERIFY(*came);
    QCOMPARE(meanwhile, typed);
    QTRY_VERIFY(columnValues(DA->Film, u"NameR"_s).contains(u"Брат 2"_s));
}

void TestSeveralPrograms::ownChangeIsNotReadTwice()
{
    CatalogueFixture fixture;
    fixture.seed();
    CatalogueWatch::EveryMs = 50;
    ProgramWindow program(fixture.path());
    TFReg &window = program.window();
    chooseFilm(window, 1);
    const auto came = Gui::onNextDialog([](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QVERIFY(editor);
        editor->EditPrim->setFocus();
        Gui::typeText(editor->EditPrim, u"!"_s);
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(window.GridFilm, DA->Film.RecNo() - 1, u"Измененить"_s);
    QVERIFY(*came);
    QSignalSpy readAgain(&DA->Film, &Query::dataSetChanged);
    QTest::qWait(10 * CatalogueWatch::EveryMs);
    QCOMPARE(readAgain.count(), 0);
}

// A long list read again stays scrolled where the user left it.
void TestSeveralPrograms::scrolledListStaysWhereItWas()
{
    CatalogueFixture fixture;
    fixture.seed();
    fixture.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO Film (NameR) SELECT 'Фильм ' || (1000 + i) FROM n"_s);
    CatalogueWatch::EveryMs = 50;
    ProgramWindow program(fixture.path());
    TFReg &window = program.window();
    QScrollBar *scroll = window.GridFilm->verticalScrollBar();
    scroll->setValue(scroll->maximum() / 2);
    Gui::clickRow(window.GridFilm, window.GridFilm->rowAt(window.GridFilm->viewport()->height() / 2));
    const qint64 current = DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt();
    const int at = scroll->value();
    fixture.exec(u"UPDATE Film SET NameR = 'Фильм 1200 (новый)' WHERE NameR = 'Фильм 1200'"_s);
    QTRY_VERIFY(columnValues(DA->Film, u"NameR"_s).contains(u"Фильм 1200 (новый)"_s));
    QCOMPARE(scroll->value(), at);
    QCOMPARE(DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt(), current);
}

void TestSeveralPrograms::oneRowReadAgainStandsAsTheWholeListWould_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("ofABox"); // the films of box 1, else every film
    for (const bool onServer : {false, true})
        for (const QString &order :
             {u"ORDER BY NameR"_s, u"ORDER BY NameR, NameE"_s, u"ORDER BY NameE, NameR"_s,
              u"ORDER BY STime, NameR, NameE"_s, u"ORDER BY Prim, NameR, NameE"_s, u"ORDER BY IndFilm"_s})
            for (const bool ofABox : {false, true})
                QTest::addRow("%s, %s%s", onServer ? "server" : "file", qPrintable(order),
                              ofABox ? ", a box's films" : "")
                    << onServer << order << ofABox;
}

// After each change another program makes (a title, a note, a running time,
// a box, a new film, a film gone), reading its one row again leaves the list
// as reading it whole would: the same rows in the same order, equal ones
// too, standing on the changed row, or on the first where it has left.
void TestSeveralPrograms::oneRowReadAgainStandsAsTheWholeListWould()
{
    QFETCH(bool, onServer);
    QFETCH(QString, order);
    QFETCH(bool, ofABox);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));
    // Few different values, so that many rows are equal in the order; NULLs and upper and lower case among them.
    catalogue.scalar(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO Film (NameR, NameE, Prim, STime, toBox) SELECT "
        "CASE i % 5 WHEN 0 THEN 'ёж' WHEN 1 THEN 'Еж' WHEN 2 THEN 'ЯБЛОКО' WHEN 3 THEN 'яблоко' ELSE NULL END, "
        "CASE i % 3 WHEN 0 THEN 'b' WHEN 1 THEN 'B' ELSE NULL END, "
        "CASE i % 4 WHEN 0 THEN NULL ELSE 'заметка ' || (i % 4) END, "
        "CASE i % 6 WHEN 0 THEN NULL ELSE 37864 + (i % 3) / 24.0 END, i % 2 FROM n"_s);
    TDA module(catalogue.name());
    Query &list = ofABox ? module.Films : module.Film;
    list.SQL[ofABox ? TDA::FilmsOrderLine : TDA::FilmOrderLine] = order;
    if (ofABox) {
        module.Boxis.Open();
        QVERIFY(module.Boxis.Locate(u"IndBox"_s, 1));
    }
    list.Open();
    const auto whole = [&] {
        Query again(module.ADOCn, u"again"_s);
        for (int line = 0; line < list.SQL.Count(); ++line)
            again.SQL.Add(list.SQL[line]);
        again.Parameters = list.Parameters;
        again.Open();
        return columnValues(again, u"IndFilm"_s);
    };
    QRandomGenerator random(42);
    const QStringList values[] = {{u"NULL"_s, u"'ёж'"_s, u"'ЕЖ'"_s, u"'яблоко'"_s, u"'Ящик'"_s, u"'a'"_s},
                                  {u"NULL"_s, u"'b'"_s, u"'B'"_s, u"'c'"_s},
                                  {u"NULL"_s, u"'заметка 1'"_s, u"'ЗАМЕТКА 2'"_s, u"''"_s},
                                  {u"NULL"_s, u"37864.0"_s, u"37864.041666666664"_s, u"0.5"_s}};
    const QString columns[] = {u"NameR"_s, u"NameE"_s, u"Prim"_s, u"STime"_s};
    for (int step = 0; step < 40; ++step) {
        qint64 film = 1 + random.bounded(205);
        const int what = random.bounded(10);
        if (what == 0) {
            catalogue.scalar(u"DELETE FROM Film WHERE IndFilm = %1"_s.arg(film));
        } else if (what == 9) {
            catalogue.scalar(u"INSERT INTO Film (NameR, NameE, toBox) VALUES ('яблоко', 'b', 1)"_s);
            film = catalogue.scalar(u"SELECT max(IndFilm) FROM Film"_s).toLongLong();
        } else if (what == 1) {
            catalogue.scalar(u"UPDATE Film SET toBox = 1 - toBox WHERE IndFilm = %1"_s.arg(film));
        } else {
            const int column = random.bounded(4);
            catalogue.scalar(u"UPDATE Film SET %1 = %2 WHERE IndFilm = %3"_s
                                 .arg(columns[column], values[column][random.bounded(int(values[column].size()))])
                                 .arg(film));
        }
        QVERIFY(list.RefreshRow(film));
        const QStringList expected = whole();
        QCOMPARE(columnValues(list, u"IndFilm"_s), expected);
        const qsizetype at = expected.indexOf(QString::number(film));
        QCOMPARE(list.RecNo(), at >= 0 ? int(at) + 1 : (expected.isEmpty() ? 0 : 1));
        // Every film is found where the list now holds it.
        for (qsizetype row = 0; row < expected.size(); ++row) {
            QVERIFY(list.Locate(u"IndFilm"_s, expected[row].toLongLong()));
            QCOMPARE(list.RecNo(), int(row) + 1);
        }
    }
}

FILMCAT_GUI_TEST_MAIN(TestSeveralPrograms)
#include "tst_severalprograms.moc"
