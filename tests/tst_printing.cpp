// A grid's list on paper: printed to a PDF file by the drawing the print
// preview shows, and read back with pdftotext; the preview as the window
// opens it; a cancel, and a file name that cannot take a PDF.
#include "platform/db/DatabaseError.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ProgressWatch.h"
#include "tests/support/ShownList.h"
#include "ui/main/GridPrint.h"

#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Added to the five seeded films, so the found list then holds 305 rows.
constexpr int LongList = 300; // films, over several pages

// The page texts of a PDF file, as pdftotext lays them out.
QStringList pagesOf(const QString &pdf)
{
    // The last argument "-" sends the text to standard output instead of a file. A timeout or a
    // non-zero exit gives an empty list, which the callers' page counts then refuse.
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // A form feed ends a page rather than standing between two, so one page reads as "text\f" and
    // splits into the text and a blank piece, dropped below.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The texts stand in the line in this order, blanks counted as one.
bool inOrder(const QString &line, const QStringList &texts)
{
    // The layout output pads columns with runs of blanks; both sides are simplified so that the
    // padding does not matter.
    const QString simple = line.simplified();
    qsizetype at = 0;
    for (const QString &text : texts) {
        // An empty cell leaves nothing on paper to look for.
        if (text.simplified().isEmpty())
            continue;
        // The search starts where the previous text ended, so equal texts need separate places: in
        // "a b a" the texts a, a are found at 0 and 4, while "a b" fails on the second.
        at = simple.indexOf(text.simplified(), at);
        if (at < 0)
            return false;
        at += text.simplified().size();
    }
    return true;
}

// The first row whose cells stand on no line after the previous row's, empty when every one does.
QString missingRow(const QString &text, const QList<QStringList> &rows)
{
    const QStringList lines = text.split(u'\n');
    // Moves only forward, so a row printed out of its order counts as missing. Lines that match no
    // row, such as titles and footers, are passed over.
    qsizetype next = 0;
    for (const QStringList &row : rows) {
        while (next < lines.size() && !inOrder(lines[next], row))
            ++next;
        if (next == lines.size())
            return row.join(u" | "_s);
        // A line serves one row only: two equal rows need two printed lines.
        ++next;
    }
    return {};
}

} // namespace

// Each case arranges a grid in a real window, prints it through print() and compares the PDF's
// text with what the grid shows. init and cleanup run around every data row, so added films, moved
// columns and files never reach the next case.
class TestPrinting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listOnPaper_data();
    void listOnPaper();
    void longListOnSeveralPages();
    void longTextWrappedInItsCell();
    void cancelPrintsNothing_data();
    void cancelPrintsNothing();
    void refusedFile_data();
    void refusedFile();
    void previewShowsTheList();

private:
    // The tab of the grid shown, and its list found or sorted as the case says.
    void arrange(DBGrid *grid, int tab, const QString &how);
    bool print(DBGrid *grid, const QString &listName, const QString &pdf);
    void addFilms(int count);

    // Owned here along with the folder: made in init, deleted in cleanup, null in between.
    MainWindowFixture *m_fixture = nullptr;
    QTemporaryDir *m_folder = nullptr;
};

void TestPrinting::initTestCase()
{
    // A skip in initTestCase skips every test of the class.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext is not installed (Debian: poppler-utils): the printed pages cannot be read back");
    obeyFilePermissions();
    Application.Initialize();
    // Dates as a Russian user sees them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestPrinting::init()
{
    m_fixture = new MainWindowFixture;
    m_folder = new QTemporaryDir;
}

void TestPrinting::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
    // refusedFile may have taken the write permission away, and without it the folder's entries
    // could not be deleted with the folder.
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    delete m_folder;
    m_folder = nullptr;
    // cancelPrintsNothing sets this shared value to 0. It is put back here because cleanup also
    // runs after a check has failed and left the test early.
    WorkProgress::ShowAfterMs = 500;
}

void TestPrinting::arrange(DBGrid *grid, int tab, const QString &how)
{
    // The tab is opened first, as the clicks below act on what it shows. An empty "how" leaves the
    // list as it came.
    Gui::clickTab(m_fixture->window->PageControl, tab);
    if (how == u"find all")
        Gui::click(m_fixture->window->BitBtnLists);
    else if (how == u"sort by Name")
        Gui::clickTitle(grid, 3);
    else if (how == u"running time first")
        grid->Columns(4).setIndex(0);
}

// True when the list was printed, false when the user cancelled; a file name that cannot be
// written comes out as a DatabaseError.
bool TestPrinting::print(DBGrid *grid, const QString &listName, const QString &pdf)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return PrintRows(printer, *grid, listName);
}

void TestPrinting::addFilms(int count)
{
    // The recursive part counts from 1 up to the given number: 300 adds "Фильм №1" to "Фильм
    // №300". The first row does not depend on the limit, so a count of 0 would still add one film.
    m_fixture->catalogue.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO Film (NameR, NameE) SELECT 'Фильм №' || i, 'Film ' || i FROM n"_s.arg(count));
}

void TestPrinting::listOnPaper_data()
{
    // A function that picks the grid, not the grid itself: this runs before init, when there is no
    // window yet.
    QTest::addColumn<PickGrid>("pick");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QStringList>("seen"); // texts of the seeded rows, Cyrillic, quotes, letters beside "е"
    const QStringList films{u"Матрица"_s, u"Ёлки"_s, u"O'Brien \"50%\""_s, u"Зеркало"_s};
    QTest::newRow("film list") << WindowGrid::Films << 0 << QString() << u"Список фильмов"_s << films;
    QTest::newRow("film list by its English titles")
        << WindowGrid::Films << 0 << u"sort by Name"_s << u"Список фильмов"_s << films;
    QTest::newRow("film list, a column moved")
        << WindowGrid::Films << 0 << u"running time first"_s << u"Список фильмов"_s << films;
    QTest::newRow("found films") << WindowGrid::Found << 2 << u"find all"_s << u"Найденные фильмы"_s << films;
    QTest::newRow("on loan") << WindowGrid::OnLoan << 3 << QString() << u"Фильмы на руках"_s
                             << QStringList{u"Иванов Иван"_s, u"Матрица"_s, u"Ёлки"_s, u"Петрова Анна"_s};
}

void TestPrinting::listOnPaper()
{
    QFETCH(PickGrid, pick);
    QFETCH(int, tab);
    QFETCH(QString, how);
    QFETCH(QString, listName);
    QFETCH(QStringList, seen);
    DBGrid *grid = pick(*m_fixture->window);
    arrange(grid, tab, how);
    const QString pdf = m_folder->filePath(u"список.pdf"_s);
    // The day is taken before and after printing, and the heading may carry either, so a run
    // across midnight still passes.
    const QString dayBefore = QLocale().toString(QDate::currentDate(), u"dd.MM.yyyy"_s);
    QVERIFY(print(grid, listName, pdf));
    const QString dayAfter = QLocale().toString(QDate::currentDate(), u"dd.MM.yyyy"_s);

    const QStringList pages = pagesOf(pdf);
    QCOMPARE(pages.size(), 1);
    const QString text = pages.first();
    const QString head = text.trimmed().section(u'\n', 0, 0);
    QVERIFY2(inOrder(head, {listName, dayBefore}) || inOrder(head, {listName, dayAfter}), qPrintable(head));
    QVERIFY2(missingRow(text, {shownTitles(grid)}).isEmpty(), qPrintable(text));
    const QList<QStringList> rows = shownRows(grid);
    // Without this a helper that returned too few rows would let unprinted ones go unnoticed.
    QCOMPARE(rows.size(), grid->dataSet()->RecordCount());
    // The sample must include an empty cell, so that printing one is covered; QString() here
    // equals any empty text.
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const QStringList &row) { return row.contains(QString()); }));
    QVERIFY2(missingRow(text, rows).isEmpty(), qPrintable(missingRow(text, rows) + u"\n"_s + text));
    // Fixed texts, so the check does not rest only on what the grid itself reports.
    for (const QString &one : seen)
        QVERIFY2(text.contains(one), qPrintable(one));
    QVERIFY2(text.contains(u"Страница 1 из 1"_s), qPrintable(text));
}

void TestPrinting::longListOnSeveralPages()
{
    addFilms(LongList);
    DBGrid *grid = m_fixture->window->GridFind;
    arrange(grid, 2, u"find all"_s);
    const QString pdf = m_folder->filePath(u"длинный.pdf"_s);
    QVERIFY(print(grid, u"Найденные фильмы"_s, pdf));

    const QStringList pages = pagesOf(pdf);
    // Three pages at least, so that one of them is neither the first nor the last.
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    const QString count = QString::number(pages.size());
    for (qsizetype page = 0; page < pages.size(); ++page) {
        const QString &text = pages[page];
        QVERIFY2(text.trimmed().section(u'\n', 0, 0).contains(u"Найденные фильмы"_s), qPrintable(text));
        QVERIFY2(missingRow(text, {shownTitles(grid)}).isEmpty(), qPrintable(text));
        // Pages are counted from 0 here and from 1 on paper: index 0 of 4 pages reads "Страница 1
        // из 4".
        QVERIFY2(text.contains(u"Страница %1 из %2"_s.arg(page + 1).arg(count)), qPrintable(text));
    }
    const QList<QStringList> rows = shownRows(grid);
    QCOMPARE(rows.size(), LongList + 5);
    // Joined, because the order of the rows runs on from page to page. A row must still stand
    // whole on one line, so one split between two pages would be reported.
    const QString all = pages.join(u'\n');
    QVERIFY2(missingRow(all, rows).isEmpty(), qPrintable(missingRow(all, rows)));
}

void TestPrinting::longTextWrappedInItsCell()
{
    // The last word, "слово11", is part of no other, so its absence below proves the text was cut;
    // "слово1" would also match inside "слово10".
    QStringList words;
    for (int n = 1; n <= 11; ++n)
        words.append(u"слово%1"_s.arg(n));
    // A note of more lines than a cell shows: two, then the words, longer than its column.
    m_fixture->catalogue.exec(
        u"INSERT INTO Film (NameR, NameE, Prim) VALUES ('Длинная заметка', "
        "'Name 1' || char(10) || 'Name 2', 'первая' || char(10) || 'вторая' || char(10) || '%1')"_s.arg(
            words.join(u' ')));
    DBGrid *grid = m_fixture->window->GridFind;
    arrange(grid, 2, u"find all"_s);
    const QString pdf = m_folder->filePath(u"заметка.pdf"_s);
    QVERIFY(print(grid, u"Найденные фильмы"_s, pdf));

    const QStringList pages = pagesOf(pdf);
    QCOMPARE(pages.size(), 1);
    const QStringList lines = pages.first().split(u'\n');
    const auto row = std::find_if(lines.begin(), lines.end(),
                                  [](const QString &line) { return line.contains(u"Длинная заметка"_s); });
    // Guards row[1] and row[2] below, the two lines after the title's.
    QVERIFY(row != lines.end() && row + 2 < lines.end());
    // Each line of a text on a line of its cell; the third, the last a cell shows, cut short.
    QVERIFY2(inOrder(*row, {u"Name 1"_s, u"первая"_s}), qPrintable(*row));
    QVERIFY2(inOrder(row[1], {u"Name 2"_s, u"вторая"_s}), qPrintable(row[1]));
    // No other cell of this film has a third line, so the words begin the line and the ellipsis
    // ends it.
    QVERIFY2(row[2].simplified().startsWith(u"слово1 слово2"_s) && row[2].trimmed().endsWith(u'…'), qPrintable(row[2]));
    QVERIFY(!pages.first().contains(words.last()));
    QList<QStringList> others = shownRows(grid);
    // The long film is left out because its cells spread over several lines, while missingRow
    // looks for a row on a single one.
    others.removeIf([](const QStringList &cells) { return cells.contains(u"Длинная заметка"_s); });
    QCOMPARE(others.size(), 5);
    QVERIFY2(missingRow(pages.first(), others).isEmpty(), qPrintable(pages.first()));
}

void TestPrinting::cancelPrintsNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("fileLeft");
    QTest::newRow("while the pages are laid out") << u"Разметка страниц"_s << false;
    QTest::newRow("while they are printed") << u"Печать страниц"_s << true;
}

void TestPrinting::cancelPrintsNothing()
{
    QFETCH(QString, step);
    QFETCH(bool, fileLeft);
    addFilms(LongList);
    DBGrid *grid = m_fixture->window->GridFind;
    arrange(grid, 2, u"find all"_s);
    // Grid rows count from 0 and RecNo from 1, so this is record 8. A current row other than the
    // first shows below that the print returns to it.
    Gui::clickRow(grid, 7);
    WorkProgress::ShowAfterMs = 0;
    // Has to exist before print is called, which returns only once the work has ended or been
    // cancelled.
    const ProgressWatch watch(step);
    const QString pdf = m_folder->filePath(u"отменён.pdf"_s);
    QVERIFY(!print(grid, u"Найденные фильмы"_s, pdf));

    QVERIFY(watch.cancelled);
    QCOMPARE(watch.caption, u"Печать списка"_s);
    QCOMPARE(watch.cancelText, u"Отмена"_s);
    QVERIFY(watch.modal);
    // With fileLeft true nothing is checked: a print cancelled midway may leave a file or not.
    if (!fileLeft)
        QVERIFY(!QFile::exists(pdf));
    QCOMPARE(DA->Find.RecNo(), 8);
    // After a cancel the window must be usable again: grids notified, cursor normal, no modal
    // window left.
    QVERIFY(!DA->Find.ControlsDisabled());
    QCOMPARE(Screen.Cursor(), crDefault);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPrinting::refusedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << u"folder"_s << u"«%1» — папка, а не файл"_s;
    QTest::newRow("a FIFO") << u"fifo"_s << u"«%1» — именованный канал (FIFO), а не файл"_s;
    QTest::newRow("a read-only folder") << u"read-only"_s << u"Не удалось записать файл «%1»"_s;
}

void TestPrinting::refusedFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString pdf = m_folder->filePath(u"список.pdf"_s);
    // Each kind spoils the same path in its own way: something else already stands at the name, or
    // the folder around it takes no new entries.
    if (kind == u"folder")
        QVERIFY(QDir().mkdir(pdf));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(pdf).constData(), 0600), 0);
    else
        QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    // Stays empty if nothing is thrown, and the comparison below then fails.
    QString refusal;
    try {
        print(m_fixture->window->GridFilm, u"Список фильмов"_s, pdf);
    } catch (const DatabaseError &error) {
        refusal = error.message();
    }
    QCOMPARE(refusal, reason.arg(QDir::toNativeSeparators(pdf)));
    // lstat looks at the entry without opening it; opening a FIFO could block. The folder or FIFO
    // must still be there, not replaced by a PDF.
    struct stat standing {};
    if (kind == u"read-only")
        QVERIFY(!QFile::exists(pdf));
    else
        QVERIFY(::lstat(QFile::encodeName(pdf).constData(), &standing) == 0
                && (kind == u"folder" ? S_ISDIR(standing.st_mode) : S_ISFIFO(standing.st_mode)));
}

void TestPrinting::previewShowsTheList()
{
    int pages = 0;
    QString title;
    // Registered before PrintGrid, which does not return until the dialog is closed; the handler
    // reads what it needs while the dialog lives, then rejects it.
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        QVERIFY(qobject_cast<QPrintPreviewDialog *>(dialog));
        title = dialog->windowTitle();
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        QVERIFY(preview);
        pages = preview->pageCount();
        dialog->reject();
    });
    PrintGrid(*m_fixture->window->GridFilm, u"Список фильмов"_s);

    // Tells that the handler ran at all; otherwise the title and page count would be only their
    // starting values.
    QVERIFY(*came);
    QCOMPARE(title, u"Печать списка — Список фильмов"_s);
    QCOMPARE(pages, 1);
    QCOMPARE(Screen.Cursor(), crDefault);
}

FILMCAT_GUI_TEST_MAIN(TestPrinting)
#include "tst_printing.moc"
