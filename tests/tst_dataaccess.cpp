// The data module over a real catalogue: what its creation opens, the first
// show's datasets following one another, lookups of rows that have gone, and
// the catalogue's text rules in searches and sorting.
#include "tests/support/CatalogueFixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// What the main window opens when it is first shown.
void openAsFirstShow(TDA &da)
{
    // Film comes before its details and Boxis before Films, so each detail opens against a master
    // that already has a current row. ListAct and ListCat are active before this runs, so for
    // those two Open() meets a dataset that is already open.
    for (Query *q : {&da.Film, &da.ListAct, &da.ListCat, &da.Dvij, &da.Boxis, &da.Films})
        q->Open();
}

} // namespace

class TestDataAccess : public QObject {
    Q_OBJECT
private slots:
    void creationOpensTheLookupSourcesAndLinks();
    void firstShowFollowsFilmsAndBoxes();
    void emptyCatalogueHasNoCurrentFilm();
    void lookupsOfRowsThatHaveGone();
    void findWithoutConditionListsEveryFilm();
    void textSearch_data();
    void textSearch();
    void titlesSortAlphabetically_data();
    void titlesSortAlphabetically();
    void anEarlierCatalogueIsBroughtUpToDateOnce_data();
    void anEarlierCatalogueIsBroughtUpToDateOnce();
};

// The two lists split the datasets into those that must be open straight after creation and those
// that must wait. Director belongs to the second list although the first show opens it too, by way
// of the lookups in Films.
void TestDataAccess::creationOpensTheLookupSourcesAndLinks()
{
    CatalogueFixture fixture;
    fixture.seed();
    OpenCatalogue open(fixture);
    for (Query *q : {&DA->Box, &DA->Lica, &DA->ListAct, &DA->ListCat})
        QVERIFY2(q->Active(), qPrintable(q->name()));
    for (Query *q : {&DA->Film, &DA->Director, &DA->Dvij, &DA->Boxis, &DA->Films, &DA->Actor, &DA->Category, &DA->Find,
                     &DA->View, &DA->ServQuery, &DA->ListQuery, &DA->SQLQuery})
        QVERIFY2(!q->Active(), qPrintable(q->name()));
}

void TestDataAccess::firstShowFollowsFilmsAndBoxes()
{
    CatalogueFixture fixture;
    fixture.seed();
    OpenCatalogue open(fixture);
    TDA &da = *DA;
    openAsFirstShow(da);
    QVERIFY(da.Director.Active()); // opened by the films of a box, for their lookup

    // Moving Film is enough to move its details: ListAct and Dvij are read below without being
    // reopened, and must already hold the actors and the lending of film 1.
    QVERIFY(da.Film.Locate(u"IndFilm"_s, 1));
    QCOMPARE(da.Film.FieldByName(u"LookBox"_s).AsString(), u"A1"_s);
    QCOMPARE(columnValues(da.ListAct, u"Name"_s), (QStringList{u"Киану Ривз"_s, u"Одри Тоту"_s}));
    QCOMPARE(columnValues(da.Dvij, u"LookLic"_s), QStringList{u"Иванов Иван"_s});
    QCOMPARE(columnValues(da.Dvij, u"LookTel"_s), QStringList{u"123-45-67"_s});

    // Boxes by number; the films of the current box by title.
    QCOMPARE(columnValues(da.Boxis, u"Nomer"_s), (QStringList{u"A1"_s, u"B2"_s, u"Пустая"_s}));
    // Ёлки stands before Матрица because ё sorts as е. By plain code points it would come first as
    // well, so titlesSortAlphabetically is the stricter check of the order.
    QCOMPARE(columnValues(da.Films, u"NameR"_s), (QStringList{u"Ёлки"_s, u"Матрица"_s}));
    QVERIFY(da.Films.Locate(u"IndFilm"_s, 1));
    QCOMPARE(da.Films.FieldByName(u"LookDir"_s).AsString(), u"Вачовски"_s);
    // Record numbers start at 1, so 3 is the box Пустая, which holds no film, and 2 is B2. Going
    // through the empty box first shows that Films fills again after it has been empty.
    da.Boxis.setRecNo(3);
    QVERIFY(da.Films.IsEmpty());
    da.Boxis.setRecNo(2);
    QCOMPARE(columnValues(da.Films, u"NameR"_s), QStringList{u"Брат"_s});
}

void TestDataAccess::emptyCatalogueHasNoCurrentFilm()
{
    CatalogueFixture fixture;
    OpenCatalogue open(fixture);
    openAsFirstShow(*DA);
    // Record number 0 stands for "no current row". The details must still be open and empty then,
    // not closed, although their master has no row to give them a key.
    QCOMPARE(DA->Film.RecNo(), 0);
    for (Query *q : {&DA->ListAct, &DA->ListCat, &DA->Dvij, &DA->Films})
        QVERIFY2(q->Active() && q->IsEmpty(), qPrintable(q->name()));
}

void TestDataAccess::lookupsOfRowsThatHaveGone()
{
    CatalogueFixture fixture;
    fixture.seed(); // lending 3 names person 99, lending 4 film 77: neither exists
    OpenCatalogue open(fixture);
    TDA &da = *DA;
    openAsFirstShow(da);
    QVERIFY(da.Film.Locate(u"IndFilm"_s, 2));
    for (const char *field : {"LookLic", "LookAdr", "LookTel", "LookPrim"})
        QVERIFY(da.Dvij.FieldByName(QString::fromLatin1(field)).IsNull());

    da.View.Open();
    // The order 3, 4, 1 cannot come from IndDvij itself, rising or falling, so the sort must use
    // another column.
    QCOMPARE(columnValues(da.View, u"IndDvij"_s), (QStringList{u"3"_s, u"4"_s, u"1"_s})); // newest first, open only
    QVERIFY(da.View.Locate(u"IndDvij"_s, 4));
    // Lending 4 has lost its film but not its person: the three film lookups give null while
    // LookLic below still finds its name. One failed lookup must not blank the others.
    for (const char *field : {"LookFilmR", "LookFilmE", "LookInd"})
        QVERIFY(da.View.FieldByName(QString::fromLatin1(field)).IsNull());
    QCOMPARE(da.View.FieldByName(u"LookLic"_s).AsString(), u"Петрова Анна"_s);
    QVERIFY(da.View.Locate(u"IndDvij"_s, 1));
    QCOMPARE(da.View.FieldByName(u"LookInd"_s).AsInteger(), 1);
    QCOMPARE(da.View.FieldByName(u"LookFilmE"_s).AsString(), u"The Matrix"_s);
}

void TestDataAccess::findWithoutConditionListsEveryFilm()
{
    CatalogueFixture fixture;
    fixture.seed();
    OpenCatalogue open(fixture);
    DA->Find.Open();
    QCOMPARE(DA->Find.RecordCount(), 5);
}

void TestDataAccess::textSearch_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // A search may look in one column, but the expected list holds NameR in each case. No case
    // expects more than one title, so the order of the result does not matter here.
    QTest::newRow("мат finds Матрица") << u"NameR"_s << u"мат"_s << QStringList{u"Матрица"_s};
    QTest::newRow("capitals") << u"NameR"_s << u"МАТРИЦА"_s << QStringList{u"Матрица"_s};
    QTest::newRow("елк finds Ёлки") << u"NameR"_s << u"елк"_s << QStringList{u"Ёлки"_s};
    QTest::newRow("ЁЛК finds Ёлки") << u"NameR"_s << u"ЁЛК"_s << QStringList{u"Ёлки"_s};
    QTest::newRow("lower case finds capital") << u"NameR"_s << u"АМЕЛИ"_s << QStringList{u"амели"_s};
    QTest::newRow("English any case") << u"NameE"_s << u"mATRIX"_s << QStringList{u"Матрица"_s};
    QTest::newRow("two blanks") << u"Prim"_s << u"  "_s << QStringList{u"Матрица"_s};
    // This text and the double quote below would break a statement that had them pasted in; they
    // go through the parameter, so they need no escaping.
    QTest::newRow("apostrophe") << u"Prim"_s << u"O'B"_s << QStringList{u"амели"_s};
    QTest::newRow("double quote") << u"Prim"_s << u"\"5"_s << QStringList{u"амели"_s};
    QTest::newRow("percent is the wildcard") << u"Prim"_s << u"ф%к"_s << QStringList{u"Матрица"_s};
    QTest::newRow("nothing") << u"NameR"_s << u"Солярис"_s << QStringList();
}

void TestDataAccess::textSearch()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    CatalogueFixture fixture;
    fixture.seed();
    OpenCatalogue open(fixture);
    Query &find = DA->Find;
    // A column name cannot be a bound parameter, so it is written into the statement, while the
    // searched text is bound. The line must be replaced before Open() for the query to use it.
    find.SQL[2] = u"WHERE ("_s + column + u" LIKE :Text)"_s;
    // The wildcards go around the text, so мат becomes %мат% and matches anywhere in the column. A
    // percent sign typed by the user keeps its meaning: ф%к becomes %ф%к%, an ф with a к somewhere
    // after it.
    find.Parameters.ParamByName(u"Text"_s).Value = QString(u"%"_s + text + u"%"_s);
    find.Open();
    QCOMPARE(columnValues(find, u"NameR"_s), found);
}

void TestDataAccess::titlesSortAlphabetically_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("titles");
    // Sorting by code point would give Ёлки, Брат, Зеркало, Матрица, амели, since Ё lies before
    // the other Russian capitals and small letters lie after them. The expected list differs at
    // both ends.
    QTest::newRow("Russian, ё as е, any case")
        << u"ORDER BY NameR"_s << QStringList{u"амели"_s, u"Брат"_s, u"Ёлки"_s, u"Зеркало"_s, u"Матрица"_s};
    // Брат carries the English title 'brother' here. Compared by code point, a small b would put
    // it after The Matrix; it must come second instead. NameR decides between films whose English
    // titles are equal.
    QTest::newRow("English") << u"ORDER BY NameE, NameR"_s
                             << QStringList{u"амели"_s, u"Брат"_s, u"Зеркало"_s, u"Матрица"_s, u"Ёлки"_s};
}

void TestDataAccess::titlesSortAlphabetically()
{
    QFETCH(QString, order);
    QFETCH(QStringList, titles);
    CatalogueFixture fixture;
    fixture.seed();
    fixture.exec(u"UPDATE Film SET NameE = 'brother' WHERE IndFilm = 3"_s); // lower case among capitals
    OpenCatalogue open(fixture);
    DA->Film.SQL[2] = order;
    DA->Film.Open();
    QCOMPARE(columnValues(DA->Film, u"NameR"_s), titles);
}

// A catalogue of the schema's first version gains the due dates once, with
// the copy beside it made first; one that may not be written, or that has
// the columns already, is opened all the same and used as it is.
namespace {

// What another program does to the file while this one brings it up to date.
enum class Other { Nothing, KeepsItBusy, BringsItUpToDate };

} // namespace

void TestDataAccess::anEarlierCatalogueIsBroughtUpToDateOnce_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("columnsThere"); // the columns added by another tool, the version not set
    QTest::addColumn<Other>("other");
    QTest::addColumn<bool>("dueDates");
    QTest::newRow("may be written") << false << false << Other::Nothing << true;
    QTest::newRow("read-only") << true << false << Other::Nothing << false;
    QTest::newRow("columns there, no version") << false << true << Other::Nothing << true;
    QTest::newRow("busy for longer than the wait") << false << false << Other::KeepsItBusy << false;
    QTest::newRow("brought up to date by another program meanwhile")
        << false << false << Other::BringsItUpToDate << true;
}

void TestDataAccess::anEarlierCatalogueIsBroughtUpToDateOnce()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, columnsThere);
    QFETCH(Other, other);
    QFETCH(bool, dueDates);
    obeyFilePermissions();
    CatalogueFixture fixture;
    fixture.createFirstVersion();
    fixture.seed();
    if (columnsThere)
        fixture.exec(u"ALTER TABLE Dvij ADD COLUMN Srok REAL; PRAGMA user_version = 0"_s);
    fixture.protect(readOnly, false);
    const auto version = [&] { return valueIn(fixture.path(), u"PRAGMA user_version"_s).toInt(); };
    const int before = version();
    {
        OpenCatalogue open(fixture);
        QCOMPARE(DA->DueDates(), columnsThere);
        // The other program holds the write lock from before this one looks
        // at the version: it keeps it, or takes the step and commits a moment later.
        sqlite3 *db = nullptr;
        if (other != Other::Nothing) {
            sqlite3_open_v2(QFile::encodeName(fixture.path()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(db, 5000);
            QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        std::thread stepping;
        if (other == Other::BringsItUpToDate)
            stepping = std::thread([db] {
                sqlite3_exec(db, "ALTER TABLE Dvij ADD COLUMN Srok REAL; PRAGMA user_version = 2", nullptr, nullptr,
                             nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            });
        const QString why = DA->BringUpToDate(); // a busy file is waited for a while, then used as it is
        if (stepping.joinable())
            stepping.join();
        sqlite3_close_v2(db);
        QVERIFY2(why.isEmpty() == dueDates, qPrintable(why));
        QCOMPARE(DA->DueDates(), dueDates);
        QCOMPARE(version(), dueDates ? 2 : before);
        // The lendings read, with their days or without them.
        for (Query *lendings : {&DA->View, &DA->Lent})
            lendings->Open();
        QCOMPARE(DA->View.RecordCount(), 3);
        QCOMPARE(DA->View.FindField(u"Srok"_s) != nullptr, dueDates);
        if (dueDates)
            QVERIFY(DA->View.FieldByName(u"Srok"_s).IsNull());
    }
    const QString backup = fixture.path() + u".bak"_s;
    QCOMPARE(QFile::exists(backup), dueDates || other != Other::Nothing); // the copy comes before the wait
    if (!dueDates)
        return;
    QCOMPARE(valueIn(backup, u"PRAGMA user_version"_s).toInt(), before); // the copy is of the file as it was
    QCOMPARE(valueIn(fixture.path(), u"SELECT count(*) FROM Dvij"_s).toInt(), 4);
    // Opened again: nothing is written.
    const QDateTime copied = QFileInfo(backup).lastModified();
    const QByteArray bytes = [&] {
        QFile file(fixture.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        OpenCatalogue again(fixture);
        QVERIFY(DA->DueDates());
        DA->BringUpToDate();
    }
    QCOMPARE(QFileInfo(backup).lastModified(), copied);
    QFile file(fixture.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

QTEST_MAIN(TestDataAccess)
#include "tst_dataaccess.moc"
