// The program's data module on a catalogue kept by a PostgreSQL server of the
// test's own: every list reads as it reads from the same catalogue in a file
// (orders, filters with their wildcards and quotes, "ё" as "е"), the
// program's commands write what they write to the file, an edit another
// program overtook is refused, a lost connection is told and made again at
// the next command, and the window opens on the server.
#include "app/Program.h"
#include "data/DataAccess.h"
#include "data/FilmQueries.h"
#include "data/ServerCatalogue.h"
#include "data/Service.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/DateTime.h"
#include "platform/pg/PgConnection.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DelayProxy.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/PgCluster.h"
#include "tests/support/ProgressWatch.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Text-rule cases beside the seed: letters in both cases, "ё", wildcards and
// quotes that are only text, NULL and empty titles.
const char ExtraSql[] = "INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir, STime) VALUES "
                        "(20, 'ёлка', 'Fir', '50% скидка', 1, 0, 0.25),"
                        "(21, 'Ель', 'fir', 'под_чёркивание', 2, 0, NULL),"
                        "(22, 'ЕЛЬ большая', NULL, 'кавычка '' тут', 0, 0, 0.5),"
                        "(23, NULL, 'Zeta', NULL, 1, 0, 0.125),"
                        "(24, '', 'alpha', '', NULL, 0, 1.0),"
                        "(25, 'Ёжик в тумане', 'Hedgehog', 'мультфильм', 2, 0, 0.0625),"
                        "(26, 'Путь C:\\фильмы', 'Back\\slash', 'обратная \\ черта', 1, 0, 0.75);"
                        "INSERT INTO ListAct (toFilm, toAct) VALUES (20, 1), (21, 1), (25, 2);"
                        "INSERT INTO ListCat (toFilm, toCat) VALUES (20, 1), (25, 1);";

// Every row of a dataset, each field's value with its type, in its order.
QStringList rowsOf(Query &query)
{
    QStringList rows;
    if (!query.Active())
        return {u"closed"_s};
    for (int row = 0; row < query.RecordCount(); ++row) {
        QString line;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const QVariant value = query.valueAt(row, query.Fields(i));
            line += value.isNull() ? u"NULL|"_s : value.toString() + u'|';
        }
        rows.append(line);
    }
    return rows;
}

// What the data module shows of the whole catalogue: every list of the
// window, the lists that follow a film for every film, the box lists for every
// box, the film list in each of its orders, and the filter's cases.
QStringList everything()
{
    QStringList seen;
    const auto take = [&seen](const QString &name, Query &query) {
        seen.append(u"## "_s + name);
        seen += rowsOf(query);
    };
    for (Query *query : {&DA->Film, &DA->Boxis, &DA->Actor, &DA->Category, &DA->Lica, &DA->View, &DA->Box})
        if (!query->Active())
            query->Open();
    for (Query *query : {&DA->Film, &DA->Boxis, &DA->Actor, &DA->Category, &DA->Lica, &DA->View})
        take(query->name(), *query);
    for (int row = 1; row <= DA->Film.RecordCount(); ++row) {
        DA->Film.setRecNo(row);
        for (Query *detail : {&DA->ListAct, &DA->ListCat, &DA->Dvij}) {
            if (!detail->Active())
                detail->Open();
            take(detail->name() + u" of film "_s + DA->Film.FieldByName(u"IndFilm"_s).AsString(), *detail);
        }
    }
    DA->Films.Open();
    for (int row = 1; row <= DA->Boxis.RecordCount(); ++row) {
        DA->Boxis.setRecNo(row);
        take(u"Films of box "_s + DA->Boxis.FieldByName(u"IndBox"_s).AsString(), DA->Films);
    }
    for (const QString &field : {u"IndFilm"_s, u"NameR"_s, u"NameE"_s, u"STime"_s, u"Prim"_s, u"LookBox"_s}) {
        DA->Film.Close();
        DA->Film.SQL[TDA::FilmOrderLine] = FilmOrderText(field);
        DA->Film.Open();
        take(u"Film by "_s + field, DA->Film);
    }
    struct Case {
        const char *name;
        FilmCriteria criteria;
    };
    const Case cases[] = {
        {"title е finds ё", {u"е"_s, {}, {}, 0, 0}},
        {"title Ё in capitals", {u"ЁЖИК"_s, {}, {}, 0, 0}},
        {"percent is a wildcard", {u"%"_s, {}, {}, 0, 0}},
        {"underscore is a wildcard", {{}, {}, u"под_ч"_s, 0, 0}},
        {"a quote is text", {{}, {}, u"'"_s, 0, 0}},
        {"a backslash is text", {u"\\Ф"_s, {}, {}, 0, 0}},
        {"English title in another case", {{}, u"FIR"_s, {}, 0, 0}},
        {"actor", {{}, {}, {}, 1, 0}},
        {"category", {{}, {}, {}, 0, 1}},
        {"actor and category and title", {u"ёл"_s, {}, {}, 1, 1}},
        {"nothing matches", {u"нет такого"_s, {}, {}, 0, 0}},
    };
    for (const Case &c : cases) {
        DA->Find.Close();
        SetFindLines(c.criteria);
        DA->Find.Open();
        take(u"Find: "_s + QString::fromUtf8(c.name), DA->Find);
    }
    return seen;
}

// What the program's commands write, run the same way on any catalogue.
void writeAsTheProgramDoes()
{
    TFilmRec film;
    film.NameR = u"Новый фильм"_s;
    film.NameE = u"New film"_s;
    film.Prim = u"с «кавычками» и 'апострофом'"_s;
    film.toBox = 2;
    film.STime = 0.0833;
    QVERIFY(WriteFilm(film));
    TFilmRec edited;
    edited.IndFilm = 20;
    QVERIFY(ReadFilm(edited));
    edited.NameR = u"Ёлка новогодняя"_s;
    QVERIFY(WriteFilm(edited));
    TBoxRec box;
    box.Nomer = u"Б-7"_s;
    QVERIFY(WriteBox(box));
    WriteBoxOfFilm(film.IndFilm, box.IndBox);
    InsertListAct(film.IndFilm, 2);
    InsertListCat(film.IndFilm, 1);
    InsertDvij(film.IndFilm, 1);
    DeleteWhere(u"ListAct"_s, u"toFilm"_s, 21);
    DeleteBox(1);
}

// What a command told the user, in place of a message box; empty when nothing.
QString toldBy(const std::function<void()> &command)
{
    QString told;
    const Report::Presenter before = Report::SetPresenter(
        [&told](const QString &text, const std::exception &error) { told = text + u'\n' + Report::Reason(error); });
    command();
    Report::SetPresenter(before);
    return told;
}

// Film 20 edited as its editor edits it, meanwhile run between the editor's
// read and its write; what the user was told, empty when it was written.
QString editOfFilm20(const std::function<void()> &meanwhile)
{
    return toldBy([&meanwhile] {
        TFilmRec rec;
        rec.IndFilm = 20;
        if (ReadFilm(rec)) {
            meanwhile();
            rec.NameR = u"Моя правка"_s;
            WriteFilm(rec);
        }
    });
}

QString titleOfFilm20()
{
    TFilmRec film;
    film.IndFilm = 20;
    return ReadFilm(film) ? film.NameR.str() : u"(not read)"_s;
}

} // namespace

class TestServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void listsReadAsFromTheFile();
    void commandsWriteAsToTheFile_data();
    void commandsWriteAsToTheFile();
    void anOvertakenEditIsRefused();
    void anEditFillingAnEmptyColumnIsStoredAsTyped();
    void aLostConnectionIsToldAndMadeAgain();
    void aLostConnectionLosesNothingOnTheScreen();
    void aTableWithoutItsKeyIsToldSo();
    void aColumnOfAnotherTypeIsRefused();
    void theFilmListIsReadOnBesideTheWindow();
    void aLongReadIsCancelled();
    void aUserWhoMayOnlyReadIsToldWhy();
    void aUserWithoutRightsOnTheSchemaIsToldWhy();
    void aFullDiskOnTheServerIsToldAndChangesNothing();
    void anotherDatabaseIsRefused();
    void theWindowOpensOnTheServer();
    void theServerIsAskedFewTimes();
    void anotherProgramsChangeIsReadByItsRows();
    void aServerThatSaysNothingAtTheStartIsGivenUp();
    void dueDatesComeToAnEarlierCatalogue();
    void aServerThatStopsAnsweringIsGivenUp_data();
    void aServerThatStopsAnsweringIsGivenUp();

private:
    // A new server database holding the fixture's seeded catalogue.
    QString copiedCatalogue(CatalogueFixture &fixture);

    std::unique_ptr<PgCluster> m_server;
    int m_databases = 0;
};

void TestServer::initTestCase()
{
    Application.Initialize();
    m_server = std::make_unique<PgCluster>();
    if (!m_server->installed())
        QSKIP(qPrintable(m_server->failure()));
    QVERIFY2(m_server->failure().isEmpty(), qPrintable(m_server->failure()));
}

void TestServer::cleanup()
{
    delete DA;
    DA = nullptr;
}

QString TestServer::copiedCatalogue(CatalogueFixture &fixture)
{
    fixture.seed();
    fixture.exec(QString::fromUtf8(ExtraSql));
    const QString url = m_server->newDatabase(u"catalogue"_s + QString::number(++m_databases));
    if (url.isEmpty())
        return {};
    ServerCatalogue::CopyTo(fixture.path(), url, [](qint64, qint64) {});
    return url;
}

void TestServer::listsReadAsFromTheFile()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DA = new TDA(fixture.path());
    const QStringList fromFile = everything();
    delete DA;
    DA = new TDA(url);
    const QStringList fromServer = everything();
    QCOMPARE(fromServer, fromFile);
    // The cases find what they are about.
    const auto found = [&fromFile](const QString &search) {
        return fromFile.value(int(fromFile.indexOf(u"## Find: "_s + search)) + 1).section(u'|', 0, 0);
    };
    QCOMPARE(found(u"a backslash is text"_s), u"26"_s);
    QCOMPARE(found(u"a quote is text"_s), u"4"_s);
    QCOMPARE(found(u"nothing matches"_s), QString());
}

void TestServer::commandsWriteAsToTheFile_data()
{
    // A day apart from the server's (UTC) at every hour in one of the two.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("the computer 14 hours ahead of the server") << QByteArray("Pacific/Kiritimati");
    QTest::newRow("the computer 12 hours behind the server") << QByteArray("Etc/GMT+12");
}

void TestServer::commandsWriteAsToTheFile()
{
    QFETCH(QByteArray, zone);
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    const auto restoreZone = qScopeGuard([&] {
        zoneBefore.isNull() ? qunsetenv("TZ") : qputenv("TZ", zoneBefore);
        tzset();
    });
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DA = new TDA(fixture.path());
    writeAsTheProgramDoes();
    const QStringList fromFile = everything();
    delete DA;
    DA = new TDA(url);
    writeAsTheProgramDoes();
    const QStringList fromServer = everything();
    QCOMPARE(fromServer, fromFile);
    // A lending's day is the computer's own today, as in the file.
    const QString today = QString::number(OleDate::today(), 'g', 17);
    QVERIFY2(fromServer.filter(u"Dvij of film "_s).isEmpty() || fromServer.join(u'\n').contains(u'|' + today + u'|'),
             qPrintable(today));
}

void TestServer::anOvertakenEditIsRefused()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DA = new TDA(url);
    const QString told = editOfFilm20([&url] {
        QProcess other;
        other.start(QStringLiteral(WRITER), {url, u"set"_s, u"Film"_s, u"20"_s, u"NameR"_s, u"Другая программа"_s});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
    });
    QVERIFY2(told.contains(u"изменена другой программой"_s), qPrintable(told));
    QCOMPARE(titleOfFilm20(), u"Другая программа"_s);
}

// The check that nobody changed the row meanwhile holds for an empty column
// (NULL) too; and the text reaches the server as UTF-8 whatever libpq's
// environment asks, so another program reads it as typed.
void TestServer::anEditFillingAnEmptyColumnIsStoredAsTyped()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    qputenv("PGCLIENTENCODING", "LATIN1");
    const auto unset = qScopeGuard([] { qunsetenv("PGCLIENTENCODING"); });
    DA = new TDA(url);
    const QString told = toldBy([] {
        TFilmRec film;
        film.IndFilm = 5; // no note
        if (ReadFilm(film)) {
            film.Prim = u"Ёлка, «Зеркало»"_s;
            WriteFilm(film);
        }
    });
    QCOMPARE(told, QString());
    qunsetenv("PGCLIENTENCODING");
    const PgConnection other(PQconnectdb(url.toUtf8().constData()));
    QCOMPARE(PQstatus(other.get()), CONNECTION_OK);
    QCOMPARE(PQsetClientEncoding(other.get(), "UTF8"), 0);
    PGresult *read = PQexec(other.get(), "SELECT prim FROM film WHERE indfilm = 5");
    const QString stored = PQresultStatus(read) == PGRES_TUPLES_OK && PQntuples(read) == 1
                               ? QString::fromUtf8(PQgetvalue(read, 0, 0))
                               : QString::fromUtf8(PQerrorMessage(other.get()));
    PQclear(read);
    QCOMPARE(stored, u"Ёлка, «Зеркало»"_s);
}

void TestServer::aLostConnectionIsToldAndMadeAgain()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DA = new TDA(url);
    DA->Boxis.Open();
    const QStringList boxes = rowsOf(DA->Boxis);
    const auto reasonOf = [](const std::function<void()> &command) {
        try {
            command();
        } catch (const DatabaseError &error) {
            return error.reason();
        }
        return QString();
    };

    // Restarted: the next command is told, the one after it works again.
    QVERIFY2(m_server->stop() && m_server->resume(), qPrintable(m_server->failure()));
    QVERIFY(reasonOf([] { DA->Boxis.Refresh(); }).contains(u"соединение с сервером потеряно"_s));
    QCOMPARE(rowsOf(DA->Boxis), boxes);
    QCOMPARE(reasonOf([] { DA->Boxis.Refresh(); }), QString());
    QCOMPARE(rowsOf(DA->Boxis), boxes);

    // Gone for a while: a write in a transaction changes nothing, every
    // command is told why until the server is back.
    QVERIFY2(m_server->stop(), qPrintable(m_server->failure()));
    QVERIFY(reasonOf([] { DeleteBox(1); }).contains(u"соединение с сервером потеряно"_s));
    QVERIFY(reasonOf([] { DA->Boxis.Refresh(); }).contains(u"сервер недоступен"_s));
    QVERIFY2(m_server->resume(), qPrintable(m_server->failure()));
    QCOMPARE(reasonOf([] { DA->Boxis.Refresh(); }), QString());
    QCOMPARE(rowsOf(DA->Boxis), boxes);
}

// The server goes while the user works: the command that meets it is
// refused with the reason and what was typed, the lists keep what they
// showed, and once the server is back the next command connects again.
void TestServer::aLostConnectionLosesNothingOnTheScreen()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    CatalogueWatch::EveryMs = 3600 * 1000;
    const auto watchAgain = qScopeGuard([] { CatalogueWatch::EveryMs = 1000; });
    ProgramWindow program(url);
    TFReg &window = program.window();
    const QStringList films = Gui::shown(window.GridFilm, 2);
    QVERIFY(!films.isEmpty());
    const auto editTitle = [&](const QString &title, bool serverGoes) {
        const auto came = Gui::onNextDialog([&](QDialog *dialog) {
            auto *editor = qobject_cast<TFormEFilm *>(dialog);
            QVERIFY(editor);
            if (serverGoes)
                QVERIFY2(m_server->stop(), qPrintable(m_server->failure()));
            editor->EditNR->setFocus();
            editor->EditNR->selectAll();
            Gui::typeText(editor->EditNR, title);
            Gui::click(editor->OkBitBtn);
        });
        Gui::chooseFromMenu(window.GridFilm, 0, u"Измененить"_s);
        QVERIFY(*came);
    };

    // Gone while the editor is open: the title typed is shown as not saved.
    {
        // The refused write, then the list's reading again after it.
        MessageBoxAnswer told({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
        editTitle(u"Потерянный"_s, true);
        QTRY_VERIFY(told.answered);
        QVERIFY2(told.text.contains(u"Не сохранено: «Потерянный»"_s), qPrintable(told.texts.join(u'|')));
        QVERIFY2(told.text.contains(u"соединение с сервером потеряно"_s) || told.text.contains(u"сервер недоступен"_s),
                 qPrintable(told.text));
        QCOMPARE(Gui::shown(window.GridFilm, 2), films);
        // A sort meanwhile is refused too, the list as it was.
        QTRY_COMPARE(told.texts.size(), 2);
        Gui::clickTitle(window.GridFilm, 3);
        QTRY_COMPARE(told.texts.size(), 3);
        QCOMPARE(Gui::shown(window.GridFilm, 2), films);
    }
    // Back: the next command connects again and is written.
    QVERIFY2(m_server->resume(), qPrintable(m_server->failure()));
    MessageBoxAnswer none(QMessageBox::Ok);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.GridFilm, Qt::Key_F5);
    editTitle(u"Найденный"_s, false);
    QVERIFY2(!none.answered, qPrintable(none.text));
    QVERIFY(Gui::shown(window.GridFilm, 2).contains(u"Найденный"_s));
    QCOMPARE(Gui::shown(window.GridFilm, 2).size(), films.size());
}

// A film table that lost its primary key on the server: an edit is refused
// with the reason in words, never the name of one of the program's datasets.
void TestServer::aTableWithoutItsKeyIsToldSo()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    Pg::Connection(url).exec(u"DO $$ DECLARE k text; BEGIN SELECT conname INTO k FROM pg_constraint "
                             u"WHERE conrelid = 'film'::regclass AND contype = 'p'; "
                             u"EXECUTE format('ALTER TABLE film DROP CONSTRAINT %I', k); END $$"_s);
    DA = new TDA(url);
    TFilmRec film;
    film.IndFilm = 1;
    QVERIFY(ReadFilm(film));
    film.NameR = u"Без ключа"_s;
    MessageBoxAnswer told(QMessageBox::Ok);
    QVERIFY(!WriteFilm(film));
    QVERIFY(told.answered);
    QVERIFY2(told.text.contains(u"нет первичного ключа"_s), qPrintable(told.text));
    QVERIFY2(!told.text.contains(u"ServQuery"_s), qPrintable(told.text));
    QVERIFY2(told.text.contains(u"Не сохранено: «Без ключа»"_s), qPrintable(told.text));
    QVERIFY(logged().contains(u"ServQuery"_s)); // for a report, with the statement
}

// A title column turned into numbers on the server would store every typed
// title as 0: the catalogue is refused at the start, naming the column.
void TestServer::aColumnOfAnotherTypeIsRefused()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    const Pg::Connection db(url);
    db.exec(u"DO $$ DECLARE i text; BEGIN FOR i IN SELECT indexname FROM pg_indexes WHERE tablename = 'film' "
            u"AND indexdef LIKE '%namer%' LOOP EXECUTE format('DROP INDEX %I', i); END LOOP; "
            u"FOR i IN SELECT conname FROM pg_constraint WHERE conrelid = 'film'::regclass AND contype = 'c' LOOP "
            u"EXECUTE format('ALTER TABLE film DROP CONSTRAINT %I', i); END LOOP; END $$"_s);
    db.exec(u"ALTER TABLE film ALTER COLUMN namer TYPE integer USING 0"_s);
    QString reason;
    try {
        TDA module(url);
    } catch (const DatabaseError &refused) {
        reason = refused.reason();
    }
    QVERIFY2(reason.contains(u"не является каталогом фильмов: столбец NameR таблицы Film хранит не текст."_s),
             qPrintable(reason));
}

void TestServer::theFilmListIsReadOnBesideTheWindow()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    {
        // Enough films for the rest to be still on its way when a read stops it.
        const Pg::Connection db(url);
        db.exec(u"INSERT INTO Film (NameR, NameE, toBox, toDir) "
                u"SELECT 'Фильм ' || n, 'Film ' || n, n % 3, 0 FROM generate_series(1, 20000) n"_s);
    }
    DA = new TDA(url);
    Query &films = DA->Film;
    films.Open();
    const QStringList whole = rowsOf(films);
    films.Close();

    films.OpenReadingOn(5);
    QCOMPARE(films.RowsHeld(), 5);
    QVERIFY(films.Reading());
    QCOMPARE(rowsOf(films), whole); // what needs the whole list waits for it
    QVERIFY(!films.Reading());

    // Closed while the rest is read: the server stops, the connection goes on.
    films.Close();
    films.OpenReadingOn(5);
    films.Close();
    films.Open();
    QCOMPARE(rowsOf(films), whole);

    // The rows arrive through the event loop as well.
    films.Close();
    films.OpenReadingOn(5);
    QTRY_VERIFY(!films.Reading());
    QCOMPARE(films.RowsHeld(), int(whole.size()));
}

void TestServer::aLongReadIsCancelled()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DA = new TDA(url);
    Query &slow = DA->ListQuery;
    slow.SQL.Clear();
    slow.SQL.Add(u"SELECT IndBox FROM Box"_s);
    slow.Open();
    const QStringList before = rowsOf(slow);
    int asked = 0;
    // The server works on for a minute unless the read is stopped.
    QVERIFY(!slow.ReadAgain([&] { slow.SQL[0] = u"SELECT IndBox FROM Box WHERE pg_sleep(60) IS NOT NULL"_s; },
                            [&asked](int) { return ++asked < 3; }));
    QCOMPARE(asked, 3);
    QCOMPARE(rowsOf(slow), before);
    QCOMPARE(slow.SQL.Text(), u"SELECT IndBox FROM Box"_s);
    // The connection goes on serving the next read.
    slow.Refresh();
    QCOMPARE(rowsOf(slow), before);
}

void TestServer::aUserWhoMayOnlyReadIsToldWhy()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    {
        const Pg::Connection admin(url);
        admin.exec(u"CREATE ROLE reader LOGIN"_s);
        admin.exec(u"GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader"_s);
    }
    DA = new TDA(QString(url).replace(u"postgresql://filmcat@"_s, u"postgresql://reader@"_s));
    const QString told = editOfFilm20([] {});
    QVERIFY2(told.contains(u"нет прав на это действие"_s), qPrintable(told));
    QCOMPARE(titleOfFilm20(), u"ёлка"_s);
}

// The catalogue's schema closed to a user: the reason is the rights, named,
// not a catalogue said to lack its tables.
void TestServer::aUserWithoutRightsOnTheSchemaIsToldWhy()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    {
        const Pg::Connection admin(url);
        admin.exec(u"CREATE ROLE stranger LOGIN"_s);
        admin.exec(u"REVOKE ALL ON SCHEMA public FROM PUBLIC"_s);
    }
    const QString stranger = QString(url).replace(u"postgresql://filmcat@"_s, u"postgresql://stranger@"_s);
    QString told;
    try {
        TDA data(stranger);
    } catch (const DatabaseError &error) {
        told = Report::Reason(error);
    }
    QVERIFY2(told.contains(u"Нет прав на схему «public»"_s), qPrintable(told));
    QVERIFY2(!told.contains(u"нет таблицы"_s), qPrintable(told));
    // Nothing was made for the stranger elsewhere.
    QCOMPARE(Pg::Connection(url).exec(u"SELECT count(*) FROM pg_tables WHERE tablename = 'film'"_s).integer(0, 0), 1);
}

// A catalogue an earlier version put on the server gains the due dates when
// the program opens it, where the user may change its tables; a user who may
// not works with it as it is. The copies carry what each side has: NULL from
// a side without the column.
void TestServer::dueDatesComeToAnEarlierCatalogue()
{
    CatalogueFixture fixture;
    fixture.createFirstVersion();
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    const Pg::Connection admin(url);
    const auto single = [&admin](const QString &sql) { return admin.exec(sql).integer(0, 0); };
    QCOMPARE(single(u"SELECT count(*) FROM dvij WHERE srok IS NULL"_s), 4);
    // As an earlier version made it.
    admin.exec(u"ALTER TABLE dvij DROP COLUMN srok"_s);
    admin.exec(u"CREATE ROLE lender LOGIN"_s);
    admin.exec(u"GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO lender"_s);
    DA = new TDA(QString(url).replace(u"postgresql://filmcat@"_s, u"postgresql://lender@"_s));
    QVERIFY(!DA->DueDates());
    DA->View.Open();
    QCOMPARE(DA->View.RecordCount(), 3);
    QVERIFY(!DA->View.FindField(u"Srok"_s));
    delete DA;
    DA = nullptr;
    const QTemporaryDir folder;
    const QString before = folder.filePath(u"before.mdb"_s);
    ServerCatalogue::CopyFrom(url, before, [](qint64, qint64) {});
    QCOMPARE(valueIn(before, u"PRAGMA user_version"_s).toInt(), 2);
    QCOMPARE(valueIn(before, u"SELECT count(*) FROM Dvij WHERE Srok IS NULL"_s).toInt(), 4);

    // Its owner opens it: the column comes, and a day written reads back.
    DA = new TDA(url);
    QVERIFY(DA->DueDates());
    DA->View.Open();
    QVERIFY(DA->View.Locate(u"IndDvij"_s, 1));
    DA->View.Edit();
    DA->View.FieldByName(u"Srok"_s).setAsDateTime(46020);
    DA->View.Post();
    QCOMPARE(admin.exec(u"SELECT srok FROM dvij WHERE inddvij = 1"_s).value(0, 0), QByteArray("46020"));
    const QString after = folder.filePath(u"after.mdb"_s);
    ServerCatalogue::CopyFrom(url, after, [](qint64, qint64) {});
    QCOMPARE(valueIn(after, u"SELECT Srok FROM Dvij WHERE IndDvij = 1"_s).toDouble(), 46020.0);
}

void TestServer::aFullDiskOnTheServerIsToldAndChangesNothing()
{
    // The film table on a small disk of its own: a server started once it is
    // mounted sees it.
    const QTemporaryDir place;
    const QString disk = place.path() + u"/disk"_s;
    QVERIFY(QDir().mkpath(disk));
    // The server's account passes through to it.
    QVERIFY(QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                                    | QFile::ExeOther));
    if (!mountSmallDisk(disk, "1m"))
        QSKIP("this user may not mount a small disk");
    const auto unmount = qScopeGuard([&disk] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    PgCluster server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    QVERIFY(server.handOver(disk));
    CatalogueFixture fixture;
    fixture.seed();
    fixture.exec(QString::fromUtf8(ExtraSql));
    ServerCatalogue::CopyTo(fixture.path(), server.url(), [](qint64, qint64) {});
    {
        const Pg::Connection admin(server.url());
        admin.exec(u"CREATE TABLESPACE small LOCATION '"_s + disk + u'\'');
        admin.exec(u"ALTER TABLE Film SET TABLESPACE small"_s);
        // Filled to its last page: a hundred long films at a time, then one
        // by one, then films without a text until not even one of them fits.
        const QString longFilms = u"INSERT INTO Film (NameR, NameE, Prim) SELECT repeat('я', 60), repeat('z', 60), "
                                  u"repeat('п', 100) FROM generate_series(1, $1)"_s;
        const QString bareFilm = u"INSERT INTO Film (toBox) SELECT 0 FROM generate_series(1, $1)"_s;
        for (const auto &[sql, rows] : {std::pair{longFilms, 100}, std::pair{longFilms, 1}, std::pair{bareFilm, 1}})
            try {
                for (;;)
                    admin.exec(sql, {rows});
            } catch (const DatabaseError &full) {
                QVERIFY2(full.reason().contains(u"на диске сервера не осталось места"_s), qPrintable(full.reason()));
            }
    }
    DA = new TDA(server.url());
    DA->Film.Open();
    const QStringList films = rowsOf(DA->Film);

    const QString edited = editOfFilm20([] {});
    QVERIFY2(edited.contains(u"на диске сервера не осталось места"_s), qPrintable(edited));
    const QString added = toldBy([] {
        TFilmRec film;
        film.NameR = QString(60, u'ф');
        film.NameE = QString(60, u'f');
        film.Prim = QString(100, u'п');
        QVERIFY(!WriteFilm(film));
    });
    QVERIFY2(added.contains(u"на диске сервера не осталось места"_s), qPrintable(added));
    DA->Film.Refresh();
    QCOMPARE(rowsOf(DA->Film), films);
    delete DA;
    DA = nullptr;
}

void TestServer::anotherDatabaseIsRefused()
{
    const auto refusal = [](const QString &url) {
        try {
            TDA opened(url);
        } catch (const DatabaseError &error) {
            return error.reason();
        }
        return QString();
    };
    const auto tablesIn = [](const QString &url) {
        return Pg::Connection(url)
            .exec(u"SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"_s)
            .value(0, 0);
    };
    // A table of the catalogue's name that is another's: nothing is made beside it.
    const QString other = m_server->newDatabase(u"other"_s);
    QVERIFY2(!other.isEmpty(), qPrintable(m_server->failure()));
    Pg::Connection(other).exec(u"CREATE TABLE film (indfilm bigint, namer text)"_s);
    QCOMPARE(refusal(other), u"База данных «other» на сервере «"_s + m_server->folder()
                                 + u"» не является каталогом фильмов: в таблице Film нет столбца NameE."_s);
    QCOMPARE(tablesIn(other), QByteArray("film"));

    // A catalogue that lost a table is not made whole again.
    CatalogueFixture fixture;
    const QString damaged = copiedCatalogue(fixture);
    QVERIFY2(!damaged.isEmpty(), qPrintable(m_server->failure()));
    Pg::Connection(damaged).exec(u"DROP TABLE dvij"_s);
    const QByteArray left = tablesIn(damaged);
    QVERIFY2(refusal(damaged).endsWith(u"не является каталогом фильмов: в ней нет таблицы Dvij."_s),
             qPrintable(refusal(damaged)));
    QCOMPARE(tablesIn(damaged), left);

    // A password is never taken from the address.
    try {
        TDA refused(u"postgresql://filmcat:secret@/other?host=/nowhere"_s);
        QFAIL("an address with a password was taken");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.reason().contains(u"~/.pgpass"_s) && !error.reason().contains(u"secret"_s),
                 qPrintable(error.reason()));
    }
}

void TestServer::theWindowOpensOnTheServer()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    const QString empty = m_server->newDatabase(u"empty"_s);
    QVERIFY2(!empty.isEmpty(), qPrintable(m_server->failure()));
    QStringList byEnglishTitle;
    {
        TDA onFile(fixture.path());
        onFile.Film.SQL[TDA::FilmOrderLine] = FilmOrderText(u"NameE"_s);
        onFile.Film.Open();
        byEnglishTitle = columnValues(onFile.Film, u"NameE"_s);
    }
    {
        ProgramWindow program(url);
        QVERIFY(program.window().isVisible());
        QCOMPARE(DA->Film.RecordCount(), int(fixture.scalar(u"SELECT count(*) FROM Film"_s).toLongLong()));
        // A click on the "Name" title sorts on the server as the file sorts.
        Gui::clickTitle(program.window().GridFilm, 3);
        QCOMPARE(columnValues(DA->Film, u"NameE"_s), byEnglishTitle);
    }
    // The settings name the server; an empty database there gets an empty
    // catalogue, which the window shows.
    QSettings settings(u"filmcat"_s, u"filmcat"_s);
    const auto forget = qScopeGuard([&settings] { settings.remove(u"Catalogue"_s); });
    {
        // Not an address: not taken, and the user is told, without the text
        // that may hold a password.
        settings.setValue(u"Catalogue/server"_s, u"films password=secret"_s);
        settings.sync();
        const MessageBoxAnswer told(QMessageBox::Ok);
        QCOMPARE(SavedCatalogue(u"films.mdb"_s), u"films.mdb"_s);
        QVERIFY(told.answered);
        QVERIFY2(
            told.text.startsWith(u"Адрес сервера в строке server= файла настроек "_s + Files::Shown(settings.fileName())
                                 + u" записан неверно и не взят; открыт каталог "_s + Files::Shown(u"films.mdb"_s)),
            qPrintable(told.text));
        QVERIFY2(told.text.contains(u"После «films» нужен знак «=»."_s), qPrintable(told.text));
        QVERIFY2(!told.text.contains(u"secret"_s) && !logged().contains(u"secret"_s), qPrintable(told.text));
    }
    settings.setValue(u"Catalogue/server"_s, empty);
    settings.sync();
    QCOMPARE(SavedCatalogue(u"films.mdb"_s), empty);
    {
        ProgramWindow program(SavedCatalogue(u"films.mdb"_s), WindowLayout::Remembered);
        QCOMPARE(DA->Film.RecordCount(), 0);
        QVERIFY(DA->Boxis.Active());
        program.window().close();
    }
    // The window keeps its own settings beside the address, which stays.
    settings.sync();
    QVERIFY(settings.contains(u"MainWindow/size"_s));
    QCOMPARE(settings.value(u"Catalogue/server"_s).toString(), empty);
}

// Between two computers every round trip costs the network's delay twice:
// the first screen and the commands ask the server a few times each, counted
// at a proxy in front of it as the network would carry them, and no
// connection is made before it is needed.
void TestServer::theServerIsAskedFewTimes()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DelayProxy proxy(url.toUtf8(), std::chrono::microseconds(0));
    // Its one question to listen for the others' changes aside: it may come at any step.
    CatalogueWatch::EveryMs = 3600 * 1000;
    const auto watchAgain = qScopeGuard([] { CatalogueWatch::EveryMs = 1000; });
    ProgramWindow program(proxy.address());
    QTRY_VERIFY(!DA->Film.Reading());
    // The window's connection alone: a list this short is read whole at once,
    // with no second connection to read it on.
    QCOMPARE(proxy.count().connections, 1);
    struct Step {
        const char *name;
        std::function<void()> run;
        int most;
    };
    TFReg &window = program.window();
    const Step steps[] = {
        {"the first screen", nullptr, 5},
        {"a sort", [&] { Gui::clickTitle(window.GridFilm, 3); }, 2},
        {"the filter",
         [&] {
             window.PageControl->setCurrentIndex(2);
             window.EditNazv->setText(u"ё"_s);
             window.AListsExecute();
         },
         1},
        {"opening the editor",
         [] {
             TFilmRec film;
             film.IndFilm = 20;
             QVERIFY(ReadFilm(film));
         },
         1},
        {"a saved edit",
         [] {
             TFilmRec film;
             film.IndFilm = 20;
             QVERIFY(ReadFilm(film));
             film.NameR = u"Ёлка новогодняя"_s;
             QVERIFY(WriteFilm(film));
         },
         3},
        {"a lending", [] { InsertDvij(20, 1); }, 3},
    };
    for (const Step &step : steps) {
        if (step.run) {
            proxy.resetCount();
            step.run();
        }
        const DelayProxy::Count count = proxy.count();
        qInfo("%s: %d round trips, %d new connections", step.name, count.trips, count.connections);
        QVERIFY2(count.trips <= step.most, step.name);
        if (&step != &steps[0])
            QCOMPARE(count.connections, 0);
    }
}

QTEST_MAIN(TestServer)
#include "tst_server.moc"

// A port that takes connections (the system does, for a socket that listens)
// and never says a word, as a server that hangs.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(m_socket, 16) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_socket); }
    QString url() const { return u"postgresql://filmcat@127.0.0.1:%1/films"_s.arg(m_port); }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Whatever the program asks of it, a server that took the connection and
// says nothing is given up after the limit, with the reason in Russian: the
// window's start, the copies either way.
void TestServer::aServerThatSaysNothingAtTheStartIsGivenUp()
{
    const SilentServer silent;
    QVERIFY(silent.port() > 0);
    Pg::Connection::ConnectLimitMs = 1000;
    const auto limitAgain = qScopeGuard([] { Pg::Connection::ConnectLimitMs = 10000; });
    CatalogueFixture fixture;
    fixture.seed();
    const QTemporaryDir folder;
    const std::pair<const char *, std::function<void()>> starts[] = {
        {"the window's start", [&] { TDA data(silent.url()); }},
        {"--copy-to", [&] { ServerCatalogue::CopyTo(fixture.path(), silent.url(), [](qint64, qint64) {}); }},
        {"--copy-from",
         [&] { ServerCatalogue::CopyFrom(silent.url(), folder.filePath(u"copy.mdb"_s), [](qint64, qint64) {}); }},
    };
    for (const auto &[name, start] : starts) {
        QElapsedTimer took;
        took.start();
        QString told;
        try {
            start();
        } catch (const DatabaseError &error) {
            told = Report::Reason(error);
        }
        QVERIFY2(told.contains(u"сервер не ответил за 1 с"_s), qPrintable(QString::fromUtf8(name) + u": "_s + told));
        QVERIFY2(took.elapsed() < 20000, name);
        QVERIFY2(!QFile::exists(folder.filePath(u"copy.mdb"_s)), name);
    }
}

void TestServer::aServerThatStopsAnsweringIsGivenUp_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("waited out") << false;
    QTest::newRow("stopped by the user") << true;
}

// A server that stops answering in the middle of a session: the saved edit
// waiting for it shows its progress with «Отмена», ends with a Russian
// message naming what was not saved (after the limit, or at once once the
// user cancels and the server says nothing), the list as it was; the next
// command connects again.
void TestServer::aServerThatStopsAnsweringIsGivenUp()
{
    QFETCH(bool, stopped);
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DelayProxy proxy(url.toUtf8(), std::chrono::microseconds(0));
    CatalogueWatch::EveryMs = 3600 * 1000;
    Pg::Connection::AnswerLimitMs = stopped ? 3600 * 1000 : 2000;
    Pg::Connection::ConnectLimitMs = 2000;
    const auto again = qScopeGuard([] {
        CatalogueWatch::EveryMs = 1000;
        Pg::Connection::AnswerLimitMs = 60000;
        Pg::Connection::ConnectLimitMs = 10000;
    });
    ProgramWindow program(proxy.address());
    TFReg &window = program.window();
    QTRY_VERIFY(!DA->Film.Reading());
    const QStringList films = Gui::shown(window.GridFilm, 2);
    const auto editTitle = [&](const QString &title) {
        const auto came = Gui::onNextDialog([&](QDialog *dialog) {
            auto *editor = qobject_cast<TFormEFilm *>(dialog);
            QVERIFY(editor);
            // Silent from here on: what the program sends is held an hour.
            if (title == u"Без ответа"_s)
                proxy.setDelay(std::chrono::hours(1));
            editor->EditNR->setFocus();
            editor->EditNR->selectAll();
            Gui::typeText(editor->EditNR, title);
            Gui::click(editor->OkBitBtn);
        });
        Gui::chooseFromMenu(window.GridFilm, 0, u"Измененить"_s);
        QVERIFY(*came);
    };
    {
        const QString waiting = u"Ожидание ответа от базы данных "_s + Pg::Connection::Shown(proxy.address());
        ProgressWatch progress(stopped ? waiting : QString());
        MessageBoxAnswer told({QMessageBox::Ok, QMessageBox::Ok});
        QElapsedTimer took;
        took.start();
        editTitle(u"Без ответа"_s);
        QTRY_VERIFY_WITH_TIMEOUT(told.answered, 20000);
        QVERIFY2(progress.steps.contains(waiting), qPrintable(progress.steps.join(u'|')));
        QVERIFY(progress.modal);
        QCOMPARE(progress.cancelText, u"Отмена"_s);
        QCOMPARE(progress.cancelled, stopped);
        QVERIFY2(told.text.contains(u"Не сохранено: «Без ответа»"_s), qPrintable(told.text));
        QVERIFY2(told.text.contains(stopped ? u"ожидание ответа остановлено"_s : u"сервер не ответил за 2 с"_s),
                 qPrintable(told.text));
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(Gui::shown(window.GridFilm, 2), films);
    }
    // Back: the next command connects again and is written.
    proxy.setDelay(std::chrono::microseconds(0));
    MessageBoxAnswer none(QMessageBox::Ok);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editTitle(u"Снова на связи"_s);
    QVERIFY2(!none.answered, qPrintable(none.text));
    QVERIFY(Gui::shown(window.GridFilm, 2).contains(u"Снова на связи"_s));
}

// Another program's change of a film costs the window that film's row: the
// film list is not read again whole.
void TestServer::anotherProgramsChangeIsReadByItsRows()
{
    CatalogueFixture fixture;
    const QString url = copiedCatalogue(fixture);
    QVERIFY2(!url.isEmpty(), qPrintable(m_server->failure()));
    DelayProxy proxy(url.toUtf8(), std::chrono::microseconds(0));
    CatalogueWatch::EveryMs = 50;
    const auto watchAgain = qScopeGuard([] { CatalogueWatch::EveryMs = 1000; });
    ProgramWindow program(proxy.address());
    TFReg &window = program.window();
    QTRY_VERIFY(!DA->Film.Reading());
    QTest::qWait(5 * CatalogueWatch::EveryMs); // listening from its first look on
    proxy.takeSent();
    Pg::Connection(url).exec(u"UPDATE film SET namer = 'Ёлка зелёная' WHERE indfilm = 20"_s);
    QTRY_VERIFY(Gui::shown(window.GridFilm, 2).contains(u"Ёлка зелёная"_s));
    const std::vector<DelayProxy::Sent> sent = proxy.takeSent();
    QVERIFY(!sent.empty());
    for (const DelayProxy::Sent &statement : sent)
        QVERIFY2(!statement.values.empty() || !statement.sql.toLower().contains("from film"),
                 statement.sql.constData());
}
