// Several programs on one catalogue, a file or the same catalogue on a
// server: the window here, and another program that changes the catalogue
// while the user chooses. A reference is written only to a row that is still
// there; a value the user did not change goes back as it was stored, so that
// the other program's own check of the row finds nothing changed.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/SharedCatalogue.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/SelectN.h"
#include "ui/main/FMain.h"

#include <QLineEdit>
#include <QPushButton>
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

} // namespace

class TestSeveralPrograms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void referenceToARowGoneMeanwhile_data();
    void referenceToARowGoneMeanwhile();
    void untouchedValuesGoBackAsStored_data();
    void untouchedValuesGoBackAsStored();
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

FILMCAT_GUI_TEST_MAIN(TestSeveralPrograms)
#include "tst_severalprograms.moc"
