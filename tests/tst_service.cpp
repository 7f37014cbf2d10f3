// The single-row routines: the records' capacities, reading and writing a film
// or a box, the link and lending inserts, deleting by key, and how a write the
// engine refuses is reported while the catalogue stays as it was.
#include "data/Service.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/MessageBoxAnswer.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Calls the routines that read, write, link and delete single rows, and checks the result with the
// fixture's own queries. A fresh seeded catalogue is made and opened before a test and deleted
// after it, so the expected keys and counts follow from the seed: five films, three boxes, three
// actors. The routines work through the shared DA, so several tests also check that its queries
// are closed or usable afterwards. A refused film or box write opens a message box, so a
// MessageBoxAnswer must exist before the call; it answers the box and keeps its text for
// comparison.
class TestService : public QObject {
    Q_OBJECT
private slots:
    // The title becomes the caption of the message boxes, which refusedWriteIsReported compares.
    void initTestCase() { Application.Title = u"Список фильмов"_s; }
    void init();
    void cleanup();

    void recordTextsKeepTheirCapacity_data();
    void recordTextsKeepTheirCapacity();
    void newFilmGetsItsKey();
    void newRowsGetKeysBeyond32Bits();
    void filmRoundTrip();
    void noBoxMeanwhileGivenOneIsKept();
    void readOfMissingRowLeavesRecord();
    void editOfADeletedRowIsRefused();
    void inserts_data();
    void inserts();
    void referenceToAGoneRowIsRefused_data();
    void referenceToAGoneRowIsRefused();
    void deleteWhereRemovesByKey();
    void refusedWriteIsReported_data();
    void refusedWriteIsReported();
    void fullDiskIsReportedAndLeavesNothingHalfWritten();

private:
    // Made in init and deleted in cleanup, which Qt Test also runs after a failed test, so no
    // changed row reaches the next one.
    CatalogueFixture *m_fixture = nullptr;
};

void TestService::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
}

void TestService::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
}

void TestService::recordTextsKeepTheirCapacity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("shorter") << u"Брат"_s << u"Брат"_s;
    QTest::newRow("exactly twenty") << QString(20, u'ж') << QString(20, u'ж');
    QTest::newRow("longer") << QString(25, u'ж') << QString(20, u'ж');
    // An emoji is one character, as the file counts them, though two UTF-16 units.
    QTest::newRow("emoji at the edge") << QString(19, u'a') + u"😀"_s << QString(19, u'a') + u"😀"_s;
    // Eighteen letters, the emoji and "b" make twenty characters in 21 UTF-16 units; "c" is the
    // twenty-first character and is cut.
    QTest::newRow("emoji inside") << QString(18, u'a') + u"😀bc"_s << QString(18, u'a') + u"😀b"_s;
    QTest::newRow("emoji beyond the edge") << QString(20, u'a') + u"😀"_s << QString(20, u'a');
    // Fifty UTF-16 units come down to forty, which is twenty whole characters with no surrogate
    // pair split.
    QTest::newRow("twenty emoji") << QString(u"😀"_s).repeated(25) << QString(u"😀"_s).repeated(20);
}

void TestService::recordTextsKeepTheirCapacity()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    TBoxRec rec;
    // The cut happens on assignment, so the record holds the shortened text before anything is
    // written.
    rec.Nomer = text;
    QCOMPARE(rec.Nomer.str(), kept);
}

void TestService::newFilmGetsItsKey()
{
    // The key is left at 0, which makes WriteFilm insert a row. The seed ends at film 5, so the
    // new key is 6, and WriteFilm puts it into the record.
    TFilmRec rec;
    rec.NameR = u"Солярис"_s;
    rec.NameE = u"Solaris"_s;
    QVERIFY(WriteFilm(rec));
    QCOMPARE(rec.IndFilm, 6);
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 6"_s), QVariant(0LL));
    QCOMPARE(m_fixture->scalar(u"SELECT toDir FROM Film WHERE IndFilm = 6"_s), QVariant(0LL));
    // A running time of 0 is stored as NULL, and ReadFilm turns that NULL back into 0. The box and
    // director left at 0 are stored as 0, as the two checks above show.
    QVERIFY(m_fixture->scalar(u"SELECT STime FROM Film WHERE IndFilm = 6"_s).isNull());
    QVERIFY(!DA->ServQuery.Active());

    TFilmRec back;
    back.IndFilm = 6;
    QVERIFY(ReadFilm(back));
    QCOMPARE(back.NameE.str(), u"Solaris"_s);
    QCOMPARE(back.STime, 0.0);
}

// Keys another program gave beyond 32 bits: a new row's key is read back whole.
void TestService::newRowsGetKeysBeyond32Bits()
{
    // 4294967297 is 2^32 + 1, so the next key is 4294967298. Cut to 32 bits it would read as 2,
    // the key of a seeded film.
    m_fixture->exec(u"INSERT INTO Box (IndBox, Nomer) VALUES (4294967297, 'Z1')"_s);
    m_fixture->exec(u"INSERT INTO Film (IndFilm, NameR) VALUES (4294967297, 'Сталкер')"_s);
    TBoxRec box;
    box.Nomer = u"Z2"_s;
    QVERIFY(WriteBox(box));
    QCOMPARE(box.IndBox, 4294967298LL);
    TFilmRec film;
    film.NameR = u"Зеркало"_s;
    QVERIFY(WriteFilm(film));
    QCOMPARE(film.IndFilm, 4294967298LL);
    QCOMPARE(m_fixture->scalar(u"SELECT NameR FROM Film WHERE IndFilm = 4294967298"_s), QVariant(u"Зеркало"_s));
}

void TestService::filmRoundTrip()
{
    TFilmRec rec;
    rec.IndFilm = 5; // toBox and Prim are NULL in the file
    QVERIFY(ReadFilm(rec));
    QCOMPARE(rec.toBox, 0);
    QCOMPARE(rec.Prim.str(), QString());
    // The fraction .0625 is 1/16, which a double holds exactly, so the value can be compared for
    // equality after the round trip.
    rec.STime = 37864.0625;
    rec.Prim = u"режиссёрская версия"_s;
    QVERIFY(WriteFilm(rec));
    QCOMPARE(rec.IndFilm, 5);
    // A film in no box is in box 0: the NULL goes with the edit.
    QCOMPARE(m_fixture->scalar(u"SELECT toBox FROM Film WHERE IndFilm = 5"_s), QVariant(0LL));
    QCOMPARE(m_fixture->scalar(u"SELECT STime FROM Film WHERE IndFilm = 5"_s), QVariant(37864.0625));

    TFilmRec again;
    again.IndFilm = 5;
    QVERIFY(ReadFilm(again));
    // Compares the whole record, so a field that the edit did not touch must also come back
    // unchanged.
    QCOMPARE(again, rec);

    rec.STime = -1; // not greater than 0: no running time
    QVERIFY(WriteFilm(rec));
    QVERIFY(m_fixture->scalar(u"SELECT STime FROM Film WHERE IndFilm = 5"_s).isNull());
}

// The NULL box goes to 0 only while the file still holds it: another
// program's box, given meanwhile, stays, and the edit is not refused for it.
void TestService::noBoxMeanwhileGivenOneIsKept()
{
    TFilmRec rec;
    rec.IndFilm = 5;
    QVERIFY(ReadFilm(rec));
    // Stands in for the other program: the film gets box 2 while the record still holds the 0 that
    // it read for NULL.
    m_fixture->exec(u"UPDATE Film SET toBox = 2 WHERE IndFilm = 5"_s);
    rec.Prim = u"после"_s;
    QVERIFY(WriteFilm(rec));
    // The box given meanwhile and the edited Prim are both there, so the write saved the edit
    // without putting its 0 over the 2.
    QCOMPARE(m_fixture->scalar(u"SELECT toBox || ' ' || Prim FROM Film WHERE IndFilm = 5"_s), QVariant(u"2 после"_s));
}

void TestService::readOfMissingRowLeavesRecord()
{
    TFilmRec film;
    film.IndFilm = 42;
    film.NameR = u"как было"_s;
    const TFilmRec filmBefore = film;
    // True means that the read did not fail, not that a row was found: key 42 is not in the seed,
    // and the record keeps what it held.
    QVERIFY(ReadFilm(film));
    QCOMPARE(film, filmBefore);

    TBoxRec box;
    box.IndBox = 42;
    box.Prim = u"как было"_s;
    const TBoxRec boxBefore = box;
    QVERIFY(ReadBox(box));
    QCOMPARE(box, boxBefore);
}

// Another program deleted the row meanwhile: it does not come back under a new key.
void TestService::editOfADeletedRowIsRefused()
{
    TBoxRec box;
    box.IndBox = 3;
    QVERIFY(ReadBox(box));
    QCOMPARE(box.Nomer.str(), u"Пустая"_s);
    QCOMPARE(box.Prim.str(), QString());
    TFilmRec film;
    film.IndFilm = 2;
    QVERIFY(ReadFilm(film));
    // Both rows go after they were read, so the records hold keys that no longer exist.
    m_fixture->exec(u"DELETE FROM Box WHERE IndBox = 3; DELETE FROM Film WHERE IndFilm = 2"_s);
    box.Nomer = u"C3"_s;
    film.Prim = u"заметка"_s;
    // Two refused writes open two boxes, so two answers are queued, and the texts are kept in the
    // order of the writes.
    MessageBoxAnswer answers({QMessageBox::Ok, QMessageBox::Ok});
    QVERIFY(!WriteBox(box));
    QVERIFY(!WriteFilm(film));
    // The texts list what was changed and not saved. The film's message shows the new Prim without
    // its title, since the title was not edited.
    QCOMPARE(
        answers.texts,
        (QStringList{refusal(u"Ошибка записи в таблицу Box"_s, DeletedReason + u"\n\nНе сохранено: «C3»"_s),
                     refusal(u"Ошибка записи в таблицу Film"_s, DeletedReason + u"\n\nНе сохранено: «заметка»"_s)}));
    // Three seeded boxes less the deleted one leave two, so the refused write inserted none.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Box"_s), QVariant(2LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE Prim = 'заметка'"_s), QVariant(0LL));
}

void TestService::inserts_data()
{
    QTest::addColumn<int>("routine");
    QTest::addColumn<qint64>("other");
    QTest::addColumn<QString>("check");
    QTest::newRow("actor link") << 0 << 3LL << u"SELECT count(*) FROM ListAct WHERE toFilm = 2 AND toAct = 3"_s;
    QTest::newRow("category link") << 1 << 3LL << u"SELECT count(*) FROM ListCat WHERE toFilm = 2 AND toCat = 3"_s;
    QTest::newRow("lending, dated today by the table")
        << 2 << 2LL
        << u"SELECT count(*) FROM Dvij WHERE toFilm = 2 AND toLic = 2 AND Vozvr IS NULL AND Data = "_s
               + QString::number(OleDate::today());
}

void TestService::inserts()
{
    QFETCH(int, routine);
    QFETCH(qint64, other);
    QFETCH(QString, check);
    // The three routines have the same signature, so a number in the data row can pick one.
    const auto insert = routine == 0 ? InsertListAct : routine == 1 ? InsertListCat : InsertDvij;
    // The third argument is the name that a refusal would show; nothing is refused here, so it
    // stays empty.
    insert(2, other, {});
    QCOMPARE(m_fixture->scalar(check), QVariant(1LL));
    insert(2, other, {}); // no uniqueness: asked twice, linked twice
    QCOMPARE(m_fixture->scalar(check), QVariant(2LL));
    QVERIFY(!DA->SQLQuery.Active());
}

void TestService::referenceToAGoneRowIsRefused_data()
{
    QTest::addColumn<int>("routine");  // 0 actor, 1 category, 2 lending, 3 box
    QTest::addColumn<QString>("gone"); // the statement of the other program
    QTest::addColumn<QString>("reason");
    // The common end of the refusals. A missing box has a different ending, because its message
    // says that the film stayed where it was.
    const QString nothing = u" Ничего не записано; списки прочитаны заново."_s;
    const QString film = u"DELETE FROM Film WHERE IndFilm = 2"_s;
    QTest::newRow("actor") << 0 << u"DELETE FROM Actor WHERE IndAct = 3"_s
                           << u"Другая программа удалила актера «Одри Тоту»."_s + nothing;
    QTest::newRow("category") << 1 << u"DELETE FROM Category WHERE IndCat = 3"_s
                              << u"Другая программа удалила категорию «Драма»."_s + nothing;
    QTest::newRow("person") << 2 << u"DELETE FROM Lica WHERE IndLic = 2"_s
                            << u"Другая программа удалила «Петрова Анна» из списка людей."_s + nothing;
    QTest::newRow("box") << 3 << u"DELETE FROM Box WHERE IndBox = 2"_s
                         << u"Другая программа удалила коробку «B2». Фильм остался там, где был; списки "
                            u"прочитаны заново."_s;
    // The film can be gone for any of the four routines, and the reason must then name the film
    // and not the actor, category, person or box.
    for (int routine : {0, 1, 2, 3})
        QTest::addRow("the film, for routine %d", routine)
            << routine << film << u"Другая программа удалила этот фильм."_s + nothing;
}

// Another program deleted the chosen row after it was chosen: nothing names
// it, the write is refused with the reason, and the file is as it was.
void TestService::referenceToAGoneRowIsRefused()
{
    QFETCH(int, routine);
    QFETCH(QString, gone);
    QFETCH(QString, reason);
    m_fixture->exec(gone);
    const QString tables[] = {u"ListAct"_s, u"ListCat"_s, u"Dvij"_s};
    const QString count = u"SELECT (SELECT count(*) FROM ListAct) || '/' || (SELECT count(*) FROM ListCat) || '/' || "
                          u"(SELECT count(*) FROM Dvij) || '/' || (SELECT toBox FROM Film WHERE IndFilm = 2)"_s;
    const QVariant before = m_fixture->scalar(count);
    // The box routine reports the refusal itself in a message box and returns false. The three
    // inserts throw, and Report::Reason turns the exception into the text compared.
    if (routine == 3) {
        MessageBoxAnswer answered(QMessageBox::Ok);
        QVERIFY(!WriteBoxOfFilm(2, 2LL, u"B2"_s));
        // QTRY_VERIFY runs the event loop while it waits, so the message may also appear after the
        // call has returned.
        QTRY_VERIFY(answered.answered);
        QCOMPARE(answered.text, refusal(u"Ошибка записи в таблицу Film"_s, reason));
    } else {
        const auto insert = routine == 0 ? InsertListAct : routine == 1 ? InsertListCat : InsertDvij;
        const QString names[] = {u"Одри Тоту"_s, u"Драма"_s, u"Петрова Анна"_s};
        try {
            // The keys match the rows deleted by the data: person 2, actor 3 and category 3.
            insert(2, routine == 2 ? 2 : 3, names[routine]);
            QFAIL(qPrintable(u"written to "_s + tables[routine]));
        } catch (const DatabaseError &refused) {
            QCOMPARE(Report::Reason(refused), reason);
        }
    }
    QCOMPARE(m_fixture->scalar(count), before);
}

void TestService::deleteWhereRemovesByKey()
{
    // Removes the links to actor 3 and nothing else: two links are left, and the three actors all
    // remain.
    DeleteWhere(u"ListAct"_s, u"toAct"_s, 3);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM ListAct"_s), QVariant(2LL));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Actor"_s), QVariant(3LL));
    // A statement that the engine rejects comes out as an exception, not as a message box.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, DeleteWhere(u"NoSuchTable"_s, u"Id"_s, 1));
    DeleteWhere(u"Film"_s, u"IndFilm"_s, 1); // the query is usable after a failure
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(4LL));
}

void TestService::refusedWriteIsReported_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("key");
    QTest::newRow("new film") << u"Film"_s << 0;
    QTest::newRow("changed film") << u"Film"_s << 1;
    QTest::newRow("new box") << u"Box"_s << 0;
    QTest::newRow("changed box") << u"Box"_s << 1;
}

// Covers a new row (key 0) and a changed one (key 1) in both tables. The write must return false,
// leave the key in the record alone and show one critical message with one button.
void TestService::refusedWriteIsReported()
{
    QFETCH(QString, table);
    QFETCH(int, key);
    // With a trigger for both events, the write is aborted whether it inserts or updates.
    // RAISE(ABORT) undoes the statement that set it off.
    for (const char *event : {"INSERT", "UPDATE"})
        m_fixture->exec(u"CREATE TRIGGER refuse_"_s + QString::fromLatin1(event) + u" BEFORE "_s
                        + QString::fromLatin1(event) + u" ON "_s + table
                        + u" BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"_s);
    // group_concat skips NULL values, but quote turns them into the word NULL, so a change between
    // NULL and empty text is seen as well.
    const QString before = m_fixture->scalar(u"SELECT group_concat(quote(Prim)) FROM "_s + table).toString();

    MessageBoxAnswer answer(QMessageBox::Ok);
    // Both start at values that fail the checks below, so the results must come from the write
    // itself.
    bool written = true;
    int keyAfter = -1;
    if (table == u"Film"_s) {
        TFilmRec rec;
        rec.IndFilm = key;
        // With key 0 no row is found and the record stays blank; with key 1 it is filled, so that
        // the assignments below count as edits.
        ReadFilm(rec);
        rec.NameR = u"Новое"_s;
        rec.Prim = u"новое"_s;
        written = WriteFilm(rec);
        keyAfter = rec.IndFilm;
    } else {
        TBoxRec rec;
        rec.IndBox = key;
        ReadBox(rec);
        rec.Nomer = u"Новая"_s;
        rec.Prim = u"новое"_s;
        written = WriteBox(rec);
        keyAfter = rec.IndBox;
    }
    QVERIFY(!written);
    // A refused new row leaves the key at 0, so the record still stands for a row that has not
    // been written.
    QCOMPARE(keyAfter, key);
    QVERIFY(answer.answered);
    // What the user typed is shown as not saved, as after a conflict.
    const QString typed = table == u"Film"_s ? u"«Новое», «новое»"_s : u"«Новая», «новое»"_s;
    QCOMPARE(answer.text, refusal(u"Ошибка записи в таблицу "_s + table, RuleReason + u"\n\nНе сохранено: "_s + typed));
    QCOMPARE(answer.caption, u"Список фильмов"_s);
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QCOMPARE(answer.buttons.size(), 1);
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(quote(Prim)) FROM "_s + table).toString(), before);

    // The shared query is left fit for the next use.
    TFilmRec next;
    next.IndFilm = 3;
    QVERIFY(ReadFilm(next));
    QCOMPARE(next.NameR.str(), u"Брат"_s);
}

void TestService::fullDiskIsReportedAndLeavesNothingHalfWritten()
{
    // SQLite does not set this limit below the file's present size, so 1 means that no page can be
    // added. Free space in existing pages may still take some films before the first refusal.
    DA->ADOCn.exec(u"PRAGMA max_page_count = 1"_s); // the file may not grow: a full disk
    MessageBoxAnswer answer(QMessageBox::Ok);
    int written = 0;
    TFilmRec rec;
    // The upper bound ends the loop if the limit has no effect. The break comes before the
    // increment, so written counts just the films that were saved.
    for (; written < 2000; ++written) {
        // A fresh record has key 0 again, so the next write inserts a film instead of changing the
        // last one.
        rec = TFilmRec();
        rec.NameR = u"Фильм "_s + QString::number(written);
        rec.Prim = QString(100, u'ж');
        if (!WriteFilm(rec))
            break;
    }
    QVERIFY2(written < 2000, "the disk never filled");
    QVERIFY(answer.answered);
    QCOMPARE(answer.text,
             refusal(u"Ошибка записи в таблицу Film"_s, u"На диске не осталось места.\n\nНе сохранено: «"_s
                                                            + rec.NameR.str() + u"», «"_s + rec.Prim.str() + u'»'));
    QCOMPARE(rec.IndFilm, 0); // the refused film got no key
    // The five seeded films and those written before the refusal: the failed insert left no row
    // behind.
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s), QVariant(qlonglong(5 + written)));
    QCOMPARE(m_fixture->scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    TFilmRec back; // and the shared query goes on working
    back.IndFilm = 1;
    QVERIFY(ReadFilm(back));
    QCOMPARE(back.NameR.str(), u"Матрица"_s);
}

// The message boxes are widgets, so these tests need the full QApplication that QTEST_MAIN creates
// here.
QTEST_MAIN(TestService)
#include "tst_service.moc"
