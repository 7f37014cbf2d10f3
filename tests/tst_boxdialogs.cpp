// The box editor and viewer driven as a user drives them: typing, erasing
// and pasting into the number and the note, Enter in each, the buttons and
// the close box; and what the record holds afterwards.
#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/RecordDialogs.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/VBox.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using EditorUser = std::function<void(TFormEBox &)>;
using ViewerUser = std::function<void(TFormVBox &)>;
using EditOf = QLineEdit *TFormEBox::*;
// QTest stores row values in QVariant, so a type used in addColumn or QFETCH has to be declared as
// a metatype here. A new function or member-pointer column type needs its own line.
Q_DECLARE_METATYPE(TBoxRec)
Q_DECLARE_METATYPE(EditorUser)
Q_DECLARE_METATYPE(ViewerUser)
Q_DECLARE_METATYPE(EditOf)

// So that a failed comparison of records says what each held.
char *toString(const TBoxRec &rec)
{
    // The two strings go in through one arg call, which fills %2 and %3 in a single pass. With
    // separate calls, a number that itself held "%3" would have the note written into it.
    const QString text =
        u"{IndBox %1, Nomer \"%2\", Prim \"%3\"}"_s.arg(rec.IndBox).arg(rec.Nomer.str(), rec.Prim.str());
    // QTest frees the returned text with delete[], so it must be allocated by qstrdup and not
    // point into the temporary byte array.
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

// The key comes last and defaults to 0, so rows about a box that has no key yet can leave it out,
// and box({}, note) gives a note without a number.
TBoxRec box(const QString &nomer, const QString &prim = {}, int32_t indBox = 0)
{
    TBoxRec rec;
    rec.IndBox = indBox;
    rec.Nomer = nomer;
    rec.Prim = prim;
    return rec;
}

using Session = Gui::DialogUse;

// Opens the editor on rec as the program does; user acts in it.
Session editBox(TBoxRec &rec, const EditorUser &user)
{
    // The opener holds rec by reference, so whatever EditBox stores lands in the caller's record
    // and can be compared after the session. EditBox's own answer is handed back as the result.
    return Gui::useForm(FormEBox, user, [&rec](TFormEBox &editor) { return editor.EditBox(rec); });
}

// Unlike the editor's, this opener returns nothing, so a viewer test can check how the session
// ended but has no accepted or cancelled answer to look at.
Session viewBox(const TBoxRec &rec, const ViewerUser &user)
{
    return Gui::useForm(FormVBox, user, [&rec](TFormVBox &viewer) { viewer.ViewBox(rec); });
}

// The rows below count on these lengths: the number has 3 characters and the note 13, so 3 or 13
// backspaces empty the field. Change the texts and the counts must follow.
const TBoxRec Box7 = box(u"7-А"_s, u"верхняя полка"_s, 7);

} // namespace

// QTest pairs each slot with the _data slot of the same name plus "_data" and runs it once per
// row, so renaming one of a pair means renaming the other.
class TestBoxDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void editorShowsTheRecord_data();
    void editorShowsTheRecord();
    void okFollowsTheNumber_data();
    void okFollowsTheNumber();
    void howTheEditorEnds_data();
    void howTheEditorEnds();
    void fieldsRefuseCharactersBeyondTheRecord_data();
    void fieldsRefuseCharactersBeyondTheRecord();
    void viewerShowsTheRecordReadOnly_data();
    void viewerShowsTheRecordReadOnly();
    void viewerWaysOut_data();
    void viewerWaysOut();
};

void TestBoxDialogs::initTestCase()
{
    Application.Initialize();
}

// Runs after each row, also after a failed one. Both global form pointers must be null by then, or
// the next row would start with a form left from this one.
void TestBoxDialogs::cleanup()
{
    QVERIFY(!FormEBox);
    QVERIFY(!FormVBox);
}

void TestBoxDialogs::editorShowsTheRecord_data()
{
    QTest::addColumn<TBoxRec>("rec");
    QTest::addColumn<bool>("okEnabled");

    // OK depends on the number alone: the empty record and the record with a note but no number
    // both open with OK off.
    QTest::newRow("new box") << TBoxRec{} << false;
    QTest::newRow("number only") << box(u"12"_s) << true;
    QTest::newRow("a note but no number") << box({}, u"без номера"_s) << false;
    QTest::newRow("everything") << Box7 << true;
    // 20 and 50 characters are the capacities that the refusal test below uses, so this row shows
    // that a record filled to the limit is displayed uncut.
    QTest::newRow("full length") << box(QString(20, u'Ж'), QString(50, u'п'), 3) << true;
}

void TestBoxDialogs::editorShowsTheRecord()
{
    QFETCH(TBoxRec, rec);
    QFETCH(bool, okEnabled);

    QString nomer, prim;
    // Starts as the opposite of what is expected, so that the comparison fails if the user's part
    // never ran.
    bool ok = !okEnabled;
    // The editor works on a copy, and rec stays as the yardstick. The user only looks and accepts
    // nothing, so the result must be false and the copy unchanged.
    TBoxRec edited = rec;
    const Session session = editBox(edited, [&](TFormEBox &editor) {
        nomer = editor.EditNP->text();
        prim = editor.EditPrim->text();
        ok = editor.OkBitBtn->isEnabled();
    });
    QVERIFY(session.came);
    QCOMPARE(nomer, rec.Nomer.str());
    QCOMPARE(prim, rec.Prim.str());
    QCOMPARE(ok, okEnabled);
    QVERIFY(!session.result);
    QCOMPARE(edited, rec);
}

void TestBoxDialogs::okFollowsTheNumber_data()
{
    QTest::addColumn<TBoxRec>("rec");
    QTest::addColumn<EditorUser>("user");
    QTest::addColumn<bool>("okEnabled");

    QTest::newRow("one digit in the number")
        << TBoxRec{} << EditorUser([](TFormEBox &f) { typeInto(f.EditNP, u"1"_s); }) << true;
    QTest::newRow("one letter in the number")
        << TBoxRec{} << EditorUser([](TFormEBox &f) { typeInto(f.EditNP, u"Б"_s); }) << true;
    QTest::newRow("a note is no number") << TBoxRec{}
                                         << EditorUser([](TFormEBox &f) { typeInto(f.EditPrim, u"коробка"_s); })
                                         << false;
    QTest::newRow("number erased") << box(u"1"_s) << EditorUser([](TFormEBox &f) { backspaces(f.EditNP, 1); }) << false;
    QTest::newRow("number erased, note filled")
        << box(u"1"_s, u"заметка"_s) << EditorUser([](TFormEBox &f) { backspaces(f.EditNP, 1); }) << false;
    // The note is filled first, so OK has to come on with "5" and go off again at the backspace,
    // although the other field still holds text.
    QTest::newRow("number typed, then erased while the note is filled") << TBoxRec{} << EditorUser([](TFormEBox &f) {
        typeInto(f.EditPrim, u"заметка"_s);
        typeInto(f.EditNP, u"5"_s);
        backspaces(f.EditNP, 1);
    }) << false;
    QTest::newRow("number selected and deleted") << Box7 << EditorUser([](TFormEBox &f) { erase(f.EditNP); }) << false;
    // Ctrl+X empties the field without Delete or Backspace being pressed, so OK must follow the
    // text itself and not particular keys.
    QTest::newRow("number cut") << Box7 << EditorUser([](TFormEBox &f) {
        selectAll(f.EditNP);
        QTest::keyClick(f.EditNP, Qt::Key_X, Qt::ControlModifier);
    }) << false;
    QTest::newRow("number pasted") << TBoxRec{} << EditorUser([](TFormEBox &f) { pasteInto(f.EditNP, u"14"_s); })
                                   << true;
    QTest::newRow("note erased, number left")
        << Box7 << EditorUser([](TFormEBox &f) { backspaces(f.EditPrim, 13); }) << true;
}

void TestBoxDialogs::okFollowsTheNumber()
{
    verifyOkFollowsTheKeys(editBox);
}

void TestBoxDialogs::howTheEditorEnds_data()
{
    QTest::addColumn<TBoxRec>("rec");
    QTest::addColumn<EditorUser>("user");
    // endedByUser is false in the rows where the user's actions must leave the form open. In
    // those, result is false too and after equals the record that went in.
    QTest::addColumn<bool>("endedByUser");
    QTest::addColumn<bool>("result");
    QTest::addColumn<TBoxRec>("after");

    QTest::newRow("OK with a number and no note") << TBoxRec{} << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"15"_s);
        click(f.OkBitBtn);
    }) << true << true << box(u"15"_s);
    QTest::newRow("Enter in the note") << TBoxRec{} << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"3-Б"_s);
        typeInto(f.EditPrim, u"в шкафу"_s);
        enterIn(f.EditPrim);
    }) << true << true << box(u"3-Б"_s, u"в шкафу"_s);
    // The typed "0" goes behind the "2" already there, giving "20". The cursor therefore has to
    // stand at the end of the text when typing starts.
    QTest::newRow("Enter in the number") << box(u"2"_s) << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"0"_s);
        enterIn(f.EditNP);
    }) << true << true << box(u"20"_s);
    QTest::newRow("edited box keeps its key") << Box7 << EditorUser([](TFormEBox &f) {
        backspaces(f.EditPrim, 13);
        typeInto(f.EditPrim, u"нижняя полка"_s);
        click(f.OkBitBtn);
    }) << true << true << box(u"7-А"_s, u"нижняя полка"_s, 7);
    // Three attempts in a row, and none may close the form while the number is empty. The typed
    // note must not reach the record either.
    QTest::newRow("no number: neither Enter nor OK") << TBoxRec{} << EditorUser([](TFormEBox &f) {
        typeInto(f.EditPrim, u"без номера"_s);
        enterIn(f.EditPrim);
        enterIn(f.EditNP);
        click(f.OkBitBtn);
    }) << false << false << TBoxRec{};
    // The number is valid here, "7-А9", so OK is available. Enter must still go to the focused
    // Cancel button and not to OK.
    QTest::newRow("Enter on Cancel cancels") << Box7 << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"9"_s);
        enterIn(f.CancBitBtn);
    }) << true << false << Box7;
    QTest::newRow("number erased: neither Enter nor OK") << Box7 << EditorUser([](TFormEBox &f) {
        backspaces(f.EditNP, 3);
        enterIn(f.EditPrim);
        click(f.OkBitBtn);
    }) << false << false << Box7;
    // Five backspaces take "полка" off the note. Both fields differ from the record by then, and
    // Cancel must drop both changes.
    QTest::newRow("Cancel after changes") << Box7 << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"9"_s);
        backspaces(f.EditPrim, 5);
        click(f.CancBitBtn);
    }) << true << false << Box7;
    QTest::newRow("close box after changes") << Box7 << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"9"_s);
        typeInto(f.EditPrim, u"!"_s);
        f.close();
    }) << true << false << Box7;
    QTest::newRow("Cancel on a new box") << TBoxRec{} << EditorUser([](TFormEBox &f) {
        typeInto(f.EditNP, u"1"_s);
        click(f.CancBitBtn);
    }) << true << false << TBoxRec{};
}

void TestBoxDialogs::howTheEditorEnds()
{
    verifyHowTheEditorEnds(editBox);
}

void TestBoxDialogs::fieldsRefuseCharactersBeyondTheRecord_data()
{
    // The field is given as a member pointer because the rows are built before an editor exists.
    // It is applied to the form once that is open.
    QTest::addColumn<EditOf>("edit");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<TBoxRec>("expected");

    // The expected record differs from the starting one in the tested field alone: the other field
    // and key 5 must come through unchanged.
    QTest::newRow("number") << &TFormEBox::EditNP << 20 << box(QString(20, u'ж'), u"н"_s, 5);
    QTest::newRow("note") << &TFormEBox::EditPrim << 50 << box(u"5"_s, QString(50, u'ж'), 5);
}

void TestBoxDialogs::fieldsRefuseCharactersBeyondTheRecord()
{
    verifyFieldRefusesCharactersBeyondTheRecord(editBox, box(u"5"_s, u"н"_s, 5));
}

void TestBoxDialogs::viewerShowsTheRecordReadOnly_data()
{
    QTest::addColumn<TBoxRec>("rec");

    QTest::newRow("new box") << TBoxRec{};
    QTest::newRow("everything") << Box7;
    QTest::newRow("full length") << box(QString(20, u'Ж'), QString(50, u'п'), 3);
}

// The user tries to change both fields: typing, erasing, pasting.
void TestBoxDialogs::viewerShowsTheRecordReadOnly()
{
    QFETCH(TBoxRec, rec);

    QStringList shown, afterTrying;
    const Session session = viewBox(rec, [&](TFormVBox &viewer) {
        const QList<QLineEdit *> edits{viewer.EditNP, viewer.EditPrim};
        for (QLineEdit *edit : edits)
            shown << edit->text();
        // Both fields are attacked before either is read again, so a change that spills from one
        // field into the other would show as well.
        for (QLineEdit *edit : edits)
            Gui::tryChanging(edit);
        for (QLineEdit *edit : edits)
            afterTrying << edit->text();
        click(viewer.OkBitBtn);
    });
    QVERIFY(session.came);
    const QStringList expected{rec.Nomer, rec.Prim};
    QCOMPARE(shown, expected);
    QCOMPARE(afterTrying, expected);
    // The click on OK has to be what closed the viewer, which also shows that the attempts to type
    // and erase did not close it earlier.
    QVERIFY(session.endedByUser);
}

void TestBoxDialogs::viewerWaysOut_data()
{
    viewerWaysOutTable<TFormVBox>();
}

void TestBoxDialogs::viewerWaysOut()
{
    verifyViewerWaysOut(viewBox, Box7);
}

QTEST_MAIN(TestBoxDialogs)
#include "tst_boxdialogs.moc"
