// The export as the user runs it from the main window: its progress over a
// long list and its cancel, and what the user is told of the file.
#include "export/DBToExcel.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tests/support/ProgressWatch.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The menu command is found by this text, so it has to match the grid's menu letter for letter.
const QString ExportItem = u"Список в Excel..."_s;
const QString Caption = u"Создание списка"_s;
// Added to the five films the fixture brings, it makes a list of 1505 rows. It has to stay above
// 1000, or the question that the prepared Yes answers is not asked and the tests on a long list
// fail.
constexpr int LongList = 1500; // films, past the question

// Hidden files are listed as well, so a temporary file with a dot name that an export left behind
// counts too.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestExportWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void progressOfALongList();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void toldWhereTheFileWent_data();
    void toldWhereTheFileWent();
    void failureNamesCauseAndFolder_data();
    void failureNamesCauseAndFolder();

private:
    // Every film of the catalogue in the filter's list, the row made current.
    void findAll(int row);
    void exportFindList();
    void useFolder(const QString &folder);

    MainWindowFixture *m_fixture = nullptr;
    QTemporaryDir *m_documents = nullptr;
    // Shared with the export, so a test can still ask the sheet what it saved when the export has
    // finished with it.
    std::shared_ptr<XlsxSpreadsheet> m_sheet; // the last one started
    QStringList m_opened;
    // Read at the moment a file is to be opened, not when the sheet is registered, so a test may
    // change it after init.
    bool m_openWorks = true;
};

void TestExportWindow::initTestCase()
{
    // The "no permission" row needs a folder without the write right to refuse a file; a process
    // running as superuser, for one, is not held back by such rights.
    obeyFilePermissions();
    Application.Initialize();
}

void TestExportWindow::init()
{
    // It is a static member, so it outlives the test; cleanup puts 500 back.
    WorkProgress::ShowAfterMs = 0; // every export's progress shows, however short
    m_fixture = new MainWindowFixture;
    m_documents = new QTemporaryDir;
    m_opened.clear();
    m_openWorks = true;
    DBToExcelStart();
    useFolder(m_documents->path());
}

void TestExportWindow::cleanup()
{
    DBToExcelEnd();
    SpreadsheetClasses::Unregister(ExcelProgId);
    // cancelLeavesNothing checks that a sheet was started, so one left from an earlier test must
    // not stand in its place.
    m_sheet.reset();
    // The notice about a saved file stays on screen after its test, and the next search for a
    // visible message box would find it.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget))
            widget->close();
    delete m_fixture;
    m_fixture = nullptr;
    delete m_documents;
    m_documents = nullptr;
    WorkProgress::ShowAfterMs = 500;
}

void TestExportWindow::useFolder(const QString &folder)
{
    // Each sheet made under ExcelProgId is a new one writing to folder, which the factory holds as
    // its own copy. Instead of starting a program, OpenFile notes the path and answers with
    // m_openWorks.
    SpreadsheetClasses::Register(ExcelProgId, [this, folder] {
        auto xlsx = std::make_shared<XlsxSpreadsheet>(folder);
        xlsx->OpenFile = [this](const QString &path) {
            m_opened.append(path);
            return m_openWorks;
        };
        m_sheet = xlsx;
        return xlsx;
    });
}

void TestExportWindow::findAll(int row)
{
    // No search condition is entered, so the button lists the whole catalogue. The row counts from
    // 0: row 7 becomes record 8.
    Gui::clickTab(m_fixture->window->PageControl, 2);
    Gui::click(m_fixture->window->BitBtnLists);
    Gui::clickRow(m_fixture->window->GridFind, row);
}

void TestExportWindow::exportFindList()
{
    // RecNo counts from 1 and the grid's rows from 0, hence the minus one; the menu opens on the
    // row that is already current.
    Gui::chooseFromMenu(m_fixture->window->GridFind, DA->Find.RecNo() - 1, ExportItem);
}

void TestExportWindow::progressOfALongList()
{
    // The recursive query counts from 1 to LongList and inserts one film per number in a single
    // statement. It runs before findAll, so the search finds them.
    m_fixture->catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO Film (NameR) SELECT 'Фильм ' || i FROM n"_s.arg(LongList));
    findAll(3);
    const int rows = DA->Find.RecordCount();
    QCOMPARE(rows, LongList + 5);
    const MessageBoxAnswer answers({QMessageBox::Yes}); // "more than 1000 rows: go on?"
    const ProgressWatch watch{QString()};
    exportFindList();

    QVERIFY(answers.answered);
    QCOMPARE(watch.caption, Caption);
    QVERIFY(watch.modal);
    QCOMPARE(watch.cancelText, u"Отмена"_s);
    QVERIFY2(watch.steps.mid(0, 2) == (QStringList{u"Чтение строк списка"_s, u"Запись строк в книгу"_s}),
             qPrintable(watch.steps.join(u", "_s)));
    // Written through QLocale because the digits may be grouped and the count is compared as text;
    // the last one stands for 1505 of 1505.
    const QString all = QLocale().toString(rows);
    QVERIFY2(watch.counts.contains(u"Строк: %1 из %2"_s.arg(all, all)), qPrintable(watch.counts.join(u", "_s)));
    QCOMPARE(filesIn(m_documents->path()).size(), 1);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestExportWindow::cancelLeavesNothing_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("while reading") << u"Чтение строк списка"_s;
    QTest::newRow("while writing") << u"Запись строк в книгу"_s;
}

void TestExportWindow::cancelLeavesNothing()
{
    QFETCH(QString, step);
    m_fixture->catalogue.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO Film (NameR) SELECT 'Фильм ' || i FROM n"_s.arg(LongList));
    // A row further down, so that a list thrown back to its first row by the cancel would show in
    // RecNo.
    findAll(7);
    DBGrid *grid = m_fixture->window->GridFind;
    const QString sql = DA->Find.SQL.Text();
    const int recNo = DA->Find.RecNo();
    const QString current = DA->Find.FieldByName(u"NameR"_s).AsString();
    const MessageBoxAnswer answers({QMessageBox::Yes});
    // The counter runs on from earlier tests, so the check is relative: one more for the question,
    // and a message after the cancel would make it two.
    const int messages = Application.messageCount + 1; // the question
    const ProgressWatch watch(step);
    exportFindList();

    QVERIFY(watch.cancelled);
    QCOMPARE(filesIn(m_documents->path()), QStringList{});
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_sheet && m_sheet->SavedFile().path.isEmpty());
    QCOMPARE(Application.messageCount, messages); // nothing told after the cancel
    QCOMPARE(DA->Find.SQL.Text(), sql);
    QCOMPARE(DA->Find.RecordCount(), LongList + 5);
    QCOMPARE(DA->Find.RecNo(), recNo);
    QCOMPARE(DA->Find.FieldByName(u"NameR"_s).AsString(), current);
    QVERIFY(!DA->Find.ControlsDisabled());
    QCOMPARE(grid->currentIndex().row(), recNo - 1);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestExportWindow::toldWhereTheFileWent_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("ending");
    QTest::newRow("opened by a program") << true << u"."_s;
    QTest::newRow("no program opens it") << false << u", но открыть его не удалось."_s;
}

void TestExportWindow::toldWhereTheFileWent()
{
    QFETCH(bool, opens);
    QFETCH(QString, ending);
    m_openWorks = opens;
    findAll(0);
    const MessageBoxAnswer answers(QMessageBox::Ok);
    exportFindList();

    const QStringList files = filesIn(m_documents->path());
    QCOMPARE(files.size(), 1);
    QCOMPARE(m_opened, QStringList{QDir(m_documents->path()).filePath(files.first())});
    const QString text = u"Список сохранён в файл «"_s + files.first() + u"» в папке «"_s
                         + QDir::toNativeSeparators(m_documents->path()) + u"»"_s + ending;
    QCOMPARE(Application.lastMessage.text, text);
    QCOMPARE(Application.lastMessage.caption, Caption);
    // A notice does not wait: it stays up beside the window; the box was answered.
    QCOMPARE(answers.answered, !opens);
    QMessageBox *notice = nullptr;
    // A box that was answered may still be among the top-level widgets, so only a visible one
    // counts as the notice.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            notice = box;
    QCOMPARE(notice != nullptr, opens);
    if (notice)
        QCOMPARE(notice->text(), text);
}

void TestExportWindow::failureNamesCauseAndFolder_data()
{
    QTest::addColumn<bool>("aFile"); // else a folder without the right to write
    QTest::addColumn<QString>("reason");
    // arg replaces both occurrences of %1, so the folder is given once in the test.
    QTest::newRow("the folder is a file")
        << true << u"Не удалось создать папку «%1/занято»: «%1/занято» — файл, а не папка"_s;
    QTest::newRow("no permission") << false << u"Не удалось записать файл в папку «%1/занято»: нет прав на запись"_s;
}

void TestExportWindow::failureNamesCauseAndFolder()
{
    QFETCH(bool, aFile);
    QFETCH(QString, reason);
    const QString blocked = m_documents->filePath(u"занято"_s);
    if (aFile) {
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // The owner may list and enter the folder but not create a file in it.
        QVERIFY(QDir().mkdir(blocked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    useFolder(blocked);
    findAll(0);
    const MessageBoxAnswer answers(QMessageBox::Ok);
    exportFindList();

    QVERIFY(answers.answered);
    QCOMPARE(answers.text, u"Не удалось сформировать список. Ничего не сохранено.\n"_s
                               + reason.arg(QDir::toNativeSeparators(m_documents->path())) + u'.');
    QCOMPARE(answers.caption, Caption);
    QCOMPARE(answers.icon, QMessageBox::Critical);
    QVERIFY(m_opened.isEmpty());
}

FILMCAT_GUI_TEST_MAIN(TestExportWindow)
#include "tst_exportwindow.moc"
