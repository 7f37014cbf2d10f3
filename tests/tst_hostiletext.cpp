// Text a user may type or paste, however strange, in every text field of a
// film, a box and a person, and in the searches: it is stored up to the
// field's capacity, found again as typed, and never changes a statement.
#include "data/Service.h"
#include "platform/widgets/Application.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestHostileText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Application.Title = u"Список фильмов"_s; }
    void init();
    void cleanup();

    void storedAndFoundAsTyped_data();
    void storedAndFoundAsTyped();

private:
    CatalogueFixture *m_fixture = nullptr;
};

void TestHostileText::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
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

QTEST_MAIN(TestHostileText)
#include "tst_hostiletext.moc"
