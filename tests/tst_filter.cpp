// The filter tab driven as a user would: texts typed, an actor and a category
// picked from their lists, the search, and what showing the tab again and a
// title click do with the last search.
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks a search at both ends: the FROM, WHERE and ORDER BY lines it leaves in DA->Find.SQL, and
// the films that the query and its grid then show. Qt Test runs search once for each row of
// search_data, with init before and cleanup after, so each row or test starts from a new window
// and catalogue with the filter tab already open. The criteria go in first, through type and
// pickFromList, then find presses the button, and only after that are the lines and rows compared.
class TestFilter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // Frees the old window before init builds the next: the assignment in init would otherwise
    // construct the new fixture while the old one was still alive.
    void cleanup() { m_main.reset(); }

    void search_data();
    void search();
    void cancellingTheActorListRemovesTheActor();
    void showingTheTabAgainClearsAndKeepsTheLastSearch();
    void theOrderHoldsAcrossSearches();

private:
    void type(QLineEdit *edit, const QString &text);
    // Opens the list by its "..." button and picks the row, or cancels for -1.
    void pickFromList(QPushButton *opener, int row);
    void find();
    TFReg *window() const { return m_main->window; }
    std::unique_ptr<MainWindowFixture> m_main;
};

void TestFilter::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestFilter::init()
{
    m_main = std::make_unique<MainWindowFixture>();
    Gui::clickTab(window()->PageControl, 2);
}

void TestFilter::type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    Gui::typeText(edit, text);
}

void TestFilter::pickFromList(QPushButton *opener, int row)
{
    // The answer is prepared before the click, because that click is what brings the dialog up;
    // the flag behind came is then read to prove that the list really opened.
    const auto came = Gui::onNextDialog([row](QDialog *list) {
        if (row < 0) {
            QTest::mouseClick(Gui::buttonOf(list, u"Отмена"_s), Qt::LeftButton);
            return;
        }
        Gui::pickRow(list, row);
    });
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(*came);
}

void TestFilter::find()
{
    // A disabled button ignores clicks, so without this check a test would go on to compare
    // whatever the query held before.
    QVERIFY(window()->BitBtnLists->isEnabled());
    QTest::mouseClick(window()->BitBtnLists, Qt::LeftButton);
}

void TestFilter::search_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("actor"); // row in the actor list: Киану Ривз, Одри Тоту, Сергей Бодров; -1 none
    QTest::addColumn<int>("category"); // row in the category list: Драма, Комедия, Фантастика; -1 none
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("found");

    const QString film = u"FROM Film"_s;
    const QString byActor = u"FROM ListAct INNER JOIN Film ON ListAct.toFilm = Film.IndFilm"_s;
    const QString byCategory = u"FROM ListCat INNER JOIN Film ON ListCat.toFilm = Film.IndFilm"_s;
    const QString byBoth = u"FROM ListAct INNER JOIN (ListCat INNER JOIN Film ON ListCat.toFilm = Film.IndFilm) "
                           u"ON ListAct.toFilm = Film.IndFilm"_s;
    // The order ignores case and puts Ё between Б and З. By bare code points Ёлки would come first
    // and амели last.
    const QStringList all{u"амели"_s, u"Брат"_s, u"Ёлки"_s, u"Зеркало"_s, u"Матрица"_s};

    // With no criteria there is still a WHERE line, one that is true for any positive key.
    QTest::newRow("nothing: every film") << u""_s << u""_s << u""_s << -1 << -1 << film << u"WHERE IndFilm > 0"_s
                                         << all;
    QTest::newRow("title") << u"мат"_s << u""_s << u""_s << -1 << -1 << film << u"WHERE (NameR LIKE :Nazv)"_s
                           << QStringList{u"Матрица"_s};
    // Each filled text adds its own bracketed condition, joined by AND in the order title, English
    // title, note; empty texts add none.
    QTest::newRow("three texts") << u"а"_s << u"the"_s << u"бое"_s << -1 << -1 << film
                                 << u"WHERE (NameR LIKE :Nazv) AND (NameE LIKE :Name) AND (Prim LIKE :Rem)"_s
                                 << QStringList{u"Матрица"_s};
    QTest::newRow("an actor") << u""_s << u""_s << u""_s << 1 << -1 << byActor << u"WHERE (((ListAct.toAct)=:IndAct))"_s
                              << QStringList{u"амели"_s, u"Матрица"_s};
    QTest::newRow("an actor and a title")
        << u"мат"_s << u""_s << u""_s << 1 << -1 << byActor
        << u"WHERE (((ListAct.toAct)=:IndAct)) AND (NameR LIKE :Nazv)"_s << QStringList{u"Матрица"_s};
    QTest::newRow("a category") << u""_s << u""_s << u""_s << -1 << 0 << byCategory
                                << u"WHERE (((ListCat.toCat)=:IndCat))"_s << QStringList{u"Брат"_s, u"Зеркало"_s};
    QTest::newRow("a category and a note")
        << u""_s << u""_s << u"x"_s << -1 << 0 << byCategory
        << u"WHERE (((ListCat.toCat)=:IndCat)) AND (Prim LIKE :Rem)"_s << QStringList();
    // The category's condition comes before the actor's, although the join names ListAct first.
    // Драма alone gives Брат and Зеркало; Сергей Бодров narrows that to Брат.
    QTest::newRow("both") << u""_s << u""_s << u""_s << 2 << 0 << byBoth
                          << u"WHERE (((ListCat.toCat)=:IndCat) AND ((ListAct.toAct)=:IndAct))"_s
                          << QStringList{u"Брат"_s};
    // "зер" fits Зеркало, which is in the category but is not among this actor's films, so the
    // empty result shows that the criteria narrow each other rather than add up.
    QTest::newRow("both and a title")
        << u"зер"_s << u""_s << u""_s << 2 << 0 << byBoth
        << u"WHERE (((ListCat.toCat)=:IndCat) AND ((ListAct.toAct)=:IndAct)) AND (NameR LIKE :Nazv)"_s << QStringList();
    // Blanks count as text. If they were trimmed away, the line would be "WHERE IndFilm > 0" and
    // all five films would come back.
    QTest::newRow("two blanks in the note")
        << u""_s << u""_s << u"  "_s << -1 << -1 << film << u"WHERE (Prim LIKE :Rem)"_s << QStringList{u"Матрица"_s};
    QTest::newRow("apostrophe") << u""_s << u""_s << u"O'B"_s << -1 << -1 << film << u"WHERE (Prim LIKE :Rem)"_s
                                << QStringList{u"амели"_s};
    QTest::newRow("double quote") << u""_s << u""_s << u"\"50"_s << -1 << -1 << film << u"WHERE (Prim LIKE :Rem)"_s
                                  << QStringList{u"амели"_s};
    QTest::newRow("percent is the wildcard")
        << u""_s << u""_s << u"ф%к"_s << -1 << -1 << film << u"WHERE (Prim LIKE :Rem)"_s << QStringList{u"Матрица"_s};
    // SQLite's built-in LIKE ignores case for ASCII letters only, so this row needs matching that
    // also covers Cyrillic.
    QTest::newRow("capitals") << u"АМЕЛИ"_s << u""_s << u""_s << -1 << -1 << film << u"WHERE (NameR LIKE :Nazv)"_s
                              << QStringList{u"амели"_s};
    QTest::newRow("е for ё") << u"елки"_s << u""_s << u""_s << -1 << -1 << film << u"WHERE (NameR LIKE :Nazv)"_s
                             << QStringList{u"Ёлки"_s};
}

void TestFilter::search()
{
    QFETCH(QString, title);
    QFETCH(QString, english);
    QFETCH(QString, note);
    QFETCH(int, actor);
    QFETCH(int, category);
    QFETCH(QString, from);
    QFETCH(QString, where);
    QFETCH(QStringList, found);
    type(window()->EditNazv, title);
    type(window()->EditName, english);
    type(window()->EditRem, note);
    // Here -1 leaves the list unopened, whereas pickFromList with -1 opens it and cancels.
    if (actor >= 0)
        pickFromList(window()->Button1, actor);
    if (category >= 0)
        pickFromList(window()->Button2, category);
    find();
    // The statement is compared as well as the films, since a different join or condition could
    // happen to find the same titles in so small a catalogue.
    QCOMPARE(DA->Find.SQL[1], from);
    QCOMPARE(DA->Find.SQL[2], where);
    QCOMPARE(columnValues(DA->Find, u"NameR"_s), found);
    QCOMPARE(window()->GridFind->model()->rowCount(), found.size());
    // The search must leave the ordinary cursor behind, and the five films must still be there, as
    // searching only reads.
    QCOMPARE(Screen.Cursor(), crDefault);
    QCOMPARE(m_main->catalogue.scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
}

void TestFilter::cancellingTheActorListRemovesTheActor()
{
    pickFromList(window()->Button1, 0);
    QCOMPARE(window()->EditAct->text(), u"Киану Ривз"_s);
    // The tag is 1 although row 0 was picked, so it is not the row number; after the cancel 0
    // stands for no actor. The search that follows must then read from Film alone, without the
    // ListAct join.
    QCOMPARE(Tag(window()->EditAct), 1);
    pickFromList(window()->Button1, -1);
    QCOMPARE(window()->EditAct->text(), QString());
    QCOMPARE(Tag(window()->EditAct), 0);
    find();
    QCOMPARE(DA->Find.SQL[1], u"FROM Film"_s);
}

void TestFilter::showingTheTabAgainClearsAndKeepsTheLastSearch()
{
    type(window()->EditNazv, u"а"_s);
    pickFromList(window()->Button1, 1); // Одри Тоту: амели, Матрица
    find();
    QCOMPARE(DA->Find.RecordCount(), 2);

    // Leaving for another tab and coming back is what triggers the clearing. The fields, the
    // actor's tag and the shown rows must go, while the query keeps its conditions for the title
    // click below.
    Gui::clickTab(window()->PageControl, 0);
    Gui::clickTab(window()->PageControl, 2);
    for (QLineEdit *edit :
         {window()->EditNazv, window()->EditName, window()->EditRem, window()->EditKat, window()->EditAct})
        QCOMPARE(edit->text(), QString());
    QCOMPARE(Tag(window()->EditAct), 0);
    QVERIFY(!DA->Find.Active());
    QCOMPARE(window()->GridFind->model()->rowCount(), 0);

    Gui::clickTitle(window()->GridFind, 3); // "Name ": the last search, in a new order
    QVERIFY(DA->Find.Active());
    // Still the two films found by "а" and Одри Тоту, though both fields are now empty: the click
    // reopened the kept search instead of building one from the fields.
    QCOMPARE(columnValues(DA->Find, u"NameE"_s), (QStringList{u"Amelie"_s, u"The Matrix"_s}));
}

void TestFilter::theOrderHoldsAcrossSearches()
{
    Gui::clickTitle(window()->GridFind, 3);
    QCOMPARE(DA->Find.SQL[3], u"ORDER BY NameE, NameR"_s);
    type(window()->EditNazv, u"р"_s); // Брат, Зеркало, Матрица
    find();
    // This line is the real proof of the order: the three films below would come in the same
    // sequence if sorted by NameR.
    QCOMPARE(DA->Find.SQL[3], u"ORDER BY NameE, NameR"_s);
    QCOMPARE(columnValues(DA->Find, u"NameE"_s), (QStringList{u"Brother"_s, u"Mirror"_s, u"The Matrix"_s}));
}

FILMCAT_GUI_TEST_MAIN(TestFilter)
#include "tst_filter.moc"
