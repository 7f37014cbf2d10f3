// A grid's list saved as a CSV file: the bytes read back and parsed as RFC
// 4180 reads them, against what the grid shows; the file dialog that asks
// for the name; a long list's question and cancel; and the names that
// cannot take the file, told in Russian with nothing written.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/ProgressWatch.h"
#include "tests/support/ShownList.h"
#include "ui/main/GridCsv.h"
#include "ui/main/GridExport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// U+FEFF as UTF-8 writes it. The tests look for it at the start of the bytes and cut it off with
// mid(Bom.size()) before parsing, since parseCsv would take it for the first letter of the first
// title.
const QByteArray Bom = "\xEF\xBB\xBF";
// Expected on the message after a save, on the box after a failure and on the progress window.
const QString Caption = u"Создание списка"_s;
constexpr int LongList = 1500; // films, past the question

// The records of a CSV text as RFC 4180 reads them: fields between commas,
// a quoted field with its quotes doubled, each record ended by CR LF. False
// when the text breaks a rule (a bare CR or LF, text after a closing quote,
// a last record without its line end).
bool parseCsv(const QString &text, QList<QStringList> &records)
{
    // inQuotes holds between the opening and the closing quote; quoted stays set from the opening
    // quote to the end of the field, which is how text after a closing quote is told from plain
    // text.
    QStringList record;
    QString field;
    bool quoted = false, inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Inside quotes a comma, CR or LF is plain text. A quote followed by another gives one
            // quote and skips the second, so "a""b" reads as a"b; a quote followed by anything
            // else closes.
            if (c != u'"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else
                inQuotes = false;
        } else if (c == u'"') {
            // A quote may open a field only as its first character: ab"c" is refused.
            if (quoted || !field.isEmpty())
                return false;
            inQuotes = quoted = true;
        } else if (c == u',' || c == u'\r') {
            // The end of the text is tested first, so text[++i] stays in range. The step also
            // takes the LF, which the next turn would otherwise refuse as a bare one.
            if (c == u'\r' && (i + 1 == text.size() || text[++i] != u'\n'))
                return false;
            // An empty field counts too: a,,b gives three fields.
            record.append(field);
            field.clear();
            quoted = false;
            // The exchange hands the record over and leaves an empty one for the next line; the
            // check at the end relies on that.
            if (c == u'\r')
                records.append(std::exchange(record, {}));
        } else if (quoted || c == u'\n') {
            return false;
        } else {
            field += c;
        }
    }
    // After a last CR LF nothing is left over. For "a,b" without it, the record still holds a and
    // the field b, so the text is refused. An empty text passes with no records.
    return !inQuotes && record.isEmpty() && field.isEmpty();
}

// What a spreadsheet program is to read: a formula-looking text after a quote.
QString neutral(const QString &text)
{
    // The first character alone decides: +1+2 becomes '+1+2, while 1=1 stays as it is. The test
    // for an empty text comes first because front() needs a character.
    return !text.isEmpty() && QStringView(u"=+-@").contains(text.front()) ? u'\'' + text : text;
}

// Hidden and System are asked for so that a leftover under a dotted name shows, and so does a
// FIFO, which QDir leaves out of a plain listing.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Each data row gets its own main window and temporary folder from init(). Most tests then prepare
// the grid with arrange(), write through save(), and check three things: the outcome returned,
// what the user was told, and what the folder holds. askedForTheName() goes through SaveGridList()
// instead, to bring in the file dialog.
class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listInCsv_data();
    void listInCsv();
    void fieldsQuotedAndNeutralised_data();
    void fieldsQuotedAndNeutralised();
    void replacesAFileWhole_data();
    void replacesAFileWhole();
    void askedForTheName_data();
    void askedForTheName();
    void longListAsksAndCancels_data();
    void longListAsksAndCancels();
    void refusedTarget_data();
    void refusedTarget();

private:
    void arrange(DBGrid *grid, int tab, bool find);
    ExportResult save(DBGrid *grid, const QString &file);
    void addFilms(int count);

    // Both are made in init() and deleted in cleanup(), so they are null while a _data() function
    // runs; data rows can't hold a grid or a full path.
    MainWindowFixture *m_fixture = nullptr;
    QTemporaryDir *m_folder = nullptr;
};

void TestCsvExport::initTestCase()
{
    // Root may write in spite of the mode bits, and the read-only rows of refusedTarget() expect
    // to be refused.
    obeyFilePermissions();
    Application.Initialize();
    // Dates and running times as a Russian user sees them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestCsvExport::init()
{
    // With no delay the progress window comes up at once, so the cancel test doesn't depend on how
    // long the reading takes. The value is shared by the whole program; cleanup() sets it to 500.
    WorkProgress::ShowAfterMs = 0;
    m_fixture = new MainWindowFixture;
    m_folder = new QTemporaryDir;
}

void TestCsvExport::cleanup()
{
    // cleanup() also runs after a failed check, when a box may still be open; it is closed before
    // the window goes.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget))
            widget->close();
    delete m_fixture;
    m_fixture = nullptr;
    // refusedTarget() takes the right to write from the folder or from a file in it. The folder
    // gets its rights back first, then its entries, so that QTemporaryDir can remove them. The
    // execute right is there for entries that are folders.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(m_folder->path(), owner);
    for (const QString &entry : entriesOf(m_folder->path()))
        QFile::setPermissions(m_folder->filePath(entry), owner);
    delete m_folder;
    m_folder = nullptr;
    WorkProgress::ShowAfterMs = 500;
}

// Leaves the grid's tab open and its first row current. Call it after the test has inserted its
// films, or the grid won't have them; a test that wants another row clicks it afterwards.
void TestCsvExport::arrange(DBGrid *grid, int tab, bool find)
{
    DA->Film.Refresh(); // the rows a test added
    Gui::clickTab(m_fixture->window->PageControl, tab);
    if (find)
        Gui::click(m_fixture->window->BitBtnLists);
    Gui::clickRow(grid, 0);
}

// Writes the file and tells the user, so a test can check the result and the message together.
// Where a box is expected, its MessageBoxAnswer has to exist before this call.
ExportResult TestCsvExport::save(DBGrid *grid, const QString &file)
{
    const ExportResult result = GridToCsv(*grid, file);
    ShowSaveOutcome(result);
    return result;
}

void TestCsvExport::addFilms(int count)
{
    // One statement counts from 1 up to the count: 1500 gives Фильм 1 to Фильм 1500. The first row
    // of the recursion comes without a condition, so a count of 0 would still add one film.
    m_fixture->catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO Film (NameR) SELECT 'Фильм ' || i FROM n"_s.arg(count));
}

void TestCsvExport::listInCsv_data()
{
    // A function that picks the grid from a window, because the window of a row is made only after
    // the rows are.
    QTest::addColumn<PickGrid>("pick");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("find");
    QTest::addColumn<QStringList>("seen"); // texts the grid shows: Cyrillic, a quote, running times, dates
    QTest::newRow("film list") << WindowGrid::Films << 0 << false
                               << QStringList{u"Ёлки"_s, u"O'Brien \"50%\""_s, u"01:30:00"_s, u"02:05:00"_s};
    QTest::newRow("found films") << WindowGrid::Found << 2 << true
                                 << QStringList{u"амели"_s, u"фантастика  боевик"_s, u"01:30:00"_s};
    // The date is written with the default locale set in initTestCase(), which runs before this:
    // 09.12.2025.
    QTest::newRow("on loan") << WindowGrid::OnLoan << 3 << false
                             << QStringList{u"Иванов Иван"_s, QLocale().toString(QDate(2025, 12, 9), u"dd.MM.yyyy"_s)};
}

void TestCsvExport::listInCsv()
{
    QFETCH(PickGrid, pick);
    QFETCH(int, tab);
    QFETCH(bool, find);
    QFETCH(QStringList, seen);
    DBGrid *grid = pick(*m_fixture->window);
    arrange(grid, tab, find);
    const QString file = m_folder->filePath(u"список.csv"_s);
    const ExportResult result = save(grid, file);
    QCOMPARE(result.outcome, ExportDone);

    const QByteArray bytes = bytesOf(file);
    // With the mark: Excel would read Cyrillic without it in the ANSI code page.
    QVERIFY(bytes.startsWith(Bom));
    // Stateless makes a character cut short at the end an error; otherwise the decoder would hold
    // its bytes back for a next call, and hasError() would miss it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes.mid(Bom.size()));
    QVERIFY(!utf8.hasError());
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QStringList> records;
    QVERIFY2(parseCsv(text, records), qPrintable(text));
    // The titles go in as shown; the cells of the rows pass through neutral() first.
    QList<QStringList> expected{shownTitles(grid)};
    for (const QStringList &row : shownRows(grid)) {
        QStringList cells;
        std::transform(row.begin(), row.end(), std::back_inserter(cells), neutral);
        expected.append(cells);
    }
    // One more for the titles. This proves that the expected list covers the whole data set, so
    // the comparison below can't pass on a part of it.
    QCOMPARE(expected.size(), grid->dataSet()->RecordCount() + 1);
    QCOMPARE(records, expected);
    // The fields are gathered in one list to look for known texts as whole fields. The comparison
    // above would also pass if the grid and the file were wrong in the same way.
    QStringList fields;
    for (const QStringList &record : records)
        fields += record;
    for (const QString &one : seen)
        QVERIFY2(fields.contains(one), qPrintable(one));
    QCOMPARE(Application.lastMessage.text,
             u"Список сохранён в файл «список.csv» в папке «%1»."_s.arg(QDir::toNativeSeparators(m_folder->path())));
    QCOMPARE(Application.lastMessage.caption, Caption);
    QCOMPARE(entriesOf(m_folder->path()), QStringList{u"список.csv"_s}); // nothing left beside it
}

void TestCsvExport::fieldsQuotedAndNeutralised_data()
{
    QTest::addColumn<QString>("title"); // stored, as the grid shows it
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("a comma and quotes") << u"Запятая, \"кавычки\""_s << QByteArray("\"Запятая, \"\"кавычки\"\"\"");
    QTest::newRow("a quote alone") << u"Фильм \"А\""_s << QByteArray("\"Фильм \"\"А\"\"\"");
    // Line breaks stay as stored inside the quotes: a lone LF is not turned into CR LF.
    QTest::newRow("a line feed") << u"Строка 1\nСтрока 2"_s << QByteArray("\"Строка 1\nСтрока 2\"");
    QTest::newRow("a CR LF") << u"Строка 1\r\nСтрока 2"_s << QByteArray("\"Строка 1\r\nСтрока 2\"");
    // The apostrophe goes inside the quotes, before the text, and the text's own quotes are
    // doubled as usual.
    QTest::newRow("a formula") << u"=HYPERLINK(\"http://example.org\")"_s
                               << QByteArray("\"'=HYPERLINK(\"\"http://example.org\"\")\"");
    // The apostrophe by itself calls for no quotes around the field.
    QTest::newRow("a plus") << u"+1+2"_s << QByteArray("'+1+2");
    QTest::newRow("a minus") << u"-2+3"_s << QByteArray("'-2+3");
    QTest::newRow("an at") << u"@SUM(A1)"_s << QByteArray("'@SUM(A1)");
    QTest::newRow("an equals sign inside") << u"1=1"_s << QByteArray("1=1");
    // Blanks are neither trimmed nor a reason for quotes.
    QTest::newRow("blanks around") << u"  Пробелы  "_s << QByteArray("  Пробелы  ");
}

void TestCsvExport::fieldsQuotedAndNeutralised()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, field);
    // The number 100 and the second title x stand on either side of the title, so its exact bytes
    // can be found between them. A single quote is doubled for the SQL text.
    m_fixture->catalogue.exec(u"INSERT INTO Film (IndFilm, NameR, NameE) VALUES (100, '%1', 'x')"_s.arg(
        QString(title).replace(u'\'', u"''"_s)));
    DBGrid *grid = m_fixture->window->GridFilm;
    arrange(grid, 0, false);
    const QString file = m_folder->filePath(u"поля.csv"_s);
    QCOMPARE(save(grid, file).outcome, ExportDone);

    const QByteArray bytes = bytesOf(file);
    // The row of the film: its number, the box it is in (none), its title.
    QVERIFY2(bytes.contains(QByteArray(",100," + field + ",x,")), bytes.constData());
    QList<QStringList> records;
    QVERIFY(parseCsv(QString::fromUtf8(bytes.mid(Bom.size())), records));
    // A title with a line break still makes one record: the count is the films and the titles, no
    // more.
    QCOMPARE(records.size(), grid->dataSet()->RecordCount() + 1);
}

void TestCsvExport::replacesAFileWhole_data()
{
    QTest::addColumn<bool>("throughALink");
    QTest::newRow("a file") << false;
    QTest::newRow("a link to a file") << true;
}

void TestCsvExport::replacesAFileWhole()
{
    QFETCH(bool, throughALink);
    const QString target = m_folder->filePath(u"старый.csv"_s);
    writeBytes(target, "old bytes");
    // A new file would commonly get 0644 (umask 022), so finding 0640 afterwards shows that the
    // mode was carried over.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString named = throughALink ? m_folder->filePath(u"ссылка.csv"_s) : target;
    if (throughALink)
        QVERIFY(QFile::link(target, named));
    DBGrid *grid = m_fixture->window->GridFilm;
    arrange(grid, 0, false);
    const ExportResult result = save(grid, named);

    QCOMPARE(result.outcome, ExportDone);
    // Even when saved through the link, the result names the file it points to.
    QCOMPARE(result.file.path, target);
    QVERIFY(bytesOf(target).startsWith(QByteArray(Bom + "№ коробки,№ диска,Название,")));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &status), 0);
    // st_mode also holds the kind of file; the mask leaves the permission bits.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(QFileInfo(named).isSymLink(), throughALink);
    // The link and its target, or the file alone: no temporary file stays behind.
    QCOMPARE(entriesOf(m_folder->path()).size(), throughALink ? 2 : 1);
}

void TestCsvExport::askedForTheName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved"); // empty: nothing
    QTest::addColumn<bool>("thereAlready");
    QTest::newRow("without an ending") << u"список"_s << u"список.csv"_s << false;
    QTest::newRow("with it in capitals") << u"Список.CSV"_s << u"Список.CSV"_s << false;
    // The ending is added to what was typed, not put in place of .txt.
    QTest::newRow("another ending") << u"список.txt"_s << u"список.txt.csv"_s << false;
    // The file that is there has the completed name, список.txt.csv, so the question has to be
    // about that name and not the typed one.
    QTest::newRow("another ending, that file there, kept") << u"список.txt"_s << QString() << true;
}

void TestCsvExport::askedForTheName()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(bool, thereAlready);
    const QString kept = m_folder->filePath(typed + u".csv"_s);
    if (thereAlready)
        writeBytes(kept, "kept");
    DBGrid *grid = m_fixture->window->GridFilm;
    arrange(grid, 0, false);
    QStringList filters;
    // Set before SaveGridList(), which opens the dialog. A failed QVERIFY in here leaves only the
    // lambda, so whether the dialog came and what filters it had are checked outside.
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        filters = files->nameFilters();
        files->selectFile(m_folder->filePath(typed));
        dialog->accept(); // as its Save button does
    });
    const MessageBoxAnswer answers(QMessageBox::No); // replace the file there?
    SaveGridList(*grid);

    QVERIFY(*came);
    QCOMPARE(filters, QStringList{u"Файлы CSV (*.csv)"_s});
    // The question comes when the file is there and at no other time.
    QCOMPARE(answers.answered, thereAlready);
    if (thereAlready) {
        QCOMPARE(answers.text, u"Файл «%1» уже существует. Заменить его?"_s.arg(QDir::toNativeSeparators(kept)));
        QCOMPARE(bytesOf(kept), QByteArray("kept"));
        QCOMPARE(entriesOf(m_folder->path()), QStringList{typed + u".csv"_s});
        return;
    }
    QCOMPARE(entriesOf(m_folder->path()), QStringList{saved});
    QVERIFY(bytesOf(m_folder->filePath(saved)).startsWith(Bom));
    QCOMPARE(Application.lastMessage.text,
             u"Список сохранён в файл «%1» в папке «%2»."_s.arg(saved, QDir::toNativeSeparators(m_folder->path())));
}

void TestCsvExport::longListAsksAndCancels_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("declined") << QMessageBox::No << false;
    QTest::newRow("cancelled") << QMessageBox::Yes << true;
}

void TestCsvExport::longListAsksAndCancels()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, cancel);
    addFilms(LongList);
    DBGrid *grid = m_fixture->window->GridFind;
    arrange(grid, 2, true);
    // Row 7 counted from 0 is record 8 in RecNo(). A row other than the first is chosen to show
    // that the place in the list is kept.
    Gui::clickRow(grid, 7);
    const QString file = m_folder->filePath(u"длинный.csv"_s);
    writeBytes(file, "old bytes");
    const MessageBoxAnswer answers(answer);
    // Taken before the save; one is added for the question, so any further message would make the
    // count differ.
    const int messages = Application.messageCount + 1; // the question
    const ProgressWatch watch(cancel ? u"Чтение строк списка"_s : QString());
    const ExportResult result = save(grid, file);

    QVERIFY(answers.answered);
    QCOMPARE(answers.text, u"В списке > 1000 строк! Вы действительно хотите сформировать список?"_s);
    // A No to the question comes back as ExportDone, though nothing is written; only a cancel
    // while the rows are read gives ExportCancelled.
    QCOMPARE(result.outcome, cancel ? ExportCancelled : ExportDone);
    QCOMPARE(watch.cancelled, cancel);
    if (cancel) {
        QCOMPARE(watch.caption, Caption);
        QCOMPARE(watch.cancelText, u"Отмена"_s);
    }
    QCOMPARE(Application.messageCount, messages); // nothing told after
    QCOMPARE(bytesOf(file), QByteArray("old bytes"));
    QCOMPARE(entriesOf(m_folder->path()), QStringList{u"длинный.csv"_s});
    // The list is back on the clicked row and its controls are enabled, after a cancel as well.
    QCOMPARE(DA->Find.RecNo(), 8);
    QVERIFY(!DA->Find.ControlsDisabled());
}

void TestCsvExport::refusedTarget_data()
{
    // The reasons hold {file} and {folder} because the temporary folder has no path yet; the test
    // fills them in.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << u"folder"_s << u"«{file}» — папка, а не файл"_s;
    QTest::newRow("a FIFO") << u"fifo"_s << u"«{file}» — именованный канал (FIFO), а не файл"_s;
    QTest::newRow("a device") << u"device"_s << u"«{file}» — устройство, а не файл"_s;
    QTest::newRow("a read-only folder") << u"read-only folder"_s
                                        << u"Не удалось записать файл в папку «{folder}»: нет прав на запись"_s;
    QTest::newRow("a read-only file") << u"read-only file"_s
                                      << u"Не удалось сохранить файл «{file}»: нет прав на запись"_s;
    QTest::newRow("a missing folder") << u"missing folder"_s
                                      << u"Не удалось записать файл в папку «{folder}»: файл или папка не найдены"_s;
    QTest::newRow("a full disk") << u"full disk"_s
                                 << u"Не удалось записать файл в папку «{folder}»: на диске не осталось места"_s;
    QTest::newRow("a read-only disk")
        << u"read-only disk"_s << u"Не удалось записать файл в папку «{folder}»: диск доступен только для чтения"_s;
}

void TestCsvExport::refusedTarget()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString file = m_folder->filePath(u"список.csv"_s);
    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(file));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == u"device") {
        // Writing to /dev/null would succeed, so the refusal has to come from the kind of the
        // file.
        file = u"/dev/null"_s;
    } else if (kind == u"read-only file") {
        writeBytes(file, "old bytes");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    } else if (kind == u"missing folder") {
        file = m_folder->filePath(u"нет/список.csv"_s);
    } else if (kind.endsWith(u"disk")) {
        const QString disk = m_folder->filePath(u"диск"_s);
        file = disk + u"/список.csv"_s;
        QVERIFY(QDir().mkdir(disk));
        if (!mountSmallDisk(disk, "16k", kind == u"read-only disk"))
            QSKIP("a disk of the test's own needs the right to mount one");
        if (kind == u"full disk") {
            // Unbuffered, so each write reaches the disk and its result tells when nothing more
            // fits; a buffer would go on accepting bytes. A write that fits in part still counts
            // as progress, and the loop goes on.
            QFile filler(disk + u"/заполнено"_s);
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'x')) > 0) {}
        }
    }
    // Runs on every way out from here, a failed check included, so that cleanup() can remove the
    // folder. MNT_DETACH takes the disk away even while something on it is in use.
    const auto unmount = qScopeGuard([&] {
        if (kind.endsWith(u"disk"))
            umount2(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), MNT_DETACH);
    });
    // Where the file would have gone: nothing new there, nothing gone.
    const QString folder = kind == u"device" ? m_folder->path() : QFileInfo(file).absolutePath();
    const QStringList before = entriesOf(folder);
    // Done last, after the listing; the rights to read and to enter stay, so the folder can be
    // listed again after the save.
    if (kind == u"read-only folder")
        QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    DBGrid *grid = m_fixture->window->GridFilm;
    arrange(grid, 0, false);
    const MessageBoxAnswer answers(QMessageBox::Ok);
    const ExportResult result = save(grid, file);

    QCOMPARE(result.outcome, ExportFailed);
    QVERIFY(answers.answered);
    // The folder named is the one meant to hold the file: for the missing folder it is the path
    // ending in нет, not the temporary folder above it.
    QCOMPARE(answers.text, u"Не удалось сформировать список. Ничего не сохранено.\n"_s
                               + reason.replace(u"{file}"_s, QDir::toNativeSeparators(file))
                                     .replace(u"{folder}"_s, QDir::toNativeSeparators(QFileInfo(file).absolutePath()))
                               + u'.');
    QCOMPARE(answers.caption, Caption);
    QCOMPARE(answers.icon, QMessageBox::Critical);
    QCOMPARE(entriesOf(folder), before);
    if (kind == u"read-only file")
        QCOMPARE(bytesOf(file), QByteArray("old bytes"));
}

FILMCAT_GUI_TEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
