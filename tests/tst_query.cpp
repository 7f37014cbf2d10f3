// The dataset layer on a real catalogue: SQL lines and parameters, fetching
// and moving, master and detail, lookups, locating and refreshing, editing and
// posting with optimistic locking, and the notifications grids rely on.
#include "tests/support/CatalogueFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void setSql(Query &query, std::initializer_list<QString> lines)
{
    query.SQL.Clear();
    for (const QString &line : lines)
        query.SQL.Add(line);
}

} // namespace

class TestQuery : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void linesAndParameters();
    void unboundPlaceholderIsAnError();
    void boundTextNeverChangesTheStatement_data();
    void boundTextNeverChangesTheStatement();
    void oneStatementOnly();
    void fetchAndMove();
    void fieldsAsDeclaredOrAsTheResultHasThem();
    void detailFollowsMaster();
    void detailWaitsForEnableControls();
    void lookupsAnswerFromMemory();
    void locateAndRefresh();
    void locateFindsTheFirstOfRepeatedKeys();
    void locateRightAfterPost();
    void editOfARowWithBytesThatAreNotText();
    void appendReadsBackTheNewKey();
    void editPostsOnlyWhatChanged();
    void editRefusedWhenChangedMeanwhile_data();
    void editRefusedWhenChangedMeanwhile();
    void refusedWriteLeavesRowsAndDatabase();
    void editWithoutCurrentRowNeverAppends();
    void joinedResultIsReadOnly();
    void controlsNotifyOnceWhenEnabled();
    void manyRowsAndLongTextsReadBack();
    void readingOnNeverReadsAFileThatReplacedTheCatalogue();
    void readingOnEndsWithTheFilesRows_data();
    void readingOnEndsWithTheFilesRows();
    void displayTexts();

private:
    CatalogueFixture *m_fixture = nullptr;
};

void TestQuery::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
}

void TestQuery::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
}

void TestQuery::linesAndParameters()
{
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * "_s, u"FROM Film"_s, u"WHERE toBox=:IndBox"_s, u"ORDER BY NameR"_s});
    q.Parameters.ParamByName(u"IndBox"_s).Value = 1;
    q.Open();
    QCOMPARE(columnValues(q, u"NameR"_s), (QStringList{u"Ёлки"_s, u"Матрица"_s}));

    // The value stays with the query when a line is replaced and it is reopened.
    q.Close();
    q.SQL[3] = u"ORDER BY NameR DESC"_s;
    q.Open();
    QCOMPARE(columnValues(q, u"NameR"_s), (QStringList{u"Матрица"_s, u"Ёлки"_s}));

    q.Close();
    q.Parameters.ParamByName(u"IndBox"_s).Value = QVariant();
    q.Open();
    QVERIFY(q.IsEmpty()); // NULL matches nothing
}

void TestQuery::unboundPlaceholderIsAnError()
{
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * FROM Film WHERE NameR LIKE :Title"_s});
    try {
        q.Open();
        QFAIL("a placeholder without a value ran as NULL");
    } catch (const DatabaseError &error) {
        QVERIFY(error.message().contains(u":Title"_s));
    }
    QVERIFY(!q.Active());
    q.Parameters.ParamByName(u"Title"_s).Value = u"%а%"_s;
    q.Open();
    QVERIFY(q.RecordCount() > 0);
}

void TestQuery::boundTextNeverChangesTheStatement_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("apostrophe") << u"%O'Brien%"_s << QStringList{u"амели"_s};
    QTest::newRow("double quote") << u"%\"50%"_s << QStringList{u"амели"_s};
    QTest::newRow("injection attempt") << u"x' OR '1'='1"_s << QStringList();
    QTest::newRow("statement separator") << u"'; DELETE FROM Film; --"_s << QStringList();
    QTest::newRow("percent keeps its meaning")
        << u"%"_s << QStringList{u"амели"_s, u"Брат"_s, u"Ёлки"_s, u"Зеркало"_s, u"Матрица"_s};
    QTest::newRow("underscore is one character") << u"Бра_"_s << QStringList{u"Брат"_s};
}

void TestQuery::boundTextNeverChangesTheStatement()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, found);
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * FROM Film"_s, u"WHERE (Prim LIKE :P) OR (NameR LIKE :P)"_s, u"ORDER BY NameR"_s});
    q.Parameters.ParamByName(u"P"_s).Value = pattern;
    q.Open();
    QCOMPARE(columnValues(q, u"NameR"_s), found);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
}

void TestQuery::oneStatementOnly()
{
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"UPDATE Film SET Prim = 'x' WHERE IndFilm = 1;"_s, u"DELETE FROM Film"_s});
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.ExecSQL());
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(5LL));
    QCOMPARE(m_fixture->scalar(u"SELECT Prim FROM Film WHERE IndFilm = 1"_s).toString(), u"фантастика  боевик"_s);

    setSql(q, {u"SELECT nonsense FROM"_s});
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.Open());
    setSql(q, {u"UPDATE Film SET Prim = 'x' WHERE IndFilm = 1"_s});
    q.ExecSQL(); // the query is usable again after a failure
    QCOMPARE(m_fixture->scalar(u"SELECT Prim FROM Film WHERE IndFilm = 1"_s).toString(), u"x"_s);
}

void TestQuery::fetchAndMove()
{
    Query &film = DA->Film;
    QVERIFY(!film.Active());
    QCOMPARE(film.RecNo(), 0);
    QVERIFY(film.IsEmpty());

    film.Open();
    QCOMPARE(film.RecordCount(), 5);
    QCOMPARE(film.RecNo(), 1);
    QVERIFY(!film.Eof());
    QStringList walked;
    for (film.First(); !film.Eof(); film.Next())
        walked.append(film.FieldByName(u"NameR"_s).AsString());
    QCOMPARE(walked, (QStringList{u"амели"_s, u"Брат"_s, u"Ёлки"_s, u"Зеркало"_s, u"Матрица"_s}));
    QCOMPARE(film.RecNo(), 5); // Eof leaves the last row current
    film.setRecNo(2);
    QCOMPARE(film.FieldByName(u"NameR"_s).AsString(), u"Брат"_s);

    Query empty(DA->ADOCn, u"empty"_s);
    setSql(empty, {u"SELECT * FROM Film WHERE IndFilm < 0"_s});
    empty.Open();
    QVERIFY(empty.Active() && empty.IsEmpty() && empty.Eof());
    QCOMPARE(empty.RecNo(), 0);
    QVERIFY(empty.FieldByName(u"toBox"_s).IsNull());
    QCOMPARE(empty.FieldByName(u"toBox"_s).AsInteger(), 0); // no row reads as 0
}

void TestQuery::fieldsAsDeclaredOrAsTheResultHasThem()
{
    DA->Film.Open();
    QStringList names;
    for (int i = 0; i < DA->Film.FieldCount(); ++i)
        names.append(DA->Film.Fields(i).FieldName);
    QCOMPARE(names, (QStringList{u"IndFilm"_s, u"NameR"_s, u"NameE"_s, u"Prim"_s, u"toBox"_s, u"toDir"_s, u"STime"_s,
                                 u"LookBox"_s}));

    QCOMPARE(DA->Box.FieldCount(), 3); // nothing declared: every column of the result
    QVERIFY(DA->Box.FindField(u"Nomer"_s));

    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT IndFilm FROM Film"_s});
    q.AddField(u"IndFilm"_s, FieldType::AutoInc);
    q.AddField(u"NameR"_s, FieldType::String, 60);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.Open()); // a declared field the result lacks
    QVERIFY(!q.Active());
}

void TestQuery::detailFollowsMaster()
{
    TDA &da = *DA;
    // Before its master ever opens, a detail uses its stored value (film 10: none).
    QVERIFY(da.ListAct.Active() && da.ListAct.IsEmpty());

    da.Film.Open(); // амели first
    QCOMPARE(columnValues(da.ListAct, u"Name"_s), QStringList{u"Одри Тоту"_s});
    QVERIFY(da.Film.Locate(u"IndFilm"_s, 1));
    QCOMPARE(columnValues(da.ListAct, u"Name"_s), (QStringList{u"Киану Ривз"_s, u"Одри Тоту"_s}));
    QCOMPARE(columnValues(da.ListCat, u"Name"_s), QStringList{u"Фантастика"_s});

    // Reopening the master reads the detail again for its new first row.
    da.Film.Close();
    da.Film.SQL[2] = u"ORDER BY IndFilm DESC"_s;
    da.Film.Open();
    QCOMPARE(da.Film.FieldByName(u"IndFilm"_s).AsInteger(), 5);
    QCOMPARE(columnValues(da.ListCat, u"Name"_s), QStringList{u"Драма"_s});

    // An empty master gives the detail a NULL key, and so no rows.
    m_fixture->exec(u"DELETE FROM Film"_s);
    da.Film.Refresh();
    QCOMPARE(da.Film.RecNo(), 0);
    QVERIFY(da.ListAct.IsEmpty() && da.ListCat.IsEmpty());
    QVERIFY(da.ListAct.Parameters.ParamByName(u"IndFilm"_s).Value.isNull());
}

void TestQuery::detailWaitsForEnableControls()
{
    TDA &da = *DA;
    da.Film.Open();
    QSignalSpy detailChanges(&da.ListAct, &Query::dataSetChanged);
    da.Film.DisableControls();
    for (da.Film.First(); !da.Film.Eof(); da.Film.Next()) {}
    da.Film.First();
    da.Film.Next();
    QCOMPARE(detailChanges.count(), 0);
    da.Film.EnableControls();
    QCOMPARE(detailChanges.count(), 1);
    QCOMPARE(da.ListAct.FieldByName(u"toFilm"_s).AsInteger(), da.Film.FieldByName(u"IndFilm"_s).AsInteger());
}

void TestQuery::lookupsAnswerFromMemory()
{
    TDA &da = *DA;
    da.Film.Open();
    QVERIFY(da.Film.Locate(u"IndFilm"_s, 1));
    QCOMPARE(da.Film.FieldByName(u"LookBox"_s).AsString(), u"A1"_s);

    // The lookup reads the box rows already held, not the file.
    m_fixture->exec(u"UPDATE Box SET Nomer = 'Z9' WHERE IndBox = 1"_s);
    QCOMPARE(da.Film.FieldByName(u"LookBox"_s).AsString(), u"A1"_s);
    da.Box.Close();
    da.Box.Open();
    QCOMPARE(da.Film.FieldByName(u"LookBox"_s).AsString(), u"Z9"_s);

    for (int key : {0, 5}) { // no box, and a NULL box
        QVERIFY(da.Film.Locate(u"IndFilm"_s, key == 0 ? 4 : 5));
        QVERIFY(da.Film.FieldByName(u"LookBox"_s).IsNull());
    }

    // Opening a dataset opens its closed lookup sources.
    da.Lica.Close();
    da.Film.Close();
    da.View.Open();
    QVERIFY(da.Lica.Active() && da.Film.Active());
}

void TestQuery::locateAndRefresh()
{
    Query &film = DA->Film;
    film.Open();
    QVERIFY(!film.Locate(u"IndFilm"_s, 42));
    QCOMPARE(film.RecNo(), 1); // not found: the current row stays
    QVERIFY(film.Locate(u"NameE"_s, u"Mirror"_s));
    QCOMPARE(film.FieldByName(u"IndFilm"_s).AsInteger(), 5);

    // Refresh stays on the same film, wherever the new order puts it.
    m_fixture->exec(u"UPDATE Film SET NameR = 'Аа' WHERE IndFilm = 5"_s);
    film.Refresh();
    QCOMPARE(film.FieldByName(u"IndFilm"_s).AsInteger(), 5);
    QCOMPARE(film.RecNo(), 1);

    // The current film gone: stay near where it was.
    QVERIFY(film.Locate(u"IndFilm"_s, 2)); // row 4 of Аа, амели, Брат, Ёлки, Матрица
    m_fixture->exec(u"DELETE FROM Film WHERE IndFilm = 2"_s);
    film.Refresh();
    QCOMPARE(film.RecNo(), 4);
    QCOMPARE(film.FieldByName(u"NameR"_s).AsString(), u"Матрица"_s);
}

// The filter lists a film once per matching link: its key stands on several rows.
void TestQuery::locateFindsTheFirstOfRepeatedKeys()
{
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT Film.IndFilm, ListAct.toAct FROM Film, ListAct WHERE ListAct.toFilm = Film.IndFilm"_s,
               u"ORDER BY Film.IndFilm, ListAct.toAct"_s});
    q.Open();
    QVERIFY(q.Locate(u"IndFilm"_s, 4));
    QVERIFY(q.Locate(u"IndFilm"_s, 1)); // film 1 with actors 1 and 3: rows 1 and 2
    QCOMPARE(q.RecNo(), 1);
    QCOMPARE(q.FieldByName(u"toAct"_s).AsInteger(), 1);
}

void TestQuery::locateRightAfterPost()
{
    Query &lica = DA->Lica;
    lica.Open();
    lica.Append();
    lica.FieldByName(u"Name"_s).setAsString(u"Сидоров"_s);
    lica.Post();
    QVERIFY(lica.Locate(u"IndLic"_s, 1));
    QCOMPARE(lica.FieldByName(u"Name"_s).AsString(), u"Иванов Иван"_s);
    QVERIFY(lica.Locate(u"IndLic"_s, 3));
    QCOMPARE(lica.FieldByName(u"Name"_s).AsString(), u"Сидоров"_s);
    lica.Edit();
    lica.FieldByName(u"Name"_s).setAsString(u"Сидорова"_s);
    lica.Post();
    QVERIFY(lica.Locate(u"Name"_s, u"Петрова Анна"_s));
    QVERIFY(lica.Locate(u"Name"_s, u"Сидорова"_s));
    QCOMPARE(lica.FieldByName(u"IndLic"_s).AsInteger(), 3);
    // Still editing: Locate posts first, then finds the row as posted.
    lica.Edit();
    lica.FieldByName(u"Tel"_s).setAsString(u"111"_s);
    QVERIFY(lica.Locate(u"Tel"_s, u"111"_s));
    QCOMPARE(lica.FieldByName(u"IndLic"_s).AsInteger(), 3);
}

// Another program wrote bytes that are not UTF-8: the row is still found by
// what was read, and a column left alone keeps its bytes.
void TestQuery::editOfARowWithBytesThatAreNotText()
{
    m_fixture->exec(u"UPDATE Lica SET Name = CAST(X'C328' AS TEXT), Adr = CAST(X'FF41' AS TEXT) WHERE IndLic = 1"_s);
    Query &lica = DA->Lica;
    lica.Close();
    lica.Open();
    QVERIFY(lica.Locate(u"IndLic"_s, 1));
    lica.Edit();
    lica.FieldByName(u"Name"_s).setAsString(u"Иванов"_s);
    lica.FieldByName(u"Adr"_s).setAsString(lica.FieldByName(u"Adr"_s).AsString());
    lica.Post();
    QCOMPARE(m_fixture->scalar(u"SELECT Name || '|' || hex(Adr) FROM Lica WHERE IndLic = 1"_s).toString(),
             u"Иванов|FF41"_s);
}

void TestQuery::appendReadsBackTheNewKey()
{
    Query &lica = DA->Lica;
    QSignalSpy changes(&lica, &Query::dataSetChanged);
    lica.Append();
    lica.FieldByName(u"Name"_s).setAsString(u"Сидоров"_s);
    lica.FieldByName(u"Tel"_s).setAsString(u"555"_s);
    lica.Post();
    const int key = lica.FieldByName(u"IndLic"_s).AsInteger();
    QCOMPARE(key, 3);
    QCOMPARE(lica.RecordCount(), 3);
    QCOMPARE(lica.RecNo(), 3);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_fixture->scalar(u"SELECT Name FROM Lica WHERE IndLic = 3"_s).toString(), u"Сидоров"_s);
    QVERIFY(m_fixture->scalar(u"SELECT Adr FROM Lica WHERE IndLic = 3"_s).isNull());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, lica.FieldByName(u"Name"_s).setAsString(u"x"_s)); // not editing
}

void TestQuery::editPostsOnlyWhatChanged()
{
    Query &lica = DA->Lica;
    QVERIFY(lica.Locate(u"IndLic"_s, 1));
    lica.Edit();
    lica.FieldByName(u"Tel"_s).setAsString(u"000"_s);
    // Another program changes a column this edit leaves alone: both changes stand.
    m_fixture->exec(u"UPDATE Lica SET Prim = 'другая программа' WHERE IndLic = 1"_s);
    QSignalSpy changed(&lica, &Query::recordChanged);
    lica.Post();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_fixture->scalar(u"SELECT Tel FROM Lica WHERE IndLic = 1"_s).toString(), u"000"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT Prim FROM Lica WHERE IndLic = 1"_s).toString(), u"другая программа"_s);

    lica.Edit();
    lica.FieldByName(u"Tel"_s).setAsString(u"111"_s);
    lica.Cancel();
    QCOMPARE(lica.FieldByName(u"Tel"_s).AsString(), u"000"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT Tel FROM Lica WHERE IndLic = 1"_s).toString(), u"000"_s);
}

void TestQuery::editRefusedWhenChangedMeanwhile_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QVariant>("left");
    QTest::newRow("same column changed") << u"UPDATE Lica SET Name = 'Кто-то другой' WHERE IndLic = 1"_s
                                         << QVariant(u"Кто-то другой"_s);
    QTest::newRow("only the letter case changed")
        << u"UPDATE Lica SET Name = 'ИВАНОВ ИВАН' WHERE IndLic = 1"_s << QVariant(u"ИВАНОВ ИВАН"_s);
    QTest::newRow("row deleted") << u"DELETE FROM Lica WHERE IndLic = 1"_s << QVariant();
}

void TestQuery::editRefusedWhenChangedMeanwhile()
{
    QFETCH(QString, meanwhile);
    QFETCH(QVariant, left);
    Query &lica = DA->Lica;
    QVERIFY(lica.Locate(u"IndLic"_s, 1));
    lica.Edit();
    lica.FieldByName(u"Name"_s).setAsString(u"Иванов И."_s);
    m_fixture->exec(meanwhile);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, lica.Post());
    lica.Cancel();
    QCOMPARE(m_fixture->scalar(u"SELECT Name FROM Lica WHERE IndLic = 1"_s), left);
}

void TestQuery::refusedWriteLeavesRowsAndDatabase()
{
    Query &lica = DA->Lica;
    lica.Append();
    lica.FieldByName(u"Name"_s).setAsString(QString(51, u'я')); // longer than the column allows
    QVERIFY_THROWS_EXCEPTION(DatabaseError, lica.Post());
    QCOMPARE(lica.state(), Query::State::Insert); // the caller decides: cancel
    lica.Cancel();
    QCOMPARE(lica.RecordCount(), 2);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Lica"_s), QVariant(2LL));
    lica.Append(); // and the dataset goes on working
    lica.FieldByName(u"Name"_s).setAsString(QString(50, u'я'));
    lica.Post();
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Lica"_s), QVariant(3LL));
}

void TestQuery::editWithoutCurrentRowNeverAppends()
{
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * FROM Dvij WHERE IndDvij < 0"_s});
    q.Open();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.Edit());
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Dvij"_s), QVariant(4LL));
}

void TestQuery::joinedResultIsReadOnly()
{
    DA->Film.Open();
    QVERIFY(!DA->ListAct.IsEmpty());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, DA->ListAct.Edit());
}

void TestQuery::controlsNotifyOnceWhenEnabled()
{
    Query &film = DA->Film;
    QSignalSpy changes(&film, &Query::dataSetChanged);
    QSignalSpy scrolls(&film, &Query::scrolled);
    film.DisableControls();
    film.DisableControls();
    film.Open();
    film.Close();
    film.Open();
    film.Next();
    film.EnableControls();
    QCOMPARE(changes.count() + scrolls.count(), 0); // still disabled once
    film.EnableControls();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(scrolls.count(), 0);
    film.EnableControls(); // more enables than disables do nothing
    QCOMPARE(changes.count(), 1);

    film.Next();
    QCOMPARE(scrolls.count(), 1);
}

// Rows and texts beyond what one piece of the dataset's storage holds: every
// value reads back as stored, also after an edit and an appended row.
void TestQuery::manyRowsAndLongTextsReadBack()
{
    constexpr int Films = 40000;
    m_fixture->exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Film (IndFilm, NameR, Prim) "
                    "SELECT 100 + i, 'Фильм ' || i, printf('%.*c', 90, 'ё') || i FROM n"_s.arg(Films));
    Query q(DA->ADOCn, u"q"_s);
    // Some texts longer than a piece of text storage, among many short ones.
    setSql(q, {u"SELECT IndFilm, NameR, Prim, "
               u"CASE WHEN IndFilm % 5000 = 0 THEN printf('%.*c', 1500000, 'x') ELSE '' END AS Big "_s,
               u"FROM Film WHERE IndFilm > 100 ORDER BY IndFilm"_s});
    q.Open();
    QCOMPARE(q.RecordCount(), Films);
    const auto check = [&q](int row, int i) {
        QCOMPARE(q.valueAt(row, q.FieldByName(u"IndFilm"_s)).toLongLong(), 100 + i);
        QCOMPARE(q.valueAt(row, q.FieldByName(u"NameR"_s)).toString(), u"Фильм "_s + QString::number(i));
        QCOMPARE(q.valueAt(row, q.FieldByName(u"Prim"_s)).toString(), QString(90, u'ё') + QString::number(i));
        QCOMPARE(q.valueAt(row, q.FieldByName(u"Big"_s)).toString().size(), (100 + i) % 5000 == 0 ? 1500000 : 0);
    };
    for (int i = 1; i <= Films; i += 997)
        check(i - 1, i);
    for (int i : {4900, 9900, Films})
        check(i - 1, i);

    Query films(DA->ADOCn, u"films"_s);
    setSql(films, {u"SELECT * FROM Film WHERE IndFilm > 100 ORDER BY IndFilm"_s});
    films.Open();
    films.setRecNo(Films / 2);
    films.Edit();
    films.FieldByName(u"NameR"_s).setAsString(u"Изменённый"_s);
    films.Post();
    films.Append();
    films.FieldByName(u"NameR"_s).setAsString(u"Новый"_s);
    films.Post();
    const Field &title = films.FieldByName(u"NameR"_s);
    QCOMPARE(films.valueAt(Films / 2 - 1, title).toString(), u"Изменённый"_s);
    QCOMPARE(films.valueAt(Films, title).toString(), u"Новый"_s);
    QCOMPARE(films.valueAt(Films / 2 - 2, title).toString(), u"Фильм "_s + QString::number(Films / 2 - 1));
    QCOMPARE(films.valueAt(Films - 1, films.FieldByName(u"Prim"_s)).toString(),
             QString(90, u'ё') + QString::number(Films));
}

// Another program puts another file at the catalogue's name: the list is
// read whole from the file opened, never from the one at the name now.
void TestQuery::readingOnNeverReadsAFileThatReplacedTheCatalogue()
{
    CatalogueFixture other;
    other.seed(); // made through a data module of its own
    other.exec(u"DELETE FROM Film WHERE IndFilm <> 4; INSERT INTO Film (IndFilm, NameR) VALUES (9, 'Аватар')"_s);
    m_fixture->open();
    DA->ADOCn.Open();
    DA->ADOCn.awaitCheck();
    QVERIFY(std::rename(QFile::encodeName(other.path()).constData(), QFile::encodeName(m_fixture->path()).constData())
            == 0);
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * "_s, u"FROM Film"_s, u"ORDER BY NameR"_s});
    q.OpenReadingOn(3);
    QTRY_VERIFY(!q.Reading());
    QCOMPARE(columnValues(q, u"IndFilm"_s), (QStringList{u"4"_s, u"3"_s, u"2"_s, u"5"_s, u"1"_s}));
}

void TestQuery::readingOnEndsWithTheFilesRows_data()
{
    QTest::addColumn<QString>("change"); // made by another program between the two reads
    QTest::addColumn<qint64>("current"); // the film current once the list is whole
    QTest::addColumn<bool>("toldAnew");  // the list told as read again, not grown
    QTest::newRow("nothing changed") << QString() << 3LL << false;
    QTest::newRow("a film that sorts first added")
        << u"INSERT INTO Film (IndFilm, NameR) VALUES (9, 'Аватар')"_s << 3LL << true;
    QTest::newRow("the current film deleted") << u"DELETE FROM Film WHERE IndFilm = 3"_s << 4LL << true;
    QTest::newRow("fewer films than were shown") << u"DELETE FROM Film WHERE IndFilm <> 4"_s << 4LL << true;
    QTest::newRow("a film shown renamed") << u"UPDATE Film SET NameE = 'Brat' WHERE IndFilm = 3"_s << 3LL << true;
}

// The first rows come from the file as it was when the list opened, the rest
// from a read of its own a moment later: where another program changed the
// file in between, the list ends as the file is then, on the same film.
void TestQuery::readingOnEndsWithTheFilesRows()
{
    QFETCH(QString, change);
    QFETCH(qint64, current);
    QFETCH(bool, toldAnew);
    DA->ADOCn.awaitCheck();
    // The connection's own read keeps the file as it was until it ends.
    DA->ADOCn.exec(u"BEGIN; SELECT count(*) FROM Film;"_s);
    if (!change.isEmpty())
        m_fixture->exec(change);
    Query q(DA->ADOCn, u"q"_s);
    setSql(q, {u"SELECT * "_s, u"FROM Film"_s, u"ORDER BY NameR"_s});
    q.OpenReadingOn(3);
    DA->ADOCn.exec(u"COMMIT"_s);
    QSignalSpy changes(&q, &Query::dataSetChanged);
    QSignalSpy arrived(&q, &Query::rowsArrived);
    QStringList held;
    for (int row = 0; row < q.RowsHeld(); ++row)
        held.append(q.valueAt(row, q.FieldByName(u"IndFilm"_s)).toString());
    QCOMPARE(held, (QStringList{u"4"_s, u"3"_s, u"2"_s}));
    QVERIFY(q.Reading());
    q.setRecNo(2);

    QTRY_VERIFY(!q.Reading());
    Query fresh(DA->ADOCn, u"fresh"_s);
    setSql(fresh, {u"SELECT * "_s, u"FROM Film"_s, u"ORDER BY NameR"_s});
    fresh.Open();
    QCOMPARE(columnValues(q, u"IndFilm"_s), columnValues(fresh, u"IndFilm"_s));
    QCOMPARE(columnValues(q, u"NameE"_s), columnValues(fresh, u"NameE"_s));
    QCOMPARE(q.FieldByName(u"IndFilm"_s).AsLargeInt(), current);
    QCOMPARE(changes.count(), toldAnew ? 1 : 0);
    if (!toldAnew)
        QCOMPARE(arrived.count(), 1);
}

void TestQuery::displayTexts()
{
    Query &film = DA->Film;
    film.Open();
    QVERIFY(film.Locate(u"IndFilm"_s, 2)); // 0.0625: an hour and a half on 30 December 1899
    QCOMPARE(film.FieldByName(u"STime"_s).DisplayText(), u"01:30:00"_s);
    QCOMPARE(film.FieldByName(u"STime"_s).AsDateTime(), 0.0625);
    QVERIFY(film.Locate(u"IndFilm"_s, 1));
    QCOMPARE(film.FieldByName(u"STime"_s).DisplayText(), u"02:05:00"_s);
    QVERIFY(film.Locate(u"IndFilm"_s, 3));
    QCOMPARE(film.FieldByName(u"STime"_s).DisplayText(), QString());
    QCOMPARE(film.FieldByName(u"IndFilm"_s).DisplayText(), u"3"_s);
}

QTEST_MAIN(TestQuery)
#include "tst_query.moc"
