// Two programs editing the same row: this one opens an editor, a second real
// program (tests/writer.cpp) changes or deletes the row and ends, then the
// user here confirms. Nothing either program wrote is lost without a word:
// changes of different columns both stay; a change of the same column, or of
// a row that has gone, is refused with the reason, and the user's text is
// shown; the list then shows the row as the file holds it.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/FormLifetime.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/EdLica.h"
#include "ui/dialogs/SelLic.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The second program makes its one change; true when it was written.
bool secondProgram(const QString &file, const QStringList &change)
{
    QProcess writer;
    writer.start(QStringLiteral(WRITER), QStringList{file} + change);
    return writer.waitForFinished(30000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    Gui::typeText(edit, text);
}

} // namespace

class TestConflicts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void filmOrBoxChangedByTheOtherProgram_data();
    void filmOrBoxChangedByTheOtherProgram();
    void personChangedByTheOtherProgram_data();
    void personChangedByTheOtherProgram();

private:
    std::unique_ptr<MainWindowFixture> m_main;
};

void TestConflicts::initTestCase()
{
    Application.Initialize();
}

void TestConflicts::init()
{
    m_main = std::make_unique<MainWindowFixture>();
}

void TestConflicts::cleanup()
{
    m_main.reset();
}

void TestConflicts::filmOrBoxChangedByTheOtherProgram_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<QStringList>("other"); // the second program's change
    QTest::addColumn<QString>("typed");     // what the user here types into the first field
    QTest::addColumn<QString>("stored");    // the row afterwards
    QTest::addColumn<QStringList>("told");  // the message boxes

    const QString refusedFilm = u"Ошибка записи в таблицу Film"_s;
    QTest::newRow("film: another column")
        << false << QStringList{u"set"_s, u"Film"_s, u"1"_s, u"Prim"_s, u"заметка Б"_s} << u"Матрица А"_s
        << u"Матрица А|The Matrix|заметка Б"_s << QStringList{};
    QTest::newRow("film: the same column")
        << false << QStringList{u"set"_s, u"Film"_s, u"1"_s, u"NameR"_s, u"Матрица Б"_s} << u"Матрица А"_s
        << u"Матрица Б|The Matrix|фантастика  боевик"_s
        << QStringList{refusal(refusedFilm, ChangedReason + u"\n\nНе сохранено: «Матрица А»"_s)};
    QTest::newRow("film: deleted") << false << QStringList{u"delete"_s, u"Film"_s, u"1"_s} << u"Матрица А"_s
                                   << QString()
                                   << QStringList{
                                          refusal(refusedFilm, DeletedReason + u"\n\nНе сохранено: «Матрица А»"_s)};

    const QString refusedBox = u"Ошибка записи в таблицу Box"_s;
    QTest::newRow("box: another column") << true << QStringList{u"set"_s, u"Box"_s, u"1"_s, u"Prim"_s, u"нижняя"_s}
                                         << u"A1-А"_s << u"A1-А|нижняя"_s << QStringList{};
    QTest::newRow("box: the same column")
        << true << QStringList{u"set"_s, u"Box"_s, u"1"_s, u"Nomer"_s, u"A1-Б"_s} << u"A1-А"_s
        << u"A1-Б|верхняя полка"_s << QStringList{refusal(refusedBox, ChangedReason + u"\n\nНе сохранено: «A1-А»"_s)};
    QTest::newRow("box: deleted") << true << QStringList{u"delete"_s, u"Box"_s, u"1"_s} << u"A1-А"_s << QString()
                                  << QStringList{refusal(refusedBox, DeletedReason + u"\n\nНе сохранено: «A1-А»"_s)};
}

void TestConflicts::filmOrBoxChangedByTheOtherProgram()
{
    QFETCH(bool, box);
    QFETCH(QStringList, other);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QStringList, told);
    TFReg &window = *m_main->window;
    CatalogueFixture &catalogue = m_main->catalogue;
    const qlonglong filmsBefore = catalogue.scalar(u"SELECT count(*) FROM Film"_s).toLongLong();
    const qlonglong boxesBefore = catalogue.scalar(u"SELECT count(*) FROM Box"_s).toLongLong();
    if (box)
        Gui::clickTab(window.PageControl, 1);

    bool written = false;
    MessageBoxAnswer answers({QMessageBox::Ok, QMessageBox::Ok});
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        written = secondProgram(catalogue.path(), other);
        if (auto *editor = qobject_cast<TFormEBox *>(dialog)) {
            retype(editor->EditNP, typed);
            Gui::click(editor->OkBitBtn);
        } else if (auto *editor = qobject_cast<TFormEFilm *>(dialog)) {
            retype(editor->EditNR, typed);
            Gui::click(editor->OkBitBtn);
        }
    });
    Gui::chooseFromMenu(box ? window.BoxGrid : window.GridFilm, box ? 0 : m_main->rowOfFilm(1), u"Измененить"_s);
    QVERIFY(*came);
    QVERIFY(written);
    QTest::qWait(50);
    QCOMPARE(answers.texts, told);

    const QString row = box ? u"SELECT Nomer || '|' || Prim FROM Box WHERE IndBox = 1"_s
                            : u"SELECT NameR || '|' || NameE || '|' || Prim FROM Film WHERE IndFilm = 1"_s;
    QCOMPARE(catalogue.scalar(row).toString(), stored);
    // A row that has gone does not come back under a new key.
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Film"_s).toLongLong(), filmsBefore - (!box && stored.isEmpty()));
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Box"_s).toLongLong(), boxesBefore - (box && stored.isEmpty()));
    // The list shows the row as the file holds it now.
    if (!stored.isEmpty() && !box)
        QCOMPARE(DA->Film.FieldByName(u"NameR"_s).AsString(), stored.section(u'|', 0, 0));
    if (!stored.isEmpty() && box)
        QCOMPARE(DA->Boxis.FieldByName(u"Nomer"_s).AsString(), stored.section(u'|', 0, 0));
}

void TestConflicts::personChangedByTheOtherProgram_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");
    QTest::newRow("another column") << u"Tel"_s << u"Иванов А|000-00-00"_s << false;
    QTest::newRow("the same column") << u"Name"_s << u"Иванов Б|123-45-67"_s << true;
}

// The person's editor over the people list; a refused edit leaves the list
// read again, so the next try writes.
void TestConflicts::personChangedByTheOtherProgram()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    CatalogueFixture &catalogue = m_main->catalogue;
    const QString value = column == u"Tel"_s ? u"000-00-00"_s : u"Иванов Б"_s;
    DA->Lica.Open();
    QVERIFY(DA->Lica.Locate(u"IndLic"_s, 1));

    const auto edit = [&](bool withOther) {
        bool endedByUser = false;
        const auto user = [&](TFormEdLica &editor) {
            if (withOther)
                QVERIFY(secondProgram(catalogue.path(), {u"set"_s, u"Lica"_s, u"1"_s, column, value}));
            retype(editor.EditName, u"Иванов А"_s);
            Gui::click(editor.OkBitBtn);
        };
        const auto came = Gui::actInNextDialog<TFormEdLica>(user, endedByUser);
        WithForm(FormEdLica, [](TFormEdLica &editor) {
            editor.LicInd = 1;
            editor.EditPerson();
        });
        QVERIFY(*came);
    };
    MessageBoxAnswer answers(QMessageBox::Ok);
    edit(true);
    QTest::qWait(50);
    const QString row = u"SELECT Name || '|' || Tel FROM Lica WHERE IndLic = 1"_s;
    QCOMPARE(catalogue.scalar(row).toString(), stored);
    QCOMPARE(answers.texts.size(), refused ? 1 : 0);
    if (!refused)
        return;
    QCOMPARE(answers.texts[0], refusal(u"Ошибка записи в таблицу Lica"_s, ChangedReason));
    QCOMPARE(DA->Lica.FieldByName(u"Name"_s).AsString(), u"Иванов Б"_s); // read again
    edit(false);
    QCOMPARE(catalogue.scalar(row).toString(), u"Иванов А|123-45-67"_s);
}

FILMCAT_GUI_TEST_MAIN(TestConflicts)
#include "tst_conflicts.moc"
