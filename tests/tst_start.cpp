// The program's run as it starts from the command line: a file that cannot be
// the catalogue ends it with a message and a non-zero status, a catalogue runs
// until its window is closed, and a read-only one is shown and kept unchanged.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QTimer::singleShot(0, [&] {
        if (TFReg *window = shownMainWindow()) {
            used = true;
            steps(*window);
            window->close();
        }
    });
    const int status = RunProgram(catalogue);
    if (!used)
        qWarning("the main window never came up");
    return status;
}

} // namespace

using Setup = std::function<void(CatalogueFixture &)>;
Q_DECLARE_METATYPE(Setup)

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedFileEndsTheRun_data();
    void refusedFileEndsTheRun();
    void catalogueRunsUntilTheWindowCloses();
    void readOnlyCatalogueIsShownAndRefusesWrites();
};

void TestStart::initTestCase()
{
    obeyFilePermissions();
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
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
    const QByteArray before = readAll(fixture.path());

    MessageBoxAnswer ok(QMessageBox::Ok);
    const int status = runAndUse(fixture.path(), [](TFReg &) { QFAIL("the window came up"); });
    QCOMPARE(status, 1);
    QVERIFY(ok.answered);
    QCOMPARE(ok.icon, QMessageBox::Critical);
    QCOMPARE(ok.caption, u"Список фильмов"_s);
    QVERIFY2(ok.text.contains(fixture.path()), qPrintable(ok.text));
    QVERIFY(!shownMainWindow());
    QVERIFY(!DA);
    QCOMPARE(readAll(fixture.path()), before);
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
    const QByteArray before = readAll(fixture.path());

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
    QCOMPARE(readAll(fixture.path()), before);
}

FILMCAT_GUI_TEST_MAIN(TestStart)
#include "tst_start.moc"
