// Text a user may type or paste, however strange, in every text field of a
// film, a box and a person, and in the searches: it is stored up to the
// field's capacity, found again as typed, and never changes a statement.
#include "data/Service.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"
#include "ui/main/FMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

class TestHostileText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedAndFoundAsTyped_data();
    void storedAndFoundAsTyped();
    void pastedIntoTheWindowAndItsSearches_data() { storedAndFoundAsTyped_data(); }
    void pastedIntoTheWindowAndItsSearches();

private:
    CatalogueFixture *m_fixture = nullptr;
};

void TestHostileText::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestHostileText::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
}

void TestHostileText::cleanup()
{
    delete m_fixture;
}

void TestHostileText::storedAndFoundAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophes") << u"O'Brien's 'film'"_s;
    QTest::newRow("double quotes") << u"\"Брат\" и \"сестра\""_s;
    QTest::newRow("percent and underscore") << u"100% _лучший_"_s;
    QTest::newRow("backslashes") << u"C:\\films\\new\\"_s;
    QTest::newRow("SQL fragment") << u"x'); DROP TABLE Film; --"_s;
    QTest::newRow("NUL and control characters") << QString(u"a\0b\tc\nd\re"_s);
    QTest::newRow("emoji") << u"Фильм 🎬🍿 ok"_s;
    QTest::newRow("right-to-left marks") << u"\u202Eabc\u200F שלום"_s;
    QTest::newRow("a 10,000-character paste") << QString(10000, u'я');
}

void TestHostileText::storedAndFoundAsTyped()
{
    QFETCH(QString, text);
    m_fixture->open();
    // The film's three texts, a box's two and a person's name, each cut to its capacity.
    TFilmRec film;
    film.NameR = text;
    film.NameE = text;
    film.Prim = text;
    QVERIFY(WriteFilm(film));
    TFilmRec filmBack;
    filmBack.IndFilm = film.IndFilm;
    QVERIFY(ReadFilm(filmBack));
    QCOMPARE(filmBack, film);

    TBoxRec box;
    box.Nomer = text;
    box.Prim = text;
    QVERIFY(WriteBox(box));
    TBoxRec boxBack;
    boxBack.IndBox = box.IndBox;
    QVERIFY(ReadBox(boxBack));
    QCOMPARE(boxBack, box);

    Query &people = DA->Lica;
    people.Append();
    people.FieldByName(u"Name"_s).setAsString(text.left(50));
    people.Post();
    const int person = people.FieldByName(u"IndLic"_s).AsInteger();
    people.Close();
    people.Open(); // what the file now holds, read afresh
    QVERIFY(people.Locate(u"IndLic"_s, person));
    QCOMPARE(people.FieldByName(u"Name"_s).AsString(), text.left(50));

    // The film's own title, searched for as typed (its wildcards keep their meaning).
    Query &find = DA->Find;
    find.SQL[2] = u"WHERE (NameR LIKE :Nazv)"_s;
    find.Parameters.ParamByName(u"Nazv"_s).Value = QString(u'%' + film.NameR.str() + u'%');
    find.Open();
    QVERIFY(columnValues(find, u"IndFilm"_s).contains(QString::number(film.IndFilm)));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(6LL)); // nothing else altered
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM sqlite_schema WHERE type = 'table'"_s), QVariant(10LL));
}

namespace {

// Whether a search by its search box shows the row with this key.
bool shows(Query &list, const QString &keyField, int key)
{
    return list.Active() && columnValues(list, keyField).contains(QString::number(key));
}

// A chooser's search for the rows that contain the text pasted into its
// search box; what the box took of it.
QString searchPasted(TSelectForm &chooser, const QString &text)
{
    Gui::click(chooser.RB2);
    Gui::pasteInto(chooser.EditStr, text);
    const QString pasted = chooser.EditStr->text();
    Gui::click(chooser.FiltrBitBtn);
    return pasted;
}

} // namespace

void TestHostileText::pastedIntoTheWindowAndItsSearches()
{
    QFETCH(QString, text);
    delete m_fixture;
    MainWindowFixture main;
    m_fixture = nullptr;
    TFReg &window = *main.window;
    const CatalogueFixture &catalogue = main.catalogue;

    // A new film with the text pasted into its three fields; what the fields
    // kept is what the catalogue must hold.
    QString nameR, nameE, prim;
    auto came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEFilm *>(dialog);
        QVERIFY(editor);
        for (QLineEdit *edit : {editor->EditNR, editor->EditNE, editor->EditPrim})
            Gui::pasteInto(edit, text);
        nameR = editor->EditNR->text();
        nameE = editor->EditNE->text();
        prim = editor->EditPrim->text();
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(window.GridFilm, 0, u"Добавить"_s);
    QVERIFY(*came);
    QVERIFY(!nameR.isEmpty());
    const int film = DA->Film.FieldByName(u"IndFilm"_s).AsInteger();
    QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), nameR);
    QCOMPARE(catalogue.scalar(u"SELECT NameR || '|' || NameE || '|' || Prim FROM Film WHERE IndFilm = "_s
                              + QString::number(film)),
             QVariant(nameR + u'|' + nameE + u'|' + prim));

    // A new box, its number and note pasted.
    QString nomer;
    Gui::clickTab(window.PageControl, 1);
    came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEBox *>(dialog);
        QVERIFY(editor);
        Gui::pasteInto(editor->EditNP, text);
        Gui::pasteInto(editor->EditPrim, text);
        nomer = editor->EditNP->text();
        Gui::click(editor->OkBitBtn);
    });
    Gui::chooseFromMenu(window.BoxGrid, 0, u"Добавить"_s);
    QVERIFY(*came);
    const int box = DA->Boxis.FieldByName(u"IndBox"_s).AsInteger();
    QCOMPARE(catalogue.scalar(u"SELECT Nomer FROM Box WHERE IndBox = "_s + QString::number(box)), QVariant(nomer));

    // The film chooser of the new box finds the film by the text pasted into
    // its search box: found exactly when the stored title holds what was pasted.
    bool filmFound = false;
    QString pastedForFilm;
    came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectFForm *>(dialog);
        QVERIFY(chooser);
        pastedForFilm = searchPasted(*chooser, text);
        filmFound = shows(DA->ListQuery, u"IndFilm"_s, film);
        Gui::click(chooser->CancBitBtn);
    });
    Gui::chooseFromMenu(window.GridFilms, -1, u"Добавить в коробку..."_s);
    QVERIFY(*came);
    QCOMPARE(filmFound, nameR.contains(pastedForFilm));

    // The box chooser of the film finds the box the same way, and puts the film in it.
    Gui::clickTab(window.PageControl, 0);
    bool boxFound = false;
    QString pastedForBox;
    came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *chooser = qobject_cast<TSelectNForm *>(dialog);
        QVERIFY(chooser);
        pastedForBox = searchPasted(*chooser, text);
        boxFound = shows(DA->BoxQuery, u"IndBox"_s, box) && DA->BoxQuery.Locate(u"IndBox"_s, box);
        Gui::click(boxFound ? chooser->OkBitBtn : chooser->CancBitBtn);
    });
    Gui::chooseFromMenu(window.GridFilm, main.rowOfFilm(film), u"Добавить в коробку..."_s);
    QVERIFY(*came);
    QCOMPARE(boxFound, nomer.contains(pastedForBox));
    if (boxFound)
        QCOMPARE(catalogue.scalar(u"SELECT toBox FROM Film WHERE IndFilm = "_s + QString::number(film)),
                 QVariant(qlonglong(box)));

    // The filter, by each of its three texts.
    Gui::clickTab(window.PageControl, 2);
    for (QLineEdit *edit : {window.EditNazv, window.EditName, window.EditRem}) {
        Gui::click(window.Button3);
        Gui::pasteInto(edit, text);
        const QString pasted = edit->text();
        Gui::click(window.BitBtnLists);
        const QString stored = edit == window.EditNazv ? nameR : edit == window.EditName ? nameE : prim;
        QCOMPARE(shows(DA->Find, u"IndFilm"_s, film), stored.contains(pasted));
    }

    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Film"_s), QVariant(6LL)); // nothing else altered
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Box"_s), QVariant(4LL));
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM sqlite_schema WHERE type = 'table'"_s), QVariant(10LL));
    QCOMPARE(catalogue.scalar(u"PRAGMA integrity_check"_s), QVariant(u"ok"_s));
}

FILMCAT_GUI_TEST_MAIN(TestHostileText)
#include "tst_hostiletext.moc"
