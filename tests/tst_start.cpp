// The program's run as it starts from the command line: a file that cannot be
// the catalogue ends it with a message and a non-zero status, a damaged one
// too, with the program's copy offered in its place; a catalogue runs until
// its window is closed, a read-only one is shown and kept unchanged. Damage
// found while it runs, a copy that cannot be made, a copy put in place by a
// run killed midway (at the program's named points), and a start with too
// little memory (the last two in a process of their own, tests/starter.cpp).
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DamagedCatalogue.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <functional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

TFReg *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TFReg *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Runs the program on the catalogue; once its window is up, the user does
// what steps says and then closes it. Gives the run's exit status.
int runAndUse(const QString &catalogue, const std::function<void(TFReg &)> &steps)
{
    bool used = false;
    // The start may ask first: the window is looked for until it is up.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (TFReg *window = shownMainWindow()) {
            look.stop();
            used = true;
            steps(*window);
            window->close();
        }
    });
    look.start();
    const int status = RunProgram(catalogue);
    if (!used)
        qWarning("the main window never came up");
    return status;
}

// The films the grid shows once the list is read whole, as a command waits for it.
int filmsShown(TFReg &window)
{
    DA->Film.RecordCount();
    return window.GridFilm->model()->rowCount();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A catalogue of many pages whose run wrote once, so that the program's copy
// of it is beside it, with the known people only.
void catalogueWithItsCopy(CatalogueFixture &fixture)
{
    fixture.seed();
    fillCatalogue(fixture);
    fixture.open();
    addPerson();
    fixture.close();
}

// The copy's own account of itself, as the program shows it.
QString copyAccount(const QString &copy)
{
    const QLocale locale;
    return locale.toString(QFileInfo(copy).lastModified(), u"d MMMM yyyy, HH:mm"_s) + u", фильмов в ней: "_s
           + locale.toString(3005);
}

struct StarterRun {
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    QString told;
    qint64 peakKb = 0;
};

// The program run on the catalogue in a process of its own, its address
// space limited to limitBytes (0: not limited), with these variables set.
StarterRun startAlone(const QString &catalogue, qint64 limitBytes, const QStringList &environment = {})
{
    QProcess starter;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    starter.setProcessEnvironment(variables);
    starter.setChildProcessModifier([limitBytes] {
        if (limitBytes > 0) {
            const rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
    starter.start(QStringLiteral(STARTER), {catalogue});
    StarterRun run;
    if (!starter.waitForFinished(120000)) {
        starter.kill();
        starter.waitForFinished();
        return run;
    }
    run.status = starter.exitCode();
    run.exit = starter.exitStatus();
    run.told = QString::fromUtf8(starter.readAllStandardOutput());
    const qsizetype peak = run.told.lastIndexOf(u"peak "_s);
    if (peak >= 0) {
        run.peakKb = run.told.mid(peak + 5).trimmed().toLongLong();
        run.told.truncate(peak);
    }
    return run;
}

} // namespace

using Setup = std::function<void(CatalogueFixture &)>;
Q_DECLARE_METATYPE(Setup)
using Answers = QList<QMessageBox::StandardButton>;
Q_DECLARE_METATYPE(Answers)

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusedFileEndsTheRun_data();
    void refusedFileEndsTheRun();
    void catalogueRunsUntilTheWindowCloses();
    void readOnlyCatalogueIsShownAndRefusesWrites();
    void damagedCatalogueAtTheStart_data();
    void damagedCatalogueAtTheStart();
    void restoreKilledMidwayIsUndoneAtTheNextStart_data();
    void restoreKilledMidwayIsUndoneAtTheNextStart();
    void newCatalogueKeepsTheCopyOfAnEarlierOne();
    void damageFoundWhileRunning_data();
    void damageFoundWhileRunning();
    void copyThatCannotBeMadeIsAskedAboutOnce_data();
    void copyThatCannotBeMadeIsAskedAboutOnce();
    void tooLittleMemoryEndsTheStartWithAMessage();
};

void TestStart::initTestCase()
{
    obeyFilePermissions();
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestStart::init()
{
    // Each run comes up as laid out, whatever the run before left in the settings.
    const QString settings = QSettings(u"filmcat"_s, u"filmcat"_s).fileName();
    QVERIFY(!QFile::exists(settings) || QFile::remove(settings));
}

void TestStart::refusedFileEndsTheRun_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::newRow("a text file") << Setup([](CatalogueFixture &f) {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("films: none\n");
    });
    QTest::newRow("an SQLite file of another program") << Setup([](CatalogueFixture &f) {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(f.path()).constData(), &db);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE Notes (Id INTEGER, Text TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    });
    QTest::newRow("no read permission") << Setup([](CatalogueFixture &f) {
        f.seed();
        QVERIFY(QFile::setPermissions(f.path(), QFile::WriteOwner));
    });
}

void TestStart::refusedFileEndsTheRun()
{
    QFETCH(Setup, setup);
    CatalogueFixture fixture;
    setup(fixture);
    const QByteArray before = bytesOf(fixture.path());

    MessageBoxAnswer ok(QMessageBox::Ok);
    const int status = runAndUse(fixture.path(), [](TFReg &) { QFAIL("the window came up"); });
    QCOMPARE(status, 1);
    QVERIFY(ok.answered);
    QCOMPARE(ok.icon, QMessageBox::Critical);
    QCOMPARE(ok.caption, u"Список фильмов"_s);
    QVERIFY2(ok.text.contains(fixture.path()), qPrintable(ok.text));
    QVERIFY(!shownMainWindow());
    QVERIFY(!DA);
    QCOMPARE(bytesOf(fixture.path()), before);
}

void TestStart::catalogueRunsUntilTheWindowCloses()
{
    CatalogueFixture fixture;
    fixture.seed();
    int films = -1;
    QCOMPARE(runAndUse(fixture.path(), [&](TFReg &window) { films = window.GridFilm->model()->rowCount(); }), 0);
    QCOMPARE(films, 5);
    QVERIFY(!DA); // the data module went with the run
}

void TestStart::readOnlyCatalogueIsShownAndRefusesWrites()
{
    CatalogueFixture fixture;
    fixture.seed();
    fixture.protect(true, true);
    const QByteArray before = bytesOf(fixture.path());

    int films = -1;
    QStringList told;
    const int status = runAndUse(fixture.path(), [&](TFReg &window) {
        films = window.GridFilm->model()->rowCount();

        MessageBoxAnswer afterBox(QMessageBox::Ok);
        QVERIFY(addBoxFromTheMenu(window, u"C3"_s));
        told += afterBox.texts;
        QCOMPARE(window.BoxGrid->model()->rowCount(), 3);

        // A film deleted from the film list.
        Gui::clickTab(window.PageControl, 0);
        MessageBoxAnswer afterDelete({QMessageBox::Yes, QMessageBox::Ok});
        Gui::chooseFromMenu(window.GridFilm, 0, u"Удалить"_s);
        told += afterDelete.texts.mid(1);
        QCOMPARE(window.GridFilm->model()->rowCount(), 5);
    });
    QCOMPARE(status, 0);
    QCOMPARE(films, 5);
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].startsWith(u"Ошибка записи в таблицу Box\n\n"_s), qPrintable(told[0]));
    for (const QString &text : told) {
        QVERIFY2(text.contains(u"только для чтения"_s), qPrintable(text));
        QVERIFY2(text.contains(fixture.path()), qPrintable(text));
    }
    QCOMPARE(bytesOf(fixture.path()), before);
}

void TestStart::damagedCatalogueAtTheStart_data()
{
    QTest::addColumn<Setup>("beside"); // what lies beside the damaged file
    QTest::addColumn<bool>("offered"); // the copy is offered
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("keptAs"); // where the damaged file goes; empty: it stays

    const Setup noCopy = [](CatalogueFixture &f) {
        f.seed();
        fillCatalogue(f);
    };
    const Setup copy = catalogueWithItsCopy;
    QTest::newRow("no copy") << noCopy << false << QMessageBox::Ok << QString();
    // Found as the file is about to be brought up to date: nothing is written.
    QTest::newRow("an earlier version, no copy") << Setup([](CatalogueFixture &f) {
        f.createFirstVersion();
        f.seed();
        fillCatalogue(f);
    }) << false << QMessageBox::Ok << QString();
    QTest::newRow("a copy, the file left as it is") << copy << true << QMessageBox::No << QString();
    QTest::newRow("a copy put in place") << copy << true << QMessageBox::Yes << u"films.mdb.damaged"_s;
    QTest::newRow("a copy put in place, the log of the damaged file with it") << Setup([](CatalogueFixture &f) {
        catalogueWithItsCopy(f);
        // Left by a program that ended without closing the file.
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(f.path()).constData(), &db);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        QCOMPARE(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; DELETE FROM Dvij;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(QFileInfo(f.path() + u"-wal"_s).size() > 0);
    }) << true << QMessageBox::Yes << u"films.mdb.damaged"_s;
    QTest::newRow("a copy put in place, the first name for the file taken") << Setup([](CatalogueFixture &f) {
        catalogueWithItsCopy(f);
        QFile taken(f.path() + u".damaged"_s);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("a file of the user's own");
    }) << true << QMessageBox::Yes << u"films.mdb.damaged-2"_s;
    QTest::newRow("a copy put in place, the first name's log taken") << Setup([](CatalogueFixture &f) {
        catalogueWithItsCopy(f);
        writeBytes(f.path() + u".damaged-wal"_s, "a file of the user's own");
    }) << true << QMessageBox::Yes << u"films.mdb.damaged-2"_s;
    QTest::newRow("a truncated copy") << Setup([](CatalogueFixture &f) {
        catalogueWithItsCopy(f);
        QFile copy(f.path() + u".bak"_s);
        QVERIFY(copy.resize(copy.size() / 2));
    }) << false << QMessageBox::Ok << QString();
    // Its header and size as a whole copy's: only its pages tell.
    QTest::newRow("a copy with a damaged page") << Setup([](CatalogueFixture &f) {
        catalogueWithItsCopy(f);
        damagePage(f, Page::FilmMiddleLeaf);
        writeBytes(f.path() + u".bak"_s, bytesOf(f.path()));
    }) << false << QMessageBox::Ok << QString();
    // Whatever it leads to, it is not the program's own copy.
    QTest::newRow("a link at the copy's name") << Setup([](CatalogueFixture &f) {
        CatalogueFixture other;
        other.seed();
        writeBytes(f.dirPath() + u"/other.mdb"_s, bytesOf(other.path()));
        f.seed();
        fillCatalogue(f);
        QVERIFY(QFile::link(f.dirPath() + u"/other.mdb"_s, f.path() + u".bak"_s));
    }) << false << QMessageBox::Ok << QString();
}

void TestStart::damagedCatalogueAtTheStart()
{
    QFETCH(Setup, beside);
    QFETCH(bool, offered);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, keptAs);
    CatalogueFixture fixture;
    beside(fixture);
    damagePage(fixture, Page::FilmRoot);
    const QStringList filesBefore = filesIn(fixture.dirPath());
    QMap<QString, QByteArray> before;
    for (const QString &name : filesBefore)
        before[name] = bytesOf(fixture.dirPath() + u'/' + name);

    // The damaged file's last change, as the offer tells it: taken now, for a
    // copy put in place is another file at the name (at a minute's turn, of
    // another minute).
    QDateTime changed = QFileInfo(fixture.path()).lastModified();
    if (QFile::exists(fixture.path() + u"-wal"_s))
        changed = std::max(changed, QFileInfo(fixture.path() + u"-wal"_s).lastModified());
    MessageBoxAnswer answered(answer);
    int films = -1;
    const int status = runAndUse(fixture.path(), [&](TFReg &window) { films = filmsShown(window); });
    QVERIFY(answered.answered);
    QCOMPARE(answered.icon, QMessageBox::Critical);
    const QString damage = u"Файл каталога «"_s + fixture.path() + u"» повреждён: испорчены данные таблицы Film."_s;
    QVERIFY2(answered.text.startsWith(damage), qPrintable(answered.text));
    QCOMPARE(answered.text.contains(u"резервная копия"_s), offered);
    if (offered) {
        QVERIFY2(answered.text.contains(copyAccount(fixture.path() + u".bak"_s)), qPrintable(answered.text));
        // Beside it, what would be lost: the damaged file's last change.
        QVERIFY2(answered.text.contains(u"Повреждённый файл последний раз изменён "_s
                                        + QLocale().toString(changed, u"d MMMM yyyy, HH:mm"_s)),
                 qPrintable(answered.text));
        QVERIFY2(answered.text.contains(fixture.dirPath() + u"/films.mdb.damaged"_s), qPrintable(answered.text));
        QCOMPARE(answered.buttons, (QStringList{u"&Да"_s, u"&Нет"_s}));
        QCOMPARE(answered.defaultButton, QMessageBox::No); // Enter restores nothing
    }
    QCOMPARE(answered.texts.size(), 1);

    if (keptAs.isEmpty()) {
        QCOMPARE(status, 1);
        QCOMPARE(films, -1);
        QCOMPARE(filesIn(fixture.dirPath()), filesBefore);
        for (const QString &name : filesBefore)
            QCOMPARE(bytesOf(fixture.dirPath() + u'/' + name), before[name]);
        return;
    }
    QCOMPARE(status, 0);
    QCOMPARE(films, 3005); // the copy's
    const QString kept = fixture.dirPath() + u'/' + keptAs;
    // The engine's index (-shm) is rebuilt by any reader; the file and its log stay as they were.
    for (const QString &suffix : {u""_s, u"-wal"_s})
        QCOMPARE(bytesOf(kept + suffix), before.value(u"films.mdb"_s + suffix));
    QCOMPARE(QFile::exists(kept + u"-shm"_s), before.contains(u"films.mdb-shm"_s));
    for (const QString &name : filesBefore)
        if (!name.startsWith(u"films.mdb"_s) || name.startsWith(u"films.mdb."_s))
            QCOMPARE(bytesOf(fixture.dirPath() + u'/' + name), before[name]); // the copy and the user's files
    QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Lica"_s), QVariant(2LL));
    QCOMPARE(fixture.scalar(u"PRAGMA quick_check"_s).toString(), u"ok"_s);
}

void TestStart::restoreKilledMidwayIsUndoneAtTheNextStart_data()
{
    QTest::addColumn<QString>("point");
    QTest::newRow("the copy written beside the file") << u"restore-copied"_s;
    QTest::newRow("the damaged file given its second name") << u"restore-kept"_s;
    QTest::newRow("its log moved to that name") << u"restore-logs-moved"_s;
}

void TestStart::restoreKilledMidwayIsUndoneAtTheNextStart()
{
    QFETCH(QString, point);
    CatalogueFixture fixture;
    catalogueWithItsCopy(fixture);
    damagePage(fixture, Page::FilmRoot);
    // The damaged file's log holds changes of its own, not to be applied to the copy.
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(fixture.path()).constData(), &db);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    QCOMPARE(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; DELETE FROM Dvij;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const QByteArray damaged = bytesOf(fixture.path());
    const QByteArray damagedLog = bytesOf(fixture.path() + u"-wal"_s);
    const QByteArray copy = bytesOf(fixture.path() + u".bak"_s);
    QVERIFY(!damagedLog.isEmpty());

    const StarterRun killed = startAlone(fixture.path(), 0, {u"STARTER_ANSWER=yes"_s, u"FILMCAT_KILL_AT="_s + point});
    QCOMPARE(killed.exit, QProcess::CrashExit);
    // The name held a whole file when the kill came: the damaged one.
    QCOMPARE(bytesOf(fixture.path()), damaged);

    // The next start finds the damaged file as it was, and the copy offered again.
    MessageBoxAnswer answered(QMessageBox::Yes);
    int films = -1;
    const int status = runAndUse(fixture.path(), [&](TFReg &window) { films = filmsShown(window); });
    QCOMPARE(answered.texts.size(), 1);
    QVERIFY2(answered.text.contains(u"резервная копия"_s), qPrintable(answered.text));
    QCOMPARE(status, 0);
    QCOMPARE(films, 3005);
    const QString kept = fixture.path() + u".damaged"_s;
    QCOMPARE(bytesOf(kept), damaged);
    QCOMPARE(bytesOf(kept + u"-wal"_s), damagedLog);
    QCOMPARE(bytesOf(fixture.path() + u".bak"_s), copy);
    QVERIFY(fixture.scalar(u"SELECT count(*) FROM Dvij"_s).toLongLong() > 0); // the copy's, not the log's
    const QStringList files = filesIn(fixture.dirPath());
    QVERIFY2(files.filter(u".new"_s).isEmpty() && !files.contains(u"films.mdb.damaged-2"_s),
             qPrintable(files.join(u' ')));
}

void TestStart::newCatalogueKeepsTheCopyOfAnEarlierOne()
{
    CatalogueFixture fixture;
    catalogueWithItsCopy(fixture);
    const QByteArray copy = bytesOf(fixture.path() + u".bak"_s);
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(fixture.path() + suffix);
    int people = -1;
    const int status = runAndUse(fixture.path(), [&](TFReg &) {
        addPerson();
        people = fixture.scalar(u"SELECT count(*) FROM Lica"_s).toInt();
    });
    QCOMPARE(status, 0);
    QCOMPARE(people, 1);
    QCOMPARE(bytesOf(fixture.path() + u".bak"_s), copy);
}

void TestStart::damageFoundWhileRunning_data()
{
    QTest::addColumn<bool>("copied"); // the run wrote before, so its copy is beside the file
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<bool>("restored");
    // The damage, with the copy offered where there is one, in place of the
    // report of the sort that met it; then a write is refused, or, after the
    // copy was put in place, the user is told to start the program again.
    QTest::newRow("no copy") << false << Answers{QMessageBox::Ok, QMessageBox::Ok} << false;
    QTest::newRow("a copy, the file left as it is") << true << Answers{QMessageBox::No, QMessageBox::Ok} << false;
    QTest::newRow("a copy put in place") << true << Answers{QMessageBox::Yes, QMessageBox::Ok} << true;
}

void TestStart::damageFoundWhileRunning()
{
    QFETCH(bool, copied);
    QFETCH(Answers, answers);
    QFETCH(bool, restored);
    CatalogueFixture fixture;
    fixture.seed();
    fillCatalogue(fixture);
    QByteArray damaged, damagedLog;
    // The sort meets the damage, not the window's following of the other
    // program's write, however slow the machine.
    CatalogueWatch::EveryMs = 3600 * 1000;
    const auto watchAgain = qScopeGuard([] { CatalogueWatch::EveryMs = 1000; });

    MessageBoxAnswer answered(answers);
    const int status = runAndUse(fixture.path(), [&](TFReg &window) {
        if (copied) {
            MessageBoxAnswer none(QMessageBox::Ok);
            QVERIFY(addBoxFromTheMenu(window, u"C3"_s));
            QVERIFY(!none.answered);
        }
        Gui::clickTab(window.PageControl, 0); // the film list read again on leaving the boxes, as yet whole
        damagePage(fixture, Page::FilmLastLeaf);
        fixture.exec(
            u"UPDATE Lica SET Tel = '000' WHERE IndLic = 1"_s); // another program writes: the file is read anew
        damaged = bytesOf(fixture.path());
        damagedLog = bytesOf(fixture.path() + u"-wal"_s);
        Gui::clickTitle(window.GridFilm, 2);
        QTRY_COMPARE(answered.texts.size(), 1);
        if (!restored) {
            addBoxFromTheMenu(window, u"C4"_s);
            QCOMPARE(window.BoxGrid->model()->rowCount(), copied ? 4 : 3);
        }
    });
    QVERIFY2(answered.texts.size() == 2, qPrintable(answered.texts.join(u"\n------\n"_s)));
    const QString &told = answered.texts[0];
    QVERIFY2(told.startsWith(u"Изменения в каталог больше не записываются.\n\nФайл каталога «"_s + fixture.path()
                             + u"» повреждён: испорчены данные таблицы Film."_s),
             qPrintable(told));
    QCOMPARE(told.contains(u"резервная копия"_s), copied);
    const QString kept = fixture.path() + u".damaged"_s;
    if (!restored) {
        QCOMPARE(status, 0);
        // Told by whichever met the damage first: the check of every page
        // beside the start, or the sort.
        QVERIFY2(answered.texts[1].startsWith(u"Ошибка записи в таблицу Box\n\nФайл каталога «"_s + fixture.path()
                                              + u"» повреждён"_s),
                 qPrintable(answered.texts[1]));
        QCOMPARE(bytesOf(fixture.path()), damaged);
        QVERIFY(!QFile::exists(kept));
        return;
    }
    QCOMPARE(status, 1);
    QVERIFY2(answered.texts[1].contains(u"Запустите программу снова"_s) && answered.texts[1].contains(kept),
             qPrintable(answered.texts[1]));
    QCOMPARE(bytesOf(kept), damaged);
    QCOMPARE(bytesOf(kept + u"-wal"_s), damagedLog);                        // with the run's log, not folded into it
    QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Box"_s), QVariant(3LL)); // the copy, made before the run's box
    QCOMPARE(fixture.scalar(u"PRAGMA quick_check"_s).toString(), u"ok"_s);
}

void TestStart::copyThatCannotBeMadeIsAskedAboutOnce_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("going on without it") << QMessageBox::Yes;
    QTest::newRow("not writing") << QMessageBox::No;
}

void TestStart::copyThatCannotBeMadeIsAskedAboutOnce()
{
    QFETCH(QMessageBox::StandardButton, answer);
    CatalogueFixture fixture;
    fixture.seed();
    QVERIFY(QDir().mkpath(fixture.path() + u".bak"_s)); // a folder in its place

    int boxes = -1;
    MessageBoxAnswer answered({answer, QMessageBox::Ok, QMessageBox::Ok});
    const int status = runAndUse(fixture.path(), [&](TFReg &window) {
        QVERIFY(addBoxFromTheMenu(window, u"C3"_s));
        QVERIFY(addBoxFromTheMenu(window, u"C4"_s));
        boxes = window.BoxGrid->model()->rowCount();
    });
    QCOMPARE(status, 0);
    QVERIFY(answered.answered);
    QCOMPARE(answered.icon, QMessageBox::Question);
    QVERIFY2(answered.text.contains(fixture.path() + u".bak"_s) && answered.text.contains(u"На месте файла — папка."_s),
             qPrintable(answered.text));
    QCOMPARE(answered.defaultButton, QMessageBox::No);
    const bool goOn = answer == QMessageBox::Yes;
    QCOMPARE(answered.texts.size(), goOn ? 1 : 3); // asked once; each refused write told why
    for (const QString &text : answered.texts.mid(1))
        QVERIFY2(text.startsWith(u"Ошибка записи в таблицу Box\n\nИзменения не сохраняются."_s), qPrintable(text));
    QCOMPARE(boxes, goOn ? 5 : 3);
    QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Box"_s), QVariant(goOn ? 5LL : 3LL));
}

void TestStart::tooLittleMemoryEndsTheStartWithAMessage()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer cannot run under a limit of the address space");
#endif
    CatalogueFixture small, large;
    small.seed();
    large.seed();
    // Some 200,000 films with long titles and notes: a film list of over 100 MB.
    addLongFilms(large, 200000);
    const StarterRun free = startAlone(small.path(), 0);
    QCOMPARE(free.status, 0);
    QVERIFY(free.peakKb > 0);
    // What the program takes with a small catalogue and some room to spare,
    // not enough for the large one's film list.
    const qint64 limit = (free.peakKb + 48 * 1024) * 1024;
    QVERIFY2(startAlone(small.path(), limit).status == 0, "the program does not start under the limit at all");

    const StarterRun run = startAlone(large.path(), limit);
    QCOMPARE(run.exit, QProcess::NormalExit); // no abort
    QCOMPARE(run.status, 1);
    QVERIFY2(run.told.contains(u"Недостаточно памяти"_s) && run.told.contains(large.path()), qPrintable(run.told));
}

FILMCAT_GUI_TEST_MAIN(TestStart)
#include "tst_start.moc"
