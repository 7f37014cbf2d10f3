// The film editor and viewer driven as a user drives them: typing, erasing
// and pasting into the fields, Enter in each of them, the spinner, the
// buttons and the close box; and what the record holds afterwards.
#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "platform/widgets/ProfDateTimePicker.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/RecordDialogs.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/VFilm.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using EditorUser = std::function<void(TFormEFilm &)>;
using ViewerUser = std::function<void(TFormVFilm &)>;
using EditOf = QLineEdit *TFormEFilm::*;
// addColumn and QFETCH work on types known to Qt's meta-type system, which these four are made by
// the macro.
Q_DECLARE_METATYPE(TFilmRec)
Q_DECLARE_METATYPE(EditorUser)
Q_DECLARE_METATYPE(ViewerUser)
Q_DECLARE_METATYPE(EditOf)

// So that a failed comparison of records says what each held.
char *toString(const TFilmRec &rec)
{
    // The running time is printed with 17 digits, so two times that differ in the last bit also
    // read differently.
    const QString text =
        u"{IndFilm %1, NameR \"%2\", NameE \"%3\", Prim \"%4\", toBox %5, toDir %6, STime %7}"_s.arg(rec.IndFilm)
            .arg(rec.NameR.str(), rec.NameE.str(), rec.Prim.str())
            .arg(rec.toBox)
            .arg(rec.toDir)
            .arg(rec.STime, 0, 'g', 17);
    // QTest frees the text with delete[], which is what qstrdup's allocation needs.
    return qstrdup(text.toUtf8().constData());
}

namespace {

using Gui::backspaces;
using Gui::click;
using Gui::enterIn;
using Gui::erase;
using Gui::pasteInto;
using Gui::selectAll;
using Gui::typeInto;

// Running times are stored as fractions of a day; 3723 * Second is 01:02:03.
constexpr double Second = 1.0 / 86400;

// The three keys keep the values of a fresh TFilmRec; inBox sets them.
TFilmRec film(const QString &nameR, const QString &nameE = {}, const QString &prim = {}, TDateTime sTime = 0)
{
    TFilmRec rec;
    rec.NameR = nameR;
    rec.NameE = nameE;
    rec.Prim = prim;
    rec.STime = sTime;
    return rec;
}

// The keys a film read from the catalogue carries, and the dialogs must keep.
TFilmRec inBox(TFilmRec rec, int32_t indFilm, int32_t toBox, int32_t toDir)
{
    rec.IndFilm = indFilm;
    rec.toBox = toBox;
    rec.toDir = toDir;
    return rec;
}

using Session = Gui::DialogUse;

// Opens the editor on rec as the program does; user acts in it.
Session editFilm(TFilmRec &rec, const EditorUser &user)
{
    // useForm calls the lambda to open the form and lets user act in it while it is open.
    // EditFilm's result comes back in the session, and rec is passed by reference, so after OK it
    // holds the edited film.
    return Gui::useForm(FormEFilm, user, [&rec](TFormEFilm &editor) { return editor.EditFilm(rec); });
}

Session viewFilm(const TFilmRec &rec, const ViewerUser &user)
{
    // ViewFilm returns nothing, so a session with the viewer has no result to check.
    return Gui::useForm(FormVFilm, user, [&rec](TFormVFilm &viewer) { viewer.ViewFilm(rec); });
}

// The duration is 2.75 hours, 02:45:00, on a day other than the editor's own; the three keys
// differ, so one put in another's place would be noticed.
const TFilmRec Solaris = inBox(film(u"Солярис"_s, u"Solaris"_s, u"две серии"_s, 41000.0 + 2.75 / 24), 12, 3, 5);

} // namespace

// The tables hold the input, often what the user does as a function, and the expected end; the
// tests open a form through editFilm or viewFilm. Widgets are read inside the user's function, as
// the form is gone once the session has returned.
class TestFilmDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void editorShowsTheRecord_data();
    void editorShowsTheRecord();
    void okFollowsTheTitles_data();
    void okFollowsTheTitles();
    void howTheEditorEnds_data();
    void howTheEditorEnds();
    void durationKeepsOnlyTheTimeOfDay_data();
    void durationKeepsOnlyTheTimeOfDay();
    void durationSetWithTheSpinner();
    void fieldsRefuseCharactersBeyondTheRecord_data();
    void fieldsRefuseCharactersBeyondTheRecord();
    void viewerShowsTheRecordReadOnly_data();
    void viewerShowsTheRecordReadOnly();
    void viewerWaysOut_data();
    void viewerWaysOut();
};

void TestFilmDialogs::initTestCase()
{
    Application.Initialize();
    // The times below are written in the Russian format, whatever the machine's.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestFilmDialogs::cleanup()
{
    // Checked after every data row: a form left open or not cleared from its global pointer would
    // reach the next row.
    QVERIFY(!FormEFilm);
    QVERIFY(!FormVFilm);
}

void TestFilmDialogs::editorShowsTheRecord_data()
{
    QTest::addColumn<TFilmRec>("rec");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("okEnabled");

    QTest::newRow("new film") << TFilmRec{} << u"00:00:00"_s << false;
    QTest::newRow("Russian title only") << film(u"Сталкер"_s) << u"00:00:00"_s << true;
    QTest::newRow("English title only") << film({}, u"Stalker"_s) << u"00:00:00"_s << true;
    QTest::newRow("a note but no title") << film({}, {}, u"без названия"_s) << u"00:00:00"_s << false;
    QTest::newRow("everything") << Solaris << u"02:45:00"_s << true;
    // 60, 60 and 100 characters are what the fields take at most, so nothing may be cut when they
    // are shown.
    QTest::newRow("titles at full length")
        << film(QString(60, u'ж'), QString(60, u'w'), QString(100, u'п')) << u"00:00:00"_s << true;
}

void TestFilmDialogs::editorShowsTheRecord()
{
    QFETCH(TFilmRec, rec);
    QFETCH(QString, time);
    QFETCH(bool, okEnabled);

    QString nameR, nameE, prim, shownTime;
    // Starts as the opposite of what is expected, so the comparison fails if the function below
    // never ran.
    bool ok = !okEnabled;
    TFilmRec edited = rec;
    const Session session = editFilm(edited, [&](TFormEFilm &editor) {
        nameR = editor.EditNR->text();
        nameE = editor.EditNE->text();
        prim = editor.EditPrim->text();
        shownTime = editor.ProfDT->text();
        ok = editor.OkBitBtn->isEnabled();
    });
    QVERIFY(session.came);
    QCOMPARE(nameR, rec.NameR.str());
    QCOMPARE(nameE, rec.NameE.str());
    QCOMPARE(prim, rec.Prim.str());
    QCOMPARE(shownTime, time);
    QCOMPARE(ok, okEnabled);
    // The user function read the fields and pressed nothing, so the editor did not end with OK and
    // the record must be as before.
    QVERIFY(!session.result);
    QCOMPARE(edited, rec);
}

void TestFilmDialogs::okFollowsTheTitles_data()
{
    QTest::addColumn<TFilmRec>("rec");
    QTest::addColumn<EditorUser>("user");
    QTest::addColumn<bool>("okEnabled");

    const TFilmRec both = film(u"Я"_s, u"I"_s);
    QTest::newRow("one letter in the Russian title")
        << TFilmRec{} << EditorUser([](TFormEFilm &f) { typeInto(f.EditNR, u"Я"_s); }) << true;
    QTest::newRow("one letter in the English title")
        << TFilmRec{} << EditorUser([](TFormEFilm &f) { typeInto(f.EditNE, u"I"_s); }) << true;
    // The title is not trimmed before it is judged: one space is enough for OK.
    QTest::newRow("a space is a title") << TFilmRec{} << EditorUser([](TFormEFilm &f) { typeInto(f.EditNR, u" "_s); })
                                        << true;
    QTest::newRow("a note is no title") << TFilmRec{}
                                        << EditorUser([](TFormEFilm &f) { typeInto(f.EditPrim, u"заметка"_s); })
                                        << false;
    // Up changes the time and so the contents of the editor, but no title, and OK stays disabled.
    QTest::newRow("a duration is no title") << TFilmRec{} << EditorUser([](TFormEFilm &f) {
        f.ProfDT->setFocus();
        QTest::keyClick(f.ProfDT, Qt::Key_Up);
    }) << false;
    QTest::newRow("Russian title erased")
        << film(u"Я"_s) << EditorUser([](TFormEFilm &f) { backspaces(f.EditNR, 1); }) << false;
    QTest::newRow("English title erased")
        << film({}, u"I"_s) << EditorUser([](TFormEFilm &f) { backspaces(f.EditNE, 1); }) << false;
    QTest::newRow("erased and typed again") << film(u"Я"_s) << EditorUser([](TFormEFilm &f) {
        backspaces(f.EditNR, 1);
        typeInto(f.EditNR, u"Ю"_s);
    }) << true;
    QTest::newRow("one title erased, the other left")
        << both << EditorUser([](TFormEFilm &f) { backspaces(f.EditNR, 1); }) << true;
    QTest::newRow("both titles erased") << both << EditorUser([](TFormEFilm &f) {
        backspaces(f.EditNR, 1);
        backspaces(f.EditNE, 1);
    }) << false;
    QTest::newRow("title selected and deleted") << Solaris << EditorUser([](TFormEFilm &f) {
        erase(f.EditNR);
        erase(f.EditNE);
    }) << false;
    // Cutting empties the field without a Backspace or Delete key, and OK must follow that too.
    QTest::newRow("title cut") << film({}, u"Stalker"_s) << EditorUser([](TFormEFilm &f) {
        selectAll(f.EditNE);
        QTest::keyClick(f.EditNE, Qt::Key_X, Qt::ControlModifier);
    }) << false;
    QTest::newRow("title pasted") << TFilmRec{} << EditorUser([](TFormEFilm &f) { pasteInto(f.EditNR, u"Сталкер"_s); })
                                  << true;
}

void TestFilmDialogs::okFollowsTheTitles()
{
    // The check is given just the way to open the editor; it takes rec, user and okEnabled from
    // the row by name, so the columns above must keep those names.
    verifyOkFollowsTheKeys(editFilm);
}

void TestFilmDialogs::howTheEditorEnds_data()
{
    QTest::addColumn<TFilmRec>("rec");
    QTest::addColumn<EditorUser>("user");
    // False where the user's actions leave the editor open; result is then false too, and the
    // record must be unchanged.
    QTest::addColumn<bool>("endedByUser");
    QTest::addColumn<bool>("result");
    QTest::addColumn<TFilmRec>("after");

    // OK writes the editor's fixed day even if no time was entered: a film whose STime was 0 comes
    // back with FixedDate, while a cancelled one keeps 0.
    const double noDuration = ProfDateTimePicker::FixedDate;
    const TFilmRec stalker = film(u"Сталкер"_s);

    QTest::newRow("OK after a Russian title") << TFilmRec{} << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u"Солярис"_s);
        click(f.OkBitBtn);
    }) << true << true << film(u"Солярис"_s, {}, {}, noDuration);
    QTest::newRow("Enter in the English title, no Russian one") << TFilmRec{} << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNE, u"Solaris"_s);
        enterIn(f.EditNE);
    }) << true << true << film({}, u"Solaris"_s, {}, noDuration);
    QTest::newRow("Enter in the Russian title") << stalker << EditorUser([](TFormEFilm &f) { enterIn(f.EditNR); })
                                                << true << true << film(u"Сталкер"_s, {}, {}, noDuration);
    QTest::newRow("Enter in the note") << stalker << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditPrim, u"копия"_s);
        enterIn(f.EditPrim);
    }) << true << true << film(u"Сталкер"_s, {}, u"копия"_s, noDuration);
    QTest::newRow("Enter in the time control") << stalker << EditorUser([](TFormEFilm &f) { enterIn(f.ProfDT); })
                                               << true << true << film(u"Сталкер"_s, {}, {}, noDuration);
    // The day 41000 is replaced by the fixed one and the time 2.75 / 24 is kept; the keys 12, 3
    // and 5 come back as given.
    QTest::newRow("edited film keeps its keys") << Solaris << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u" II"_s);
        click(f.OkBitBtn);
    }) << true << true << inBox(film(u"Солярис II"_s, u"Solaris"_s, u"две серии"_s, noDuration + 2.75 / 24), 12, 3, 5);
    // Enter is tried in the four input controls one after another, then the disabled OK is
    // clicked; the editor must outlast all five.
    QTest::newRow("no title: neither Enter nor OK") << TFilmRec{} << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditPrim, u"без названия"_s);
        for (QWidget *control : {static_cast<QWidget *>(f.EditNR), static_cast<QWidget *>(f.EditNE),
                                 static_cast<QWidget *>(f.EditPrim), static_cast<QWidget *>(f.ProfDT)})
            enterIn(control);
        click(f.OkBitBtn);
    }) << false << false << TFilmRec{};
    // Here both titles are filled and OK is enabled, yet Enter on the focused Cancel must not be
    // taken as OK.
    QTest::newRow("Enter on Cancel cancels") << Solaris << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u"-2"_s);
        enterIn(f.CancBitBtn);
    }) << true << false << Solaris;
    // Both titles have 7 letters, so 7 backspaces empty them.
    QTest::newRow("titles erased: neither Enter nor OK") << Solaris << EditorUser([](TFormEFilm &f) {
        backspaces(f.EditNR, 7);
        backspaces(f.EditNE, 7);
        enterIn(f.EditPrim);
        click(f.OkBitBtn);
    }) << false << false << Solaris;
    // Titles, note and time are all changed first, so a field written to the record before OK
    // would show in the comparison with Solaris.
    QTest::newRow("Cancel after changes") << Solaris << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u"-2"_s);
        backspaces(f.EditNE, 3);
        typeInto(f.EditPrim, u", копия"_s);
        f.ProfDT->setFocus();
        QTest::keyClick(f.ProfDT, Qt::Key_Up);
        click(f.CancBitBtn);
    }) << true << false << Solaris;
    // The close box counts as Cancel, not as OK.
    QTest::newRow("close box after changes") << Solaris << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u"-2"_s);
        f.ProfDT->setFocus();
        QTest::keyClick(f.ProfDT, Qt::Key_Up);
        f.close();
    }) << true << false << Solaris;
    QTest::newRow("Cancel on a new film") << TFilmRec{} << EditorUser([](TFormEFilm &f) {
        typeInto(f.EditNR, u"Зеркало"_s);
        click(f.CancBitBtn);
    }) << true << false << TFilmRec{};
}

void TestFilmDialogs::howTheEditorEnds()
{
    verifyHowTheEditorEnds(editFilm);
}

void TestFilmDialogs::durationKeepsOnlyTheTimeOfDay_data()
{
    QTest::addColumn<double>("sTime");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("written");

    const double day = ProfDateTimePicker::FixedDate;
    QTest::newRow("none") << 0.0 << u"00:00:00"_s << day;
    QTest::newRow("01:30 on 30 December 1899") << 0.0625 << u"01:30:00"_s << day + 0.0625;
    QTest::newRow("already on 31 August 2003") << day + 0.5 << u"12:00:00"_s << day + 0.5;
    QTest::newRow("another date") << 45000.75 << u"18:00:00"_s << day + 0.75;
    // In a negative date the fraction still counts forward from midnight: -1.25 is 06:00, not
    // 18:00, so 0.25 is added to the fixed day.
    QTest::newRow("before 30 December 1899") << -1.25 << u"06:00:00"_s << day + 0.25;
    QTest::newRow("seconds") << 3723 * Second << u"01:02:03"_s << day + 3723 * Second;
    // A time between two seconds cannot be shown exactly: left alone, it is kept as stored.
    QTest::newRow("just under half a second more") << 0.0625 + 0.4 * Second << u"01:30:00"_s << 0.0625 + 0.4 * Second;
    // The shown time is rounded to the nearest second, here up to 01:30:01. That is not the stored
    // time, so the stored one is kept and not replaced by the rounding.
    QTest::newRow("just over half a second more") << 0.0625 + 0.6 * Second << u"01:30:01"_s << 0.0625 + 0.6 * Second;
    // About 9 ms short of midnight. Rounding up would show 00:00:00, so the time stops at
    // 23:59:59.
    QTest::newRow("a moment before midnight") << 0.9999999 << u"23:59:59"_s << 0.9999999;
}

// OK at once: the duration comes back as the editor's day and the time shown,
// unless the time shown is not the one stored.
void TestFilmDialogs::durationKeepsOnlyTheTimeOfDay()
{
    QFETCH(double, sTime);
    QFETCH(QString, shown);
    QFETCH(double, written);

    TFilmRec rec = inBox(film(u"Зеркало"_s, {}, {}, sTime), 4, 1, 2);
    QString text;
    const Session session = editFilm(rec, [&](TFormEFilm &editor) {
        text = editor.ProfDT->text();
        click(editor.OkBitBtn);
    });
    QVERIFY(session.result);
    QCOMPARE(text, shown);
    QCOMPARE(rec.STime, written);
    QCOMPARE(rec, inBox(film(u"Зеркало"_s, {}, {}, written), 4, 1, 2));
}

void TestFilmDialogs::durationSetWithTheSpinner()
{
    TFilmRec rec = film(u"Зеркало"_s, {}, {}, 0.0625);
    QString text;
    const Session session = editFilm(rec, [&](TFormEFilm &editor) {
        editor.ProfDT->setFocus();
        QTest::keyClick(editor.ProfDT, Qt::Key_Home); // the hours
        // Two steps up in the hours take 01:30 to 03:30, which is 3.5 / 24 of a day in the check
        // below.
        QTest::keyClick(editor.ProfDT, Qt::Key_Up);
        QTest::keyClick(editor.ProfDT, Qt::Key_Up);
        text = editor.ProfDT->text();
        enterIn(editor.ProfDT);
    });
    QVERIFY(session.result);
    QCOMPARE(text, u"03:30:00"_s);
    QCOMPARE(rec.STime, ProfDateTimePicker::FixedDate + 3.5 / 24);
}

void TestFilmDialogs::fieldsRefuseCharactersBeyondTheRecord_data()
{
    // A pointer to the member, because the editor whose field is meant does not exist yet when the
    // table is built.
    QTest::addColumn<EditOf>("edit");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<TFilmRec>("expected");

    const double day = ProfDateTimePicker::FixedDate;
    // The field under test ends at its capacity, 60 times ж, while the other title keeps its one
    // letter; the duration has become the fixed day, as after an OK.
    QTest::newRow("Russian title") << &TFormEFilm::EditNR << 60 << film(QString(60, u'ж'), u"X"_s, {}, day);
    QTest::newRow("English title") << &TFormEFilm::EditNE << 60 << film(u"Х"_s, QString(60, u'ж'), {}, day);
    QTest::newRow("note") << &TFormEFilm::EditPrim << 100 << film(u"Х"_s, u"X"_s, QString(100, u'ж'), day);
}

void TestFilmDialogs::fieldsRefuseCharactersBeyondTheRecord()
{
    // Both titles start with a letter, so OK stays available while one of them is being replaced.
    verifyFieldRefusesCharactersBeyondTheRecord(editFilm, film(u"Х"_s, u"X"_s));
}

void TestFilmDialogs::viewerShowsTheRecordReadOnly_data()
{
    QTest::addColumn<TFilmRec>("rec");
    QTest::addColumn<QString>("time");

    QTest::newRow("new film") << TFilmRec{} << u"00:00:00"_s;
    QTest::newRow("everything") << Solaris << u"02:45:00"_s;
    QTest::newRow("01:30 on 30 December 1899") << film({}, u"Mirror"_s, {}, 0.0625) << u"01:30:00"_s;
}

// The user tries to change every field: typing, erasing, pasting, the spinner.
void TestFilmDialogs::viewerShowsTheRecordReadOnly()
{
    QFETCH(TFilmRec, rec);
    QFETCH(QString, time);

    QStringList shown, afterTrying;
    bool timeEnabled = true;
    const Session session = viewFilm(rec, [&](TFormVFilm &viewer) {
        const QList<QLineEdit *> edits{viewer.EditNR, viewer.EditNE, viewer.EditPrim};
        for (QLineEdit *edit : edits)
            shown << edit->text();
        shown << viewer.ProfDT->text();
        // The fields are read in full before the first attempt, so shown is the untouched state
        // and afterTrying the state after typing, erasing and pasting.
        for (QLineEdit *edit : edits)
            Gui::tryChanging(edit);
        QTest::keyClick(viewer.ProfDT, Qt::Key_Up);
        for (QLineEdit *edit : edits)
            afterTrying << edit->text();
        afterTrying << viewer.ProfDT->text();
        timeEnabled = viewer.ProfDT->isEnabled();
        // OK is clicked last, for endedByUser to tell that the button closes the viewer although
        // nothing in it can be changed.
        click(viewer.OkBitBtn);
    });
    QVERIFY(session.came);
    const QStringList expected{rec.NameR, rec.NameE, rec.Prim, time};
    QCOMPARE(shown, expected);
    QCOMPARE(afterTrying, expected);
    QVERIFY(!timeEnabled);
    QVERIFY(session.endedByUser);
}

void TestFilmDialogs::viewerWaysOut_data()
{
    viewerWaysOutTable<TFormVFilm>();
}

void TestFilmDialogs::viewerWaysOut()
{
    verifyViewerWaysOut(viewFilm, Solaris);
}

QTEST_MAIN(TestFilmDialogs)
#include "tst_filmdialogs.moc"
