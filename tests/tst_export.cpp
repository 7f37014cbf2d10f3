// The grid export: the calls it makes on the spreadsheet, in order and with
// their values, the outcomes and messages, and the real .xlsx file as an
// independent reader sees it.
#include "export/DBToExcel.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/RecordingSpreadsheet.h"
#include "ui/main/GridExport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the grid export against a temporary film catalogue and checks what it leaves behind. One
// group of tests registers a recording spreadsheet under ExcelProgId and compares its call log and
// values; the other registers the real .xlsx writer and reads the saved file back through Python.
// Qt Test calls init and cleanup around every data row, so each row starts from a freshly seeded
// database, no running spreadsheet and the recording class registered. A test that needs the real
// file replaces that class through useXlsx before it exports.
struct GridColumn {
    QString field;
    QString title;
    int width;
};
using GridColumns = QList<GridColumn>;

// The widths are grid pixels. The expected column widths elsewhere are these times 0.1357: 211
// gives 28.6327, 60 gives 8.142 and 50 gives 6.785.
const GridColumns FilmColumns{
    {u"NameR"_s, u"Название"_s, 211}, {u"STime"_s, u"Время"_s, 60}, {u"LookBox"_s, u"Коробка"_s, 50}};

// Builds the expected text with the default locale at the moment of the call, so a test that
// changes the locale must do so before calling it.
QString longTime(int h, int m, int s)
{
    return QLocale().toString(QTime(h, m, s), OleDate::longTimeFormat());
}

// Follows the default locale too, so the expected dates hold on whatever locale the tests run
// under.
QString shortDate(int y, int m, int d)
{
    return QLocale().toString(QDate(y, m, d), QLocale::ShortFormat);
}

using Rows = QList<QStringList>;

// Turns the recorded block into string lists, which QCOMPARE can compare with the expected rows in
// one go.
Rows rowsOf(const SheetValues &values)
{
    Rows rows;
    for (const std::vector<QString> &row : values)
        rows.append(QStringList(row.begin(), row.end()));
    return rows;
}

// Every file in a folder, hidden ones too.
QStringList filesIn(const QString &folder)
{
    // Hidden matters because an unfinished export's name begins with a dot; without the flag a
    // leftover would go uncounted and the tests for leftovers would pass wrongly.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Every file under a folder and in its subfolders, by its path from there.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator gives files in no set order, so they are sorted to make the list comparable.
    files.sort();
    return files;
}

// The time the tests that must know the list's file name save it at.
const QDateTime ExportTime(QDate(2026, 12, 20), QTime(15, 4, 5));
// The stem that ExportTime yields, without the extension, so that tests can append ".xlsx" or "
// (2).xlsx". It must change together with ExportTime.
const QString ListName = u"Список фильмов 2026-12-20 15-04-05"_s;
// A name an export gives the file it is still writing.
const QString UnfinishedName = u".filmcat-0b7c1d2e-5f60-4a1b-8c9d-0e1f2a3b4c5d.xlsx.part"_s;

// What an export still writing its file holds on it.
bool lockForWriting(int fd)
{
    // Zeroing leaves l_len at 0, which locks to the end of the file however far it grows, and
    // l_pid at 0, which this kind of lock requires.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open file description lock belongs to the opened file, not to the process. The test and
    // the export run in one process, where an ordinary fcntl lock of the test's would not stand in
    // the export's way. The call doesn't wait: it fails at once if another holds the lock.
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// What openpyxl reads from the first sheet: every cell of the used area with
// its value, type, number format and font size, and the stored column widths.
// Besides, "shown": a text cell's text as spreadsheet programs show it, each
// "_xHHHH_" the character HHHH (openpyxl leaves those as they are), read from
// the package's XML with Python's own parser, which rejects what XML forbids;
// the sheet holds its texts in its cells (inline strings), written as its rows come.
// (No "//" in it: moc would take the rest for a comment.)
const char *const ReadBack = R"(
import json, re, sys, zipfile, openpyxl
from xml.etree import ElementTree
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
with zipfile.ZipFile(sys.argv[1]) as package:
    sheet = ElementTree.fromstring(package.read("xl/worksheets/sheet1.xml"))
main = sheet.tag[:-len("worksheet")]
texts = {c.get("r"): re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)),
                            "".join(c.find(main + "is").itertext()))
         for c in sheet.iter(main + "c") if c.get("t") == "inlineStr"}
cells = [[{"v": c.value, "shown": texts.get(c.coordinate), "t": c.data_type, "f": c.number_format, "s": c.font.sz}
          for c in row] for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column)]
widths = {k: d.width for k, d in ws.column_dimensions.items()}
print(json.dumps({"cells": cells, "widths": widths}))
)";

// Runs the script in a Python process of its own and parses the JSON it prints. On failure it logs
// Python's error output and returns an empty object, so callers notice through missing cells and
// not through an exception.
QJsonObject readXlsx(const QString &path)
{
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(ReadBack), path});
    // waitForFinished is also false when Python could not be started. A script that throws, for
    // example on XML that breaks the rules, ends with a non-zero exit code.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning().noquote() << QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Saves a workbook of one column, the first text in a cell of its own as the
// titles go in, the others in a block as the rows go in, and gives what a
// spreadsheet program shows of each.
QStringList shownAfterSaving(const QStringList &texts)
{
    // Removed with the workbook in it when the function returns, so the file has to be read before
    // that.
    QTemporaryDir documents;
    XlsxSpreadsheet xlsx(documents.path());
    // Stands in for opening the saved file, so that no outside program is started.
    xlsx.OpenFile = [](const QString &) { return true; };
    // The workbook is held for the rest of the function because the sheet below is only a
    // reference obtained from it.
    const auto workbook = xlsx.WorkbooksAdd();
    Worksheet &sheet = workbook->WorkSheets(1);
    // The list must not be empty: first() needs an element. With a single text, sliced(1) gives an
    // empty list and only this cell is written.
    sheet.setCells(1, 1, texts.first());
    SheetValues block;
    for (const QString &text : texts.sliced(1))
        block.push_back({text});
    // An empty block is skipped, for its range would run from row 2 back to row 1. With n texts
    // the block fills rows 2 to n + 1, one text to a row.
    if (!block.empty())
        sheet.setValue(sheet.Range(sheet.Cells(2, 1), sheet.Cells(int(block.size()) + 1, 1)), block);
    // Showing the workbook comes before SavedFile is asked for its path; no other call here asks
    // for a save.
    xlsx.setVisible(true);
    QStringList shown;
    // Each row has one cell, so the first of each row gives the texts back in the order they were
    // passed.
    for (const QJsonValue &row : readXlsx(xlsx.SavedFile().path)[u"cells"_s].toArray())
        shown.append(row.toArray().first()[u"shown"_s].toString());
    return shown;
}

// A progress without a window: what it was told, each "done/total", and a
// stop at a row.
class StopAtRow : public ExportProgress {
public:
    // A stop row outside 1 to the total is never met, and the export then runs to its end.
    explicit StopAtRow(qint64 stopAt) : m_stopAt(stopAt) {}
    QStringList told;
    bool rows(qint64 done, qint64 total) override
    {
        // Noted before the decision to stop, so the row it stops at is in the list too: stopping
        // at 3 of 5 leaves "1/5", "2/5", "3/5".
        told.append(QString::number(done) + u'/' + QString::number(total));
        // False asks the export to stop; it is returned for the one matching row only.
        return done != m_stopAt;
    }
    bool whole(const QString &, const std::function<void()> &work) override
    {
        // The work runs at once on the calling thread, and the step is reported as not cancelled.
        work();
        return true;
    }

private:
    qint64 m_stopAt;
};

} // namespace

// Each slot with a "_data" partner runs once for every row the partner adds, with init before and
// cleanup after each run. The helpers below the slots decide which spreadsheet class an export
// will find.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // On the recording spreadsheet.
    void operationsInOrder_data();
    void operationsInOrder();
    void valuesAsText_data();
    void valuesAsText();
    void runningTimeAsTheLocaleWritesIt_data();
    void runningTimeAsTheLocaleWritesIt();
    void longListAsksFirst_data();
    void longListAsksFirst();
    void widthsAndCutTitles();
    void followsDraggedColumns();
    void moreThan21Columns();
    void attachesToTheRunningInstance();
    void stoppedByItsProgress();
    void failureDropsTheWorkbook_data();
    void failureDropsTheWorkbook();
    void noSpreadsheet_data();
    void noSpreadsheet();
    void columnLetters_data();
    void columnLetters();

    // The real file.
    void savedFileReadBack();
    void textsReadBackAsTyped_data();
    void textsReadBackAsTyped();
    void overlongTextIsCut_data();
    void overlongTextIsCut();
    void failedExportLeavesNoFile_data();
    void failedExportLeavesNoFile();
    void leftoversOfKilledExports_data();
    void leftoversOfKilledExports();
    void plantedLinksStayUntouched_data();
    void plantedLinksStayUntouched();
    void fileNamesNeverOverwrite();
    void fileThatTakesTheNameMeanwhileStays();

private:
    DBGrid *makeGrid(DataSource &source, const GridColumns &columns);
    void useRecording();
    // An empty time: the present.
    void useXlsx(const QString &folder, const QDateTime &at = {});

    // Owned here: made in init, deleted in cleanup.
    CatalogueFixture *m_fixture = nullptr;
    // Owned here and replaced by each makeGrid call, so a pointer to an earlier grid is dead after
    // the next call.
    DBGrid *m_grid = nullptr;
    std::shared_ptr<RecordingSpreadsheet> m_sheet; // the last one started
    // Counts the runs of the registered factory, whether the export or the test itself asked for
    // an instance. A test that starts one beforehand therefore expects 1 when the export attaches
    // to it.
    int m_starts = 0;
    QStringList m_openedFiles;
    bool m_openWorks = true;
};

void TestExport::initTestCase()
{
    // The rows of failedExportLeavesNoFile about a folder closed to writing depend on this: a
    // process that may bypass permissions would save there and the export would succeed.
    obeyFilePermissions(); // a folder without write permission stops this process too
    Application.Initialize();
}

// Builds the database before the datasets are opened on it, then resets the counters. A fresh
// fixture for each row lets tests run UPDATE and INSERT without disturbing the next.
void TestExport::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
    DA->Film.Open();
    DA->View.Open();
    m_starts = 0;
    m_openedFiles.clear();
    m_openWorks = true;
    DBToExcelStart();
    // The default for every test. Tests of the real file or of a missing spreadsheet register over
    // it or remove it.
    useRecording();
}

// Qt Test runs this after a failed or skipped row too, so a spreadsheet instance or a registered
// class doesn't leak into the next row. The grid goes before the fixture, since it points at a
// data source that shows the fixture's data.
void TestExport::cleanup()
{
    DBToExcelEnd();
    SpreadsheetClasses::Unregister(ExcelProgId);
    m_sheet.reset();
    delete m_grid;
    m_grid = nullptr;
    delete m_fixture;
    m_fixture = nullptr;
}

// The returned grid stays owned by the test object and lives until the next makeGrid or cleanup.
DBGrid *TestExport::makeGrid(DataSource &source, const GridColumns &columns)
{
    delete m_grid;
    m_grid = new DBGrid;
    for (const GridColumn &c : columns)
        m_grid->AddColumn(c.field, c.title, c.width);
    m_grid->setDataSource(&source);
    QFont font = m_grid->font();
    // The size turns up in the log as "Font.Size := 14" and in the saved file's rows. Being unlike
    // the default, it shows that the grid's font was really carried over.
    font.setPointSize(14); // not the sheet's default 11
    m_grid->setFont(font);
    return m_grid;
}

// The factory captures this and shares each new instance with m_sheet, so the test can read the
// log after the export. Every start makes a new recorder with a log of its own.
void TestExport::useRecording()
{
    SpreadsheetClasses::Register(ExcelProgId, [this] {
        ++m_starts;
        m_sheet = std::make_shared<RecordingSpreadsheet>();
        return m_sheet;
    });
}

// Folder and time are captured by value because the factory runs later, when the export asks for a
// spreadsheet. Tests that use this leave m_sheet empty.
void TestExport::useXlsx(const QString &folder, const QDateTime &at)
{
    SpreadsheetClasses::Register(ExcelProgId, [this, folder, at] {
        ++m_starts;
        auto xlsx = std::make_shared<XlsxSpreadsheet>(folder);
        xlsx->OpenFile = [this](const QString &path) {
            m_openedFiles.append(path);
            return m_openWorks;
        };
        // An invalid time leaves the writer's own clock in place, and the file name can then only
        // be matched by pattern.
        if (at.isValid())
            xlsx->Now = [at] { return at; };
        return xlsx;
    });
}

// A bare "WindowState" in the log is the reading of the state, the entry with ":=" the setting of
// it. A normal window is read but not set; a minimised one is set as well, before the screen
// updates are switched on again.
void TestExport::operationsInOrder_data()
{
    QTest::addColumn<int>("windowState");
    QTest::addColumn<QStringList>("ending");
    QTest::newRow("normal window") << int(xlNormal)
                                   << QStringList{u"EnableEvents := true"_s, u"Visible := true"_s, u"WindowState"_s,
                                                  u"ScreenUpdating := true"_s};
    QTest::newRow("minimised window restored")
        << int(xlMinimized)
        << QStringList{u"EnableEvents := true"_s, u"Visible := true"_s, u"WindowState"_s, u"WindowState := -4143"_s,
                       u"ScreenUpdating := true"_s};
}

// Compares the whole log, not parts of it, so an extra, missing or moved call fails the test.
void TestExport::operationsInOrder()
{
    QFETCH(int, windowState);
    QFETCH(QStringList, ending);
    // The instance is already running when the export attaches to it.
    auto running = std::static_pointer_cast<RecordingSpreadsheet>(SpreadsheetClasses::CreateObject(ExcelProgId));
    running->windowState = windowState;

    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, FilmColumns)).outcome, int(ExportDone));

    // Row 1 holds the titles, so the five seeded films take rows 2 to 6, and the three columns end
    // at 3.
    const QString block = u"Range(Cells(2,1),Cells(6,3))"_s;
    // The text format "@" and the font go in before the values. Were the values first, a
    // spreadsheet could turn a text such as "4" into a number before it learned that the cells
    // hold text.
    QStringList expected{
        u"EnableEvents := false"_s, u"Workbooks.Add"_s,
        u"WorkSheets(1)"_s,         u"Cells(1,1) := Название"_s,
        u"WorkSheets(1)"_s,         u"Columns(A:A).ColumnWidth := 28.6327"_s,
        u"WorkSheets(1)"_s,         u"Cells(1,2) := Время"_s,
        u"WorkSheets(1)"_s,         u"Columns(B:B).ColumnWidth := 8.142"_s,
        u"WorkSheets(1)"_s,         u"Cells(1,3) := Коробка"_s,
        u"WorkSheets(1)"_s,         u"Columns(C:C).ColumnWidth := 6.785"_s,
        u"WorkSheets(1)"_s,         u"Cells(2,1)"_s,
        u"WorkSheets(1)"_s,         u"Cells(6,3)"_s,
        u"WorkSheets(1)"_s,         block,
        u"WorkSheets(1)"_s,         block + u".NumberFormat := @"_s,
        u"WorkSheets(1)"_s,         block + u".Font.Size := 14"_s,
        u"WorkSheets(1)"_s,         block + u".Value := 5x3"_s,
    };
    expected += ending;
    QCOMPARE(running->log, expected);
    // The one start is the test's own, above; the export must not add a second.
    QCOMPARE(m_starts, 1);
    // After a successful export the instance and the workbook stay held, which is what lets a
    // later export attach.
    QVERIFY(DBToExcel::Excel == running);
    QVERIFY(DBToExcel::WorkBook);
}

// The films come in the list's own order, by title without regard to case and with Ё next to Е:
// discs 4, 3, 2, 5, 1. Other tests count on the same order.
void TestExport::valuesAsText_data()
{
    QTest::addColumn<bool>("onLoan");
    QTest::addColumn<GridColumns>("columns");
    QTest::addColumn<Rows>("rows");

    // Disc numbers and dates as their texts; NULLs and missing lookups empty;
    // the running time as the time of day alone.
    QTest::newRow("films") << false
                           << GridColumns{{u"IndFilm"_s, u"Диск"_s, 40},
                                          {u"NameR"_s, u"Название"_s, 100},
                                          {u"Prim"_s, u"Примечание"_s, 100},
                                          {u"STime"_s, u"Время"_s, 60},
                                          {u"LookBox"_s, u"Коробка"_s, 50}}
                           << Rows{{u"4"_s, u"амели"_s, u"O'Brien \"50%\""_s, longTime(1, 30, 0), u""_s},
                                   {u"3"_s, u"Брат"_s, u""_s, u""_s, u"B2"_s},
                                   {u"2"_s, u"Ёлки"_s, u"комедия"_s, longTime(1, 30, 0), u"A1"_s},
                                   {u"5"_s, u"Зеркало"_s, u""_s, u""_s, u""_s},
                                   {u"1"_s, u"Матрица"_s, u"фантастика  боевик"_s, longTime(2, 5, 0), u"A1"_s}};
    // Loans run from the newest date to the oldest. The first has no borrower to look up and the
    // second no film, so both lookups are seen giving an empty text.
    QTest::newRow("on loan") << true
                             << GridColumns{{u"Data"_s, u"Дата"_s, 70},
                                            {u"LookFilmR"_s, u"Фильм"_s, 100},
                                            {u"LookLic"_s, u"У кого"_s, 100},
                                            {u"Vozvr"_s, u"Возврат"_s, 70}}
                             << Rows{{shortDate(2025, 12, 19), u"Ёлки"_s, u""_s, u""_s},
                                     {shortDate(2025, 12, 14), u""_s, u"Петрова Анна"_s, u""_s},
                                     {shortDate(2025, 12, 9), u"Матрица"_s, u"Иванов Иван"_s, u""_s}};
}

void TestExport::valuesAsText()
{
    QFETCH(bool, onLoan);
    QFETCH(GridColumns, columns);
    QFETCH(Rows, rows);
    // The conditional picks between two data sources, and the grid gets its columns to match from
    // the same data row.
    QCOMPARE(GridToExcel(*makeGrid(onLoan ? DA->DSView : DA->DSFilm, columns)).outcome, int(ExportDone));
    QCOMPARE(rowsOf(m_sheet->values), rows);
}

// The locales differ in where the morning or afternoon marker stands, in 12 or 24 hours and in
// their digits, which is where a home-made time format would go wrong.
void TestExport::runningTimeAsTheLocaleWritesIt_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << u"C"_s;
    QTest::newRow("Russian") << u"ru_RU"_s;
    QTest::newRow("German") << u"de_DE"_s;
    QTest::newRow("English, 12 hours") << u"en_US"_s;
    QTest::newRow("Korean, the marker first") << u"ko_KR"_s;
    QTest::newRow("Chinese") << u"zh_CN"_s;
    QTest::newRow("Arabic, digits of its own") << u"ar_EG"_s;
    QTest::newRow("Persian") << u"fa_IR"_s;
}

void TestExport::runningTimeAsTheLocaleWritesIt()
{
    QFETCH(QString, locale);
    // A default-built QLocale copies the current default, which is what has to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // A failing QCOMPARE returns from the function early, and the guard still restores the locale
    // for the tests that follow.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    // By the films' order in the list: midnight's hour, the morning, noon, the afternoon, the day's last second.
    const QList<QTime> times{QTime(0, 5, 9), QTime(9, 30, 0), QTime(12, 0, 0), QTime(13, 7, 5), QTime(23, 59, 59)};
    // Times and films pair up by position: disc 4 is listed first and gets 0:05:09, disc 1 is last
    // and gets 23:59:59.
    const QList<int> films{4, 3, 2, 5, 1};
    // The database keeps a time as a fraction of a day of 86,400,000 milliseconds, so noon is
    // stored as 0.5 and 9:30 as 0.39583. Seventeen digits carry a double without loss; fewer could
    // shift a time by a fraction of a second and change the text.
    for (qsizetype i = 0; i < films.size(); ++i)
        m_fixture->exec(u"UPDATE Film SET STime = %1 WHERE IndFilm = %2"_s.arg(
            QString::number(times[i].msecsSinceStartOfDay() / 86400000.0, 'g', 17), QString::number(films[i])));
    // The UPDATEs went past the open dataset, which has to read the rows again before the export.
    DA->Film.Refresh();

    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, {{u"STime"_s, u"Время"_s, 60}})).outcome, int(ExportDone));
    Rows expected;
    for (const QTime &time : times)
        expected.append({QLocale().toString(time, OleDate::longTimeFormat())});
    QCOMPARE(rowsOf(m_sheet->values), expected);
}

// The limit lies between the first two counts: 1000 rows go straight through, 1001 bring the
// question up. The first row's No would block the export if a question did appear.
void TestExport::longListAsksFirst_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("exported");
    QTest::newRow("1000 rows: no question") << 1000 << QMessageBox::No << false << true;
    QTest::newRow("1001 rows, No: nothing") << 1001 << QMessageBox::No << true << false;
    QTest::newRow("1001 rows, Yes: exported") << 1001 << QMessageBox::Yes << true << true;
}

// Answering No still gives ExportDone, as the outcome is checked before the cases part. Only
// m_starts tells the two apart: after No no spreadsheet is started.
void TestExport::longListAsksFirst()
{
    QFETCH(int, rows);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(bool, exported);
    // The seed already holds five films, so 995 are added to reach 1000 and 996 to reach 1001.
    m_fixture->exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Film (NameR) SELECT 'Фильм ' || i FROM n"_s.arg(rows - 5));
    DA->Film.Refresh();
    QCOMPARE(DA->Film.RecordCount(), rows);

    // The application's count isn't reset in init, so only the difference says whether this export
    // showed a message.
    const int messagesBefore = Application.messageCount;
    // Must be in place before the export, which waits inside the question until it is answered.
    MessageBoxAnswer box(answer);
    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, FilmColumns)).outcome, int(ExportDone));

    QCOMPARE(box.answered, asked);
    QCOMPARE(Application.messageCount - messagesBefore, asked ? 1 : 0);
    if (asked) {
        QCOMPARE(box.text, u"В списке > 1000 строк! Вы действительно хотите сформировать список?"_s);
        QCOMPARE(box.caption, u"Создание списка"_s);
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(Application.lastMessage.flags, MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO);
    }
    QCOMPARE(m_starts, exported ? 1 : 0);
    // Without an export m_sheet is still null, so its values may be looked at only in this case.
    if (exported)
        QCOMPARE(m_sheet->values.size(), size_t(rows));
}

void TestExport::widthsAndCutTitles()
{
    // Twenty-six characters, of which the first 20 are kept. The cut falls right after the second
    // space, so the title ends with a space and the comparison shows it isn't trimmed.
    const QString title = u"Английское название фильма"_s;
    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, {{u"NameE"_s, title, 211}, {u"NameR"_s, u"Н"_s, 50}})).outcome,
             int(ExportDone));
    QCOMPARE(m_sheet->widths.size(), 2);
    // The width comes from a multiplication of doubles, so it is compared with a tolerance.
    QVERIFY(qFuzzyCompare(m_sheet->widths[0], 28.6327));
    QVERIFY(qFuzzyCompare(m_sheet->widths[1], 6.785));
    QVERIFY(m_sheet->log.contains(u"Cells(1,1) := "_s + title.left(20)));
    // This table keeps the width in grid pixels, 211, while the sheet received the converted
    // 28.6327.
    const std::vector<DBToExcel::TExcelColumn> table = ExcelColumnsOf(*m_grid);
    QCOMPARE(table[0].Title, title.left(20));
    QCOMPARE(table[0].Width, 211);
    QCOMPARE(rowsOf(m_sheet->values).first(), (QStringList{u"Amelie"_s, u"амели"_s}));
}

// The export has to follow the columns as shown, not as added: titles, widths and values all move
// together when a header is dragged.
void TestExport::followsDraggedColumns()
{
    DBGrid *grid = makeGrid(DA->DSFilm, FilmColumns);
    grid->horizontalHeader()->moveSection(0, 2); // Название to the end
    QCOMPARE(GridToExcel(*grid).outcome, int(ExportDone));

    QStringList titles;
    // The titles are fished out of the log in call order: row 1 cells only, each cut after " := ".
    for (const QString &line : std::as_const(m_sheet->log))
        if (line.startsWith(u"Cells(1,"_s))
            titles.append(line.section(u" := "_s, 1));
    QCOMPARE(titles, (QStringList{u"Время"_s, u"Коробка"_s, u"Название"_s}));
    // The widest column, 211 pixels, was added first and must now be the third.
    QVERIFY(qFuzzyCompare(m_sheet->widths[2], 28.6327));
    QCOMPARE(rowsOf(m_sheet->values).last(), (QStringList{longTime(2, 5, 0), u"A1"_s, u"Матрица"_s}));
}

// Twenty-eight columns pass Z, the 26th, so the last is AB. Each shows the same field, and the far
// end of the first row must hold disc 4 like its start.
void TestExport::moreThan21Columns()
{
    GridColumns columns;
    for (int k = 1; k <= 28; ++k)
        columns.append({u"IndFilm"_s, u"Столбец "_s + QString::number(k), 40});
    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, columns)).outcome, int(ExportDone));
    QVERIFY(m_sheet->log.contains(u"Cells(1,28) := Столбец 28"_s));
    // 40 pixels times 0.1357 is 5.428.
    QVERIFY(m_sheet->log.contains(u"Columns(AB:AB).ColumnWidth := 5.428"_s));
    QVERIFY(m_sheet->log.contains(u"Range(Cells(2,1),Cells(6,28)).Value := 5x28"_s));
    QCOMPARE(m_sheet->values.front().back(), u"4"_s);
}

// The second export finds the instance that the first left running: one start, two workbooks, and
// no Quit between them.
void TestExport::attachesToTheRunningInstance()
{
    DBGrid *grid = makeGrid(DA->DSFilm, FilmColumns);
    QCOMPARE(GridToExcel(*grid).outcome, int(ExportDone));
    QCOMPARE(GridToExcel(*grid).outcome, int(ExportDone));
    QCOMPARE(m_starts, 1);
    QCOMPARE(m_sheet->log.count(u"Workbooks.Add"_s), 2);
    QVERIFY(!m_sheet->log.contains(u"Quit"_s));
}

void TestExport::stoppedByItsProgress()
{
    auto running = std::static_pointer_cast<RecordingSpreadsheet>(SpreadsheetClasses::CreateObject(ExcelProgId));
    // Puts the cursor away from both the first and the last row, so that a walk through the rows
    // that doesn't return is noticed.
    DA->Film.setRecNo(4);
    StopAtRow progress(3);
    // Calls the layer under GridToExcel directly, as a progress can be handed in here. The columns
    // and the font size of 14 are given by hand because no grid takes part.
    const ExportResult result = QueryToExcel(DA->Film, {{u"NameR"_s, u"Название"_s, 100}}, 14, progress);

    // A stop is an outcome of its own, with no reason to show and no file.
    QCOMPARE(result.outcome, int(ExportCancelled));
    QVERIFY(result.reason.isEmpty());
    QVERIFY(result.file.path.isEmpty());
    QCOMPARE(progress.told, (QStringList{u"1/5"_s, u"2/5"_s, u"3/5"_s}));
    // The unfinished workbook is closed without saving and the instance ended, in that order.
    QCOMPARE(running->log.mid(running->log.size() - 2), (QStringList{u"Close(false)"_s, u"Quit"_s}));
    QVERIFY(!DBToExcel::Excel);
    QVERIFY(!DBToExcel::WorkBook);
    // The walk switches the dataset's controls off; left so after a stop, the grid on screen would
    // no longer follow the data.
    QVERIFY(!DA->Film.ControlsDisabled());
    QCOMPARE(DA->Film.RecNo(), 4);
}

// Each row breaks the export at a later point. failAt names the call at which the recorder fails;
// an empty one lets every call through, and the missing field causes the failure instead.
void TestExport::failureDropsTheWorkbook_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("ending");
    QTest::addColumn<bool>("walked"); // the rows were walked before the failure
    const QStringList closeAndQuit{u"Close(false)"_s, u"Quit"_s};
    // With no workbook made there is nothing to close, so the log ends with the failed Add and
    // Quit.
    QTest::newRow("no workbook") << u"Workbooks.Add"_s << u"NameE"_s << QStringList{u"Workbooks.Add"_s, u"Quit"_s}
                                 << false;
    QTest::newRow("title") << u"Cells(1,2) :="_s << u"NameE"_s << closeAndQuit << false;
    QTest::newRow("column width") << u"Columns(B:B)"_s << u"NameE"_s << closeAndQuit << false;
    QTest::newRow("field missing") << QString() << u"NoSuchField"_s << closeAndQuit << true;
    QTest::newRow("values") << u"Range(Cells(2,1),Cells(6,2)).Value"_s << u"NameE"_s << closeAndQuit << true;
    // The last step fails with all the values already in the sheet, and the workbook must be
    // dropped all the same.
    QTest::newRow("showing") << u"Visible"_s << u"NameE"_s << closeAndQuit << true;
}

void TestExport::failureDropsTheWorkbook()
{
    QFETCH(QString, failAt);
    QFETCH(QString, field);
    QFETCH(QStringList, ending);
    QFETCH(bool, walked);
    auto running = std::static_pointer_cast<RecordingSpreadsheet>(SpreadsheetClasses::CreateObject(ExcelProgId));
    // Set after the instance is made and before the export, which then attaches to this very one.
    running->failAt = failAt;
    DA->Film.setRecNo(4);

    DBGrid *grid = makeGrid(DA->DSFilm, {{u"NameR"_s, u"Название"_s, 100}, {field, u"Второй"_s, 100}});
    const ExportResult failed = GridToExcel(*grid);
    QCOMPARE(failed.outcome, int(ExportFailed));
    QVERIFY(!failed.reason.isEmpty());

    // Only the tail is compared, since how many calls come before it depends on where the failure
    // struck.
    QCOMPARE(running->log.mid(running->log.size() - ending.size()), ending);
    QVERIFY(!DBToExcel::Excel);
    QVERIFY(!DBToExcel::WorkBook);
    QVERIFY(!DA->Film.ControlsDisabled());
    // A failure before the rows leaves the cursor on 4; one after the walk leaves it on the first
    // row. A stop through the progress, by contrast, ends on the old row.
    QCOMPARE(DA->Film.RecNo(), walked ? 1 : 4);

    // The spreadsheet that failed is let go: the next export starts another.
    running.reset();
    // The test's own two references go first, so that nothing here keeps the failed instance alive
    // while the next export looks for one.
    m_sheet.reset();
    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, FilmColumns)).outcome, int(ExportDone));
    // One start by the test and one by the second export.
    QCOMPARE(m_starts, 2);

    MessageBoxAnswer box(QMessageBox::Ok);
    // With an empty reason the message is the plain sentence alone; failedExportLeavesNoFile
    // covers the one with a reason added.
    ShowExportOutcome({ExportFailed, {}, {}});
    QCOMPARE(box.text, u"Не удалось сформировать список. Ничего не сохранено."_s);
}

// A class that isn't registered has its own outcome and message. A factory that throws and one
// that returns null are told to the user alike.
void TestExport::noSpreadsheet_data()
{
    QTest::addColumn<int>("kind"); // 0 unregistered, 1 a factory that throws, 2 one that gives nothing
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    const QString notStarted = u"Не удалось запустить программу для работы с таблицами. Список не создан."_s;
    QTest::newRow("no class") << 0 << int(ExportNoClass)
                              << u"Не найдена программа для работы с таблицами. Список не создан."_s;
    QTest::newRow("start throws") << 1 << int(ExportNotStarted) << notStarted;
    QTest::newRow("start gives nothing") << 2 << int(ExportNotStarted) << notStarted;
}

void TestExport::noSpreadsheet()
{
    QFETCH(int, kind);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    // The throwing factory spells out its return type, since a lambda that only throws would be
    // taken to return void and would not fit the registration.
    if (kind == 0)
        SpreadsheetClasses::Unregister(ExcelProgId);
    else if (kind == 1)
        SpreadsheetClasses::Register(
            ExcelProgId, []() -> std::shared_ptr<Spreadsheet> { throw SpreadsheetError(u"не запускается"_s); });
    else
        SpreadsheetClasses::Register(ExcelProgId, [] { return std::shared_ptr<Spreadsheet>(); });
    DA->Film.setRecNo(3);

    const ExportResult result = GridToExcel(*makeGrid(DA->DSFilm, FilmColumns));
    QCOMPARE(result.outcome, outcome);
    QVERIFY(!DBToExcel::Excel);
    QCOMPARE(DA->Film.RecNo(), 3); // nothing was read

    // Answers the box that ShowExportOutcome opens and keeps its text, caption and icon for the
    // checks.
    MessageBoxAnswer box(QMessageBox::Ok);
    ShowExportOutcome(result);
    QCOMPARE(box.text, message);
    QCOMPARE(box.caption, u"Создание списка"_s);
    QCOMPARE(box.icon, QMessageBox::Critical);
}

// There is no letter for zero, so the numbers around each carry matter: 26 is Z and 27 AA, 52 is 1
// × 26 + 26, AZ, 53 is 2 × 26 + 1, BA, and 702 is 26 × 26 + 26, ZZ, just before AAA.
void TestExport::columnLetters_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("letters");
    const std::pair<int, const char *> table[] = {{1, "A"},   {21, "U"},  {26, "Z"},   {27, "AA"},  {28, "AB"},
                                                  {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto &[column, letters] : table)
        QTest::addRow("%d", column) << column << QString::fromLatin1(letters);
}

void TestExport::columnLetters()
{
    QFETCH(int, column);
    QFETCH(QString, letters);
    QCOMPARE(ColumnLetters(column), letters);
}

// Follows one export from the grid to the file on disk, with a failing attempt to open it. That
// failure doesn't undo the export: the outcome stays ExportDone, the file stays and only the
// message differs.
void TestExport::savedFileReadBack()
{
    QTemporaryDir documents;
    useXlsx(documents.path());
    m_openWorks = false;
    DBGrid *grid = makeGrid(DA->DSFilm, {{u"IndFilm"_s, u"Диск"_s, 211},
                                         {u"NameR"_s, u"Название"_s, 100},
                                         {u"STime"_s, u"Время"_s, 60},
                                         {u"Prim"_s, u"Примечание"_s, 150}});
    const ExportResult result = GridToExcel(*grid);
    QCOMPARE(result.outcome, int(ExportDone));

    const QStringList files = filesIn(documents.path());
    QCOMPARE(files.size(), 1); // no temporary left beside it
    // The time isn't fixed here, so the name is checked for its shape alone.
    QVERIFY2(QRegularExpression(u"^Список фильмов \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.xlsx$"_s)
                 .match(files.first())
                 .hasMatch(),
             qPrintable(files.first()));
    const QString path = QDir(documents.path()).filePath(files.first());
    // Opening is tried once, on the finished file's final name.
    QCOMPARE(m_openedFiles, QStringList{path});
    QCOMPARE(result.file.path, path);

    const QJsonObject sheet = readXlsx(path);
    const QJsonArray cells = sheet[u"cells"_s].toArray();
    // One row of titles and five films.
    QCOMPARE(cells.size(), 6);
    const QStringList titles{u"Диск"_s, u"Название"_s, u"Время"_s, u"Примечание"_s};
    const Rows data{{u"4"_s, u"амели"_s, longTime(1, 30, 0), u"O'Brien \"50%\""_s},
                    {u"3"_s, u"Брат"_s, u""_s, u""_s},
                    {u"2"_s, u"Ёлки"_s, longTime(1, 30, 0), u"комедия"_s},
                    {u"5"_s, u"Зеркало"_s, u""_s, u""_s},
                    {u"1"_s, u"Матрица"_s, longTime(2, 5, 0), u"фантастика  боевик"_s}};
    for (int row = 0; row < cells.size(); ++row) {
        const QJsonArray line = cells[row].toArray();
        QCOMPARE(line.size(), 4);
        for (int column = 0; column < 4; ++column) {
            const QJsonObject cell = line[column].toObject();
            // Counted from 1 like the sheet's own rows, to find the failing cell at a glance.
            const QString at = u"row %1, column %2"_s.arg(row + 1).arg(column + 1);
            const QString expected = row == 0 ? titles[column] : data[row - 1][column];
            // An empty cell comes back as JSON null, whose toString is empty, so it matches an
            // empty expected text without a case of its own.
            QVERIFY2(cell[u"v"_s].toString() == expected, qPrintable(at + u": "_s + cell[u"v"_s].toString()));
            // Only a filled cell carries a text type; an empty one has none to check.
            if (!expected.isEmpty())
                QVERIFY2(cell[u"t"_s].toString() == u"s"_s, qPrintable(at)); // text, not a number
            // The text format covers the rows' whole block, empty cells included, while the titles
            // keep the default format and size.
            QVERIFY2(cell[u"f"_s].toString() == (row == 0 ? u"General"_s : u"@"_s), qPrintable(at));
            QVERIFY2(cell[u"s"_s].toDouble() == (row == 0 ? 11.0 : 14.0), qPrintable(at));
        }
    }
    const QJsonObject widths = sheet[u"widths"_s].toObject();
    // The stored width adds the cell's padding: 28.6327 × 7 + 5 is 205.43 pixels, cut to 205; 205
    // / 7, cut to a 256th, is 29.28515625.
    QCOMPARE(widths[u"A"_s].toDouble(), 29.28515625);
    // The grid widths are 100, 60 and 150 for B, C and D, and their order must survive the
    // conversion.
    QVERIFY(widths[u"B"_s].toDouble() > widths[u"C"_s].toDouble());
    QVERIFY(widths[u"D"_s].toDouble() > widths[u"B"_s].toDouble());

    MessageBoxAnswer box(QMessageBox::Ok);
    ShowExportOutcome(result);
    QCOMPARE(box.text, u"Список сохранён в файл «"_s + files.first() + u"» в папке «"_s
                           + QDir::toNativeSeparators(documents.path()) + u"», но открыть его не удалось."_s);
}

// Texts that XML can't hold or that the sheet's "_xHHHH_" escapes could garble. Each must be shown
// exactly as it was typed.
void TestExport::textsReadBackAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QString controls; // every C0 control, tab, line feed and carriage return among them
    // Runs from U+0001 to U+001F. NUL has rows of its own.
    for (char16_t u = 1; u < 0x20; ++u)
        controls += QChar(u);
    // XML allows neither U+FFFE nor U+FFFF, even as a character reference, so both have to go in
    // as escapes.
    QTest::newRow("U+FFFE") << u"до\uFFFEпосле"_s;
    QTest::newRow("U+FFFF") << u"\uFFFF"_s;
    // The literal takes its length from the array, so the text goes on after the NUL instead of
    // ending there.
    QTest::newRow("NUL inside") << u"до\0после"_s;
    QTest::newRow("NUL alone") << QString(QChar(0));
    // Half a surrogate pair has no valid UTF-8 form; written without an escape it would be lost or
    // replaced.
    QTest::newRow("first half of a pair alone") << u"а\xD83Dб"_s;
    QTest::newRow("second half of a pair alone") << u"\xDE00"_s;
    QTest::newRow("first half of a pair at the end") << u"а\xD83D"_s;
    QTest::newRow("a whole pair") << u"смайлик 😀"_s;
    QTest::newRow("C0 controls") << u"а"_s + controls + u"б"_s;
    // Written as it stands, this would be shown as "A". With its first underscore escaped,
    // "_x005F_x0041_" is shown as typed, because the reader goes on after the escape it has just
    // replaced.
    QTest::newRow("typed like an escape") << u"_x0041_"_s;
    QTest::newRow("typed like an escaped underscore") << u"_x005F_"_s;
    QTest::newRow("typed like an escape, small letters") << u"_x00e9_"_s;
    // Two escape-like words touch here, so each opening underscore has to be judged by itself.
    QTest::newRow("escapes among words") << u"Фильм_x0041__x0042_ и __x0043__"_s;
    // A typed look-alike beside the real control character: only the second may become a control
    // when shown.
    QTest::newRow("typed like an escape, by a control") << u"_x0001_\u0001"_s;
    // Two digits, a capital X, a letter that is no hex digit, a space before the last underscore:
    // none is an escape, and none may be changed.
    QTest::newRow("almost escapes") << u"_x41_ _X0041_ _x004G_ _x0041 _"_s;
}

void TestExport::textsReadBackAsTyped()
{
    QFETCH(QString, text);
    // The text is passed twice because the first goes in through a single cell and the second
    // through a block, and both ways must keep it.
    QCOMPARE(shownAfterSaving({text, text}), (QStringList{text, text}));
}

// A cell holds 32,767 characters. A pair after 32,766 letters would need 32,768, so it is dropped
// whole. After 32,760 letters one seven-character escape fills the cell exactly and the second is
// left out.
void TestExport::overlongTextIsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letters") << QString(40000, u'я') << QString(32767, u'я');
    QTest::newRow("a pair is not split") << QString(32766, u'я') + u"😀"_s << QString(32766, u'я');
    // An escape ("_xFFFE_") counts as its seven characters and goes in whole or not at all.
    QTest::newRow("an escape is not split")
        << QString(32760, u'я') + u"\uFFFE\uFFFE"_s << QString(32760, u'я') + u"\uFFFE"_s;
}

void TestExport::overlongTextIsCut()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(shownAfterSaving({text}), QStringList{shown});
}

namespace {
// What stands in the export's way.
enum Obstacle : int { NoObstacle, AFile, AFolderWithoutWriting, AFullDisk, AReadOnlyDisk };
} // namespace

// Each row puts one obstacle in the way and gives the exact reason the user must read. When
// "folder" goes deeper than "at", the export has to make a folder first; when they are equal, it
// only has to write there.
void TestExport::failedExportLeavesNoFile_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("obstacle");
    QTest::addColumn<QString>("at");     // the obstacle's path in the documents folder
    QTest::addColumn<QString>("folder"); // the export's folder there; empty: the documents folder itself
    QTest::addColumn<QString>("reason"); // what the user is told besides; %1: the documents folder
    // The opening quote is closed by each row after its own folder. Both places marked %1 in a
    // row's text are filled by the single arg call in the test.
    const QString cannotMake = u"Не удалось создать папку «%1/"_s;
    const QString cannotWrite = u"Не удалось записать файл в папку «%1/"_s;
    QTest::newRow("a field missing") << u"NoSuchField"_s << int(NoObstacle) << QString() << QString()
                                     << u"В наборе данных Film нет поля NoSuchField"_s;
    QTest::newRow("a file on the folder's way") << u"NameE"_s << int(AFile) << u"занято"_s << u"занято/Документы"_s
                                                << cannotMake + u"занято/Документы»: «%1/занято» — файл, а не папка"_s;
    QTest::newRow("the folder is a file") << u"NameE"_s << int(AFile) << u"занято"_s << u"занято"_s
                                          << cannotMake + u"занято»: «%1/занято» — файл, а не папка"_s;
    QTest::newRow("no permission to make the folder")
        << u"NameE"_s << int(AFolderWithoutWriting) << u"закрыто"_s << u"закрыто/Документы"_s
        << cannotMake + u"закрыто/Документы»: нет прав на запись"_s;
    QTest::newRow("no permission to write in the folder")
        << u"NameE"_s << int(AFolderWithoutWriting) << u"закрыто"_s << u"закрыто"_s
        << cannotWrite + u"закрыто»: нет прав на запись"_s;
    QTest::newRow("no space left") << u"NameE"_s << int(AFullDisk) << u"диск"_s << u"диск"_s
                                   << cannotWrite + u"диск»: на диске не осталось места"_s;
    QTest::newRow("a read-only disk") << u"NameE"_s << int(AReadOnlyDisk) << u"диск"_s << u"диск"_s
                                      << cannotWrite + u"диск»: диск доступен только для чтения"_s;
}

void TestExport::failedExportLeavesNoFile()
{
    QFETCH(QString, field);
    QFETCH(int, obstacle);
    QFETCH(QString, at);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QTemporaryDir documents;
    const QString blocked = documents.filePath(at);
    // The test's own files, which must be the only ones left afterwards.
    QStringList planted;
    switch (obstacle) {
    case AFile: {
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        planted.append(at);
        break;
    }
    case AFolderWithoutWriting:
        // Reading stays allowed so that filesUnder can still look inside; only making entries is
        // forbidden.
        QVERIFY(QDir().mkdir(blocked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case AFullDisk:
    case AReadOnlyDisk: {
        QVERIFY(QDir().mkdir(blocked));
        // Mounted over the folder just made, so the path stays the same while the space and the
        // right to write are the small disk's.
        if (!mountSmallDisk(blocked, "16k", obstacle == AReadOnlyDisk))
            QSKIP("a disk of the test's own needs the right to mount one");
        if (obstacle == AFullDisk) {
            QFile filler(blocked + u"/заполнено"_s);
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            // Unbuffered, so each write meets the disk at once and the loop ends when the disk is
            // full. Buffered, the writes would seem to succeed for a while.
            while (filler.write(QByteArray(4096, 'x')) > 0) {}
            planted.append(at + u"/заполнено"_s);
        }
        break;
    }
    }
    // Declared after the temporary folder and therefore run before its removal, which would fail
    // on a mounted disk. MNT_DETACH lets go of the disk even if something still uses it.
    const auto unmount = qScopeGuard([&] {
        if (obstacle == AFullDisk || obstacle == AReadOnlyDisk)
            umount2(QFile::encodeName(blocked).constData(), MNT_DETACH);
    });

    useXlsx(folder.isEmpty() ? documents.path() : documents.filePath(folder));
    const ExportResult result =
        GridToExcel(*makeGrid(DA->DSFilm, {{u"NameR"_s, u"Название"_s, 100}, {field, u"Второй"_s, 100}}));
    QCOMPARE(result.outcome, int(ExportFailed));
    // Looks into subfolders and at hidden files, so an unfinished file left by the export would
    // show up here.
    QCOMPARE(filesUnder(documents.path()), planted);
    QVERIFY(m_openedFiles.isEmpty());
    QVERIFY(result.file.path.isEmpty());

    MessageBoxAnswer box(QMessageBox::Ok);
    ShowExportOutcome(result);
    // The reason follows on a line of its own, and the closing full stop is added by the message,
    // not by the reason.
    QCOMPARE(box.text, u"Не удалось сформировать список. Ничего не сохранено.\n"_s
                           + reason.arg(QDir::toNativeSeparators(documents.path())) + u'.');
    QCOMPARE(box.caption, u"Создание списка"_s);
}

// The rows spell out when a file is removed: it has an unfinished export's name, belongs to this
// user, isn't locked, and either holds something or is old. An unlocked file with content is a
// dead export's at any age, as the lock goes with the process.
void TestExport::leftoversOfKilledExports_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minutes"); // since it was last written
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("locked");  // as by an export still writing it
    QTest::addColumn<bool>("foreign"); // another user's
    QTest::addColumn<bool>("removed");
    QTest::newRow("an old one nobody writes") << UnfinishedName << 60 << false << false << false << true;
    QTest::newRow("an old empty one") << UnfinishedName << 60 << true << false << false << true;
    QTest::newRow("a killed export's, just now") << UnfinishedName << 0 << false << false << false << true;
    QTest::newRow("one being written") << UnfinishedName << 0 << false << true << false << false;
    QTest::newRow("one written for an hour") << UnfinishedName << 60 << false << true << false << false;
    // Between making its file and locking it an export has an empty, unlocked one. Only its fresh
    // time tells it from a dead export's, so it must stay.
    QTest::newRow("one just made, not locked yet") << UnfinishedName << 0 << true << false << false << false;
    QTest::newRow("another user's") << UnfinishedName << 60 << false << false << true << false;
    QTest::newRow("another name") << u".filmcat-0b7c1d2e.xlsx"_s << 60 << false << false << false << false;
}

void TestExport::leftoversOfKilledExports()
{
    QFETCH(QString, name);
    QFETCH(int, minutes);
    QFETCH(bool, empty);
    QFETCH(bool, locked);
    QFETCH(bool, foreign);
    QFETCH(bool, removed);
    QTemporaryDir documents;
    // Stays open to the end of the test, since closing it would drop the lock that stands for a
    // running export.
    QFile planted(documents.filePath(name));
    QVERIFY(planted.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    if (!empty)
        QVERIFY(planted.write("PK\x03\x04 half a workbook") > 0);
    // A group of -1 leaves the group as it is. The row is skipped where the process may not give
    // files away.
    if (foreign && fchown(planted.handle(), geteuid() + 1, gid_t(-1)) != 0)
        QSKIP("giving a file to another user needs the right to");
    // Comes after the write, which would set the time to now again; for the same reason the file
    // is unbuffered, or the bytes could land later.
    QVERIFY(
        planted.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutes), QFileDevice::FileModificationTime));
    if (locked)
        QVERIFY(lockForWriting(planted.handle()));

    // There is no separate cleaning call: the next export into the folder is what clears the
    // leftovers.
    useXlsx(documents.path());
    QCOMPARE(GridToExcel(*makeGrid(DA->DSFilm, FilmColumns)).outcome, int(ExportDone));
    QCOMPARE(QFileInfo::exists(planted.fileName()), !removed);
    QCOMPARE(filesIn(documents.path()).size(), removed ? 1 : 2); // and the list
}

// A link at the list's name makes that name taken, whether or not it leads to a file, so the list
// becomes "(2)". A link at an unfinished file's name doesn't affect the list's name and isn't
// cleared away as a leftover.
void TestExport::plantedLinksStayUntouched_data()
{
    QTest::addColumn<QString>("link"); // its name in the documents folder
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("saved"); // the list's file name
    QTest::newRow("at the list's name, to no file") << ListName + u".xlsx"_s << false << ListName + u" (2).xlsx"_s;
    QTest::newRow("at the list's name, to a file") << ListName + u".xlsx"_s << true << ListName + u" (2).xlsx"_s;
    QTest::newRow("at an unfinished file's name, to no file") << UnfinishedName << false << ListName + u".xlsx"_s;
    QTest::newRow("at an unfinished file's name, to a file") << UnfinishedName << true << ListName + u".xlsx"_s;
}

void TestExport::plantedLinksStayUntouched()
{
    QFETCH(QString, link);
    QFETCH(bool, targetExists);
    QFETCH(QString, saved);
    QTemporaryDir documents;
    // A second folder, so that anything written through the link shows up outside the export's
    // own.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"чужой файл"_s);
    const QByteArray content = "чужое";
    // Old enough to pass for a leftover, were the link followed.
    const QDateTime written = QDateTime::currentDateTime().addDays(-1);
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(file.write(content) == content.size());
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // Made after the target is finished; in the rows without a target it points to a file that
    // doesn't exist.
    QVERIFY(QFile::link(target, documents.filePath(link)));

    // The fixed time is what makes the export choose exactly the name the link occupies.
    useXlsx(documents.path(), ExportTime);
    const ExportResult result = GridToExcel(*makeGrid(DA->DSFilm, FilmColumns));
    QCOMPARE(result.outcome, int(ExportDone));
    QCOMPARE(result.file.path, documents.filePath(saved));
    // Titles and five films: the list is a whole workbook of its own, not something reached
    // through the link.
    QCOMPARE(readXlsx(result.file.path)[u"cells"_s].toArray().size(), 6);

    // Reads the link itself, so it shows that the link is still there and still points to the same
    // place.
    QCOMPARE(QFileInfo(documents.filePath(link)).symLinkTarget(), target);
    // For a link to no file this is the real check: saving through it would have created the
    // target.
    QCOMPARE(filesIn(elsewhere.path()), targetExists ? QStringList{u"чужой файл"_s} : QStringList{});
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // The content alone would not reveal a file rewritten with the same bytes or touched in
        // passing.
        QCOMPARE(QFileInfo(target).lastModified(), written);
    }
}

// The first name carries no number; after that counting starts at 2 and goes on to the first
// number not in use.
void TestExport::fileNamesNeverOverwrite()
{
    QTemporaryDir documents;
    const QDateTime &at = ExportTime;
    const QString stem = documents.filePath(ListName);
    QCOMPARE(freeListFileName(documents.path(), at), stem + u".xlsx"_s);
    for (const QString &taken : QStringList{stem + u".xlsx"_s, stem + u" (2).xlsx"_s}) {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(freeListFileName(documents.path(), at), stem + u" (3).xlsx"_s);
    // An ordinary check for existence follows a link and finds nothing here, yet the name is in
    // use. It must be passed over, so the answer moves on to "(4)".
    QVERIFY(QFile::link(documents.filePath(u"нет такого"_s), stem + u" (3).xlsx"_s)); // a link to nowhere
    QCOMPARE(freeListFileName(documents.path(), at), stem + u" (4).xlsx"_s);
}

// A file that takes the chosen name between its choice and the export's
// last step is never replaced: the export, stopped right there in a process
// of its own, then finds the next free name.
void TestExport::fileThatTakesTheNameMeanwhileStays()
{
    // A second catalogue, made only to be opened by the other process; the one from init is in use
    // by this process.
    CatalogueFixture fixture;
    fixture.seed();
    QTemporaryDir documents;
    QProcess exporting;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Asks the export program to stop itself once it has chosen the name and before the file gets
    // it.
    environment.insert(u"FILMCAT_STOP_AT"_s, u"export-named"_s);
    exporting.setProcessEnvironment(environment);
    // A second early, so that the range of names planted below surely begins before the one the
    // export picked.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    exporting.start(QStringLiteral(EXPORTRUN), {fixture.path(), documents.path()});
    QVERIFY(exporting.waitForStarted());
    const QString state = u"/proc/"_s + QString::number(exporting.processId()) + u"/stat"_s;
    // The process state is the field after the program's name in brackets, so the text past the
    // ")" begins with it; T means stopped by a signal.
    const auto stopped = [&state] { return bytesOf(state).split(')').value(1).trimmed().startsWith('T'); };
    // Also ends when the program has finished or crashed, to save waiting the full minute; the
    // next line then fails, as nothing is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(stopped() || exporting.state() != QProcess::Running, 60000);
    QVERIFY(stopped());
    // Whichever second it named the list by, that name is taken now.
    QStringList planted;
    // Names hold whole seconds, so one file for each second from the start to a second from now
    // covers every name the export can have chosen. The limit is worked out anew on each pass and
    // keeps up with the clock.
    for (QDateTime at = started; at <= QDateTime::currentDateTime().addSecs(1); at = at.addSecs(1)) {
        planted.append(freeListFileName(documents.path(), at));
        writeBytes(planted.last(), "the user's own");
    }
    ::kill(pid_t(exporting.processId()), SIGCONT);
    QVERIFY(exporting.waitForFinished(60000));
    // The export must succeed under another name, not give up because its first choice was taken.
    QCOMPARE(exporting.exitCode(), 0);
    for (const QString &name : planted)
        QCOMPARE(bytesOf(name), QByteArray("the user's own"));
    // One file more than was planted: the list itself. Had it replaced one of them, the count
    // would be equal.
    QCOMPARE(QDir(documents.path()).entryList(QDir::Files).size(), planted.size() + 1);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// below the class.
FILMCAT_GUI_TEST_MAIN(TestExport)
#include "tst_export.moc"
