// The person and name editors driven as a user drives them, over a catalogue
// with two people: what the fields show, when OK can be pressed, how each
// way out ends, what the people table and DA.Lica hold afterwards, and a
// write the database refuses.
#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdLica.h"
#include "ui/dialogs/EdProk.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using PersonUser = std::function<void(TFormEdLica &)>;
using NameUser = std::function<void(TFormEdProk &)>;
// QTest stores each data column in a QVariant, so the two std::function types must be declared as
// metatypes before addColumn and QFETCH can carry a user's actions in a table row. The macro
// specialises a Qt template and therefore stands at global scope, ahead of the unnamed namespace.
Q_DECLARE_METATYPE(PersonUser)
Q_DECLARE_METATYPE(NameUser)

namespace {

using Gui::click;
using Gui::enterIn;
using Gui::erase;
using Gui::pasteInto;
using Gui::typeInto;

// The two people as the catalogue holds them under keys 1 and 2, in the order Name, Tel, Adr,
// Prim. PersonEdits, personEdit, shownFields and storedPerson use this same order, so their lists
// can be compared position by position; a change of order has to be made in all of them.
const QStringList Ivanov{u"Иванов Иван"_s, u"123-45-67"_s, u"ул. Ленина, 1"_s, u"сосед"_s};
// The missing note is a null QString. Qt counts null and empty strings as equal, so it matches
// both the text of an empty field and the empty part that storedPerson returns for NULL.
const QStringList Petrova{u"Петрова Анна"_s, u"765-43-21"_s, u"пр. Мира, 5"_s, QString()};
const QStringList PersonEdits{u"EditName"_s, u"EditTel"_s, u"EditAdr"_s, u"EditPrim"_s};

// Finds an editor's field by its position in PersonEdits, so the list below must keep that order.
// The name must be one of PersonEdits: for another one indexOf gives -1, which at() does not
// accept.
QLineEdit *personEdit(TFormEdLica &editor, const QString &name)
{
    const QList<QLineEdit *> edits{editor.EditName, editor.EditTel, editor.EditAdr, editor.EditPrim};
    return edits.at(PersonEdits.indexOf(name));
}

// The idle handler of the list that opens the editors; it must not run
// while an editor is shown, and the slot comes back empty.
int callerIdleCalls = 0;
// The counter is not reset between tests. Whoever wants to know whether the handler ran takes the
// count before and after and looks at the difference.
void installCallersIdleHandler()
{
    Application.OnIdle = [](QObject *, bool &) { ++callerIdleCalls; };
}

// Adds to what the GUI driver reports the two things only these tests ask about: the key the
// person editor ended with, and whether the application's idle slot was empty right after the
// editor. licInd stays 0 for the name editor, which has no key.
struct Session : Gui::DialogUse {
    int32_t licInd = 0;
    bool idleSlotEmpty = false;
};

// Runs call, the lists' own call of an editor in its global reference, over
// the lists' idle handler while user acts in it; a dialog that the user's
// actions left open is closed by its close box.
template <class Form, class User, class Call>
Session editAsTheListsDo(Form *&reference, const User &user, const Call &call)
{
    Session session;
    // Installed anew for each editor, because the slot is expected to be empty after the one
    // before. Without this, the second editor of a test that opens two would have no caller's
    // handler to displace.
    installCallersIdleHandler();
    // Assigns the base part alone, so the two members that Session adds keep their defaults until
    // they are filled in separately.
    static_cast<Gui::DialogUse &>(session) = Gui::useForm(reference, user, call);
    // Read at once, while nothing but the editor can have changed the slot; cleanup clears it
    // later in any case and would hide a handler left behind.
    session.idleSlotEmpty = !Application.OnIdle;
    return session;
}

// Opens the person editor as the people list does: the person made the
// current row of DA.Lica, the caption set, LicInd given.
Session editPerson(int32_t licInd, const PersonUser &user)
{
    // A closed dataset cannot be searched, and one of the tests opens the editor over a closed
    // DA.Lica on purpose. For a new person, a key of 0 or below, the current row is left where it
    // stands.
    if (licInd > 0 && DA->Lica.Active())
        DA->Lica.Locate(u"IndLic"_s, licInd);
    // The key is copied out inside the call, while the editor exists. The global reference is
    // expected to be null once the editor is done with, so LicInd could not be read from it
    // afterwards.
    int32_t given = 0;
    Session session = editAsTheListsDo(FormEdLica, user, [&](TFormEdLica &editor) {
        editor.setWindowTitle(licInd > 0 ? u"Коррекция"_s : u"Добавление"_s);
        editor.LicInd = licInd;
        const bool result = editor.EditPerson();
        // Read after EditPerson and not before: for a new person the editor leaves the key of the
        // inserted row here, and after a cancel or a refused write the key is still the one given.
        given = editor.LicInd;
        return result;
    });
    session.licInd = given;
    return session;
}

// The caller's string is handed to the editor by reference, so a test sees in its own variable
// whether the editor wrote to it: it changes on OK and keeps its value on the other ways out.
Session editName(QString &name, const NameUser &user)
{
    return editAsTheListsDo(FormEdProk, user, [&name](TFormEdProk &editor) {
        editor.setWindowTitle(u"Новый актёр"_s);
        return editor.EditEntryName(name);
    });
}

QStringList shownFields(const TFormEdLica &editor)
{
    return {editor.EditName->text(), editor.EditTel->text(), editor.EditAdr->text(), editor.EditPrim->text()};
}

// The order in which Tab walks the controls, starting where the focus stands.
QList<QWidget *> tabWalk(QDialog &dialog, int steps)
{
    // Qt moves the keyboard focus only in an active window, so the walk waits for the activation
    // before it presses a key.
    dialog.activateWindow();
    // A function that returns a value cannot use QVERIFY, which returns without one. An empty walk
    // serves instead, as it fails the comparison with the expected order.
    if (!QTest::qWaitForWindowActive(&dialog))
        return {};
    // The control that has the focus at the start is the first entry, so the result has one entry
    // more than the steps: six Tabs over six controls give seven entries, the last of them the
    // first control again if the order is closed.
    QList<QWidget *> walk{dialog.focusWidget()};
    // Stops early if the focus gets lost, since the next key would have no widget to go to.
    for (int i = 0; i < steps && walk.last(); ++i) {
        QTest::keyClick(walk.last(), Qt::Key_Tab);
        walk.append(dialog.focusWidget());
    }
    return walk;
}

} // namespace

// Each test and each row of its data table runs between its own init and cleanup, so a row starts
// from a freshly seeded catalogue. The tests act on an editor in a lambda, copy what they see into
// local variables and compare after the editor has closed; a failing QVERIFY inside the lambda
// would return from the lambda alone and let the test go on.
class TestEditors : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void personEditorShowsTheCurrentRow_data();
    void personEditorShowsTheCurrentRow();
    void personOkFollowsTheName_data();
    void personOkFollowsTheName();
    void personEditorEnds_data();
    void personEditorEnds();
    void personFieldsTakeFiftyCharacters_data();
    void personFieldsTakeFiftyCharacters();
    void refusedWriteIsReportedOnce_data();
    void refusedWriteIsReportedOnce();

    void nameEditorShowsTheString();
    void nameOkFollowsTheText_data();
    void nameOkFollowsTheText();
    void nameEditorEnds_data();
    void nameEditorEnds();
    void nameFieldTakesFiftyCharacters();

    void tabWalksTheControlsInOrder();

private:
    QString people() const;
    QStringList storedPerson(int32_t key) const;
    void verifyLicaBrowsable() const;
    // Message boxes asked for since the test began.
    int messages() const { return Application.messageCount - m_messagesBefore; }

    std::unique_ptr<CatalogueFixture> m_fixture;
    // Application.messageCount runs on through the whole program, so a test counts from the value
    // that init stored here.
    int m_messagesBefore = 0;
};

void TestEditors::initTestCase()
{
    Application.Initialize();
    // The title becomes the caption of the error box, which refusedWriteIsReportedOnce compares
    // with this text.
    Application.Title = u"Список фильмов"_s;
}

void TestEditors::init()
{
    m_fixture = std::make_unique<CatalogueFixture>();
    m_fixture->seed();
    m_fixture->open();
    // Taken last, so that a message shown while the catalogue was being opened would not count for
    // the test.
    m_messagesBefore = Application.messageCount;
}

void TestEditors::cleanup()
{
    // Both global references must be null between tests, since an editor that outlived its test
    // would be met by the next one. The cursor is checked in both places that can hold it, the
    // Screen object and Qt's override stack, so that a wait cursor left on is noticed in the test
    // that caused it.
    QVERIFY(!FormEdLica);
    QVERIFY(!FormEdProk);
    QCOMPARE(Screen.Cursor(), crDefault);
    QVERIFY(!QGuiApplication::overrideCursor());
    Application.OnIdle = nullptr;
    m_fixture.reset();
}

// Every row of the people table, for "nothing changed".
QString TestEditors::people() const
{
    // Puts the table into one string that two moments can be compared by. The inner SELECT fixes
    // the order of the rows. quote() keeps NULL and an empty string apart, and it keeps a NULL
    // from making the whole joined row NULL, which group_concat would leave out.
    return m_fixture
        ->scalar(u"SELECT group_concat(IndLic || ',' || quote(Name) || ',' || quote(Tel) || ',' || quote(Adr) "
                 u"|| ',' || quote(Prim), ';') FROM (SELECT * FROM Lica ORDER BY IndLic)"_s)
        .toString();
}

// Name, Tel, Adr and Prim of one row; a NULL reads as empty.
QStringList TestEditors::storedPerson(int32_t key) const
{
    // Joining with a NULL gives NULL in SQL, so each column goes through ifnull. The separator is
    // the control character 31, which does not occur in the tests' texts, while commas and spaces
    // do.
    const QVariant row = m_fixture->scalar(
        u"SELECT ifnull(Name, '') || char(31) || ifnull(Tel, '') || char(31) || ifnull(Adr, '') || char(31) "
        u"|| ifnull(Prim, '') FROM Lica WHERE IndLic = %1"_s.arg(key));
    // No such row gives an empty list, but a row with nothing except a name gives four parts, as
    // split keeps the empty ones. A deleted person therefore cannot be taken for a blank one.
    return row.isNull() ? QStringList() : row.toString().split(QChar(31));
}

// The dataset must be left open, in the browse state and with its controls enabled after an
// editor, whatever the outcome. A failing check returns from this helper alone: the test is marked
// as failed, but its remaining lines still run.
void TestEditors::verifyLicaBrowsable() const
{
    QVERIFY(DA->Lica.Active());
    QCOMPARE(DA->Lica.state(), Query::State::Browse);
    QVERIFY(!DA->Lica.ControlsDisabled());
}

void TestEditors::personEditorShowsTheCurrentRow_data()
{
    QTest::addColumn<int>("licInd");
    QTest::addColumn<bool>("licaOpen");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("okEnabled");

    const QStringList empty(4, QString());
    QTest::newRow("new person") << 0 << true << empty << false;
    QTest::newRow("a key below zero is a new person") << -1 << true << empty << false;
    QTest::newRow("every field") << 1 << true << Ivanov << true;
    QTest::newRow("a note that is NULL") << 2 << true << Petrova << true;
    // Nothing to read from: the editor opens all the same.
    QTest::newRow("DA.Lica closed") << 1 << false << empty << false;
}

void TestEditors::personEditorShowsTheCurrentRow()
{
    QFETCH(int, licInd);
    QFETCH(bool, licaOpen);
    QFETCH(QStringList, shown);
    QFETCH(bool, okEnabled);

    // Closed after init has opened it. people() asks the fixture and not DA.Lica, so the table can
    // still be compared.
    if (!licaOpen)
        DA->Lica.Close();
    const QString before = people();
    QStringList fields;
    // Starts as the opposite of what is expected, and callerCalls starts at -1, so the test cannot
    // pass if the lambda never gets to run.
    bool ok = !okEnabled;
    int callerCalls = -1;
    const Session session = editPerson(licInd, [&](TFormEdLica &editor) {
        fields = shownFields(editor);
        // The caller's handler is counted across settle, which lets the event loop go idle. A
        // difference of 0 shows that the editor's own handler has replaced it and does not call it
        // along.
        const int calls = callerIdleCalls;
        Gui::settle();
        callerCalls = callerIdleCalls - calls;
        ok = editor.OkBitBtn->isEnabled();
    });
    QVERIFY(session.came);
    QCOMPARE(fields, shown);
    QCOMPARE(ok, okEnabled);
    QCOMPARE(callerCalls, 0);
    // The lambda presses nothing, so the close box ends the dialog: no result, the key as given
    // (-1 stays -1) and an unchanged table.
    QVERIFY(!session.result);
    QVERIFY(session.idleSlotEmpty);
    QCOMPARE(session.licInd, licInd);
    QCOMPARE(people(), before);
    QCOMPARE(messages(), 0);
}

void TestEditors::personOkFollowsTheName_data()
{
    QTest::addColumn<int>("licInd");
    QTest::addColumn<PersonUser>("user");
    QTest::addColumn<bool>("okEnabled");

    // The lambda is wrapped in PersonUser by name because QTest compares the type of each value
    // with that of its column, and a bare lambda has a type of its own.
    QTest::newRow("a name typed") << 0 << PersonUser([](TFormEdLica &f) { typeInto(f.EditName, u"Ю"_s); }) << true;
    QTest::newRow("a name pasted") << 0 << PersonUser([](TFormEdLica &f) { pasteInto(f.EditName, u"Сидоров"_s); })
                                   << true;
    QTest::newRow("everything but a name") << 0 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditTel, u"111"_s);
        typeInto(f.EditAdr, u"Тверская"_s);
        typeInto(f.EditPrim, u"друг"_s);
    }) << false;
    QTest::newRow("the name erased") << 1 << PersonUser([](TFormEdLica &f) { erase(f.EditName); }) << false;
    QTest::newRow("the others erased, the name left") << 1 << PersonUser([](TFormEdLica &f) {
        erase(f.EditTel);
        erase(f.EditAdr);
        erase(f.EditPrim);
    }) << true;
    // A change that no signal told of: only the idle handler can catch it.
    QTest::newRow("a name set quietly") << 0 << PersonUser([](TFormEdLica &f) {
        // The blocker holds back textChanged until the lambda returns. The test calls settle after
        // that, so the state of OK can then come only from a look at the text itself.
        const QSignalBlocker quiet(f.EditName);
        f.EditName->setText(u"Тихонов"_s);
    }) << true;
    QTest::newRow("the name cleared quietly") << 1 << PersonUser([](TFormEdLica &f) {
        const QSignalBlocker quiet(f.EditName);
        f.EditName->clear();
    }) << false;
}

// Looked at once the editor's loop has gone idle.
void TestEditors::personOkFollowsTheName()
{
    QFETCH(int, licInd);
    QFETCH(PersonUser, user);
    QFETCH(bool, okEnabled);

    bool ok = !okEnabled;
    const Session session = editPerson(licInd, [&](TFormEdLica &editor) {
        user(editor);
        Gui::settle();
        ok = editor.OkBitBtn->isEnabled();
    });
    QVERIFY(session.came);
    QCOMPARE(ok, okEnabled);
}

void TestEditors::personEditorEnds_data()
{
    QTest::addColumn<int>("licInd");
    QTest::addColumn<PersonUser>("user");
    // True if one of the user's own actions closed the dialog, false if it was still open
    // afterwards and the driver had to close it. Both may end without a result; this column tells
    // a Cancel that worked from an OK or Enter that was rightly ignored.
    QTest::addColumn<bool>("endedByUser");
    QTest::addColumn<bool>("result");
    // The row LicInd names afterwards; empty: the table as it was.
    QTest::addColumn<QStringList>("stored");

    const QStringList tulin{u"Тулин Пётр"_s, u"8-900-000"_s, u"ул. Садовая, 3"_s, u"коллега"_s};
    // Copies tulin into the lambda, since the row is run after this function has returned and its
    // locals are gone.
    QTest::newRow("new person, OK") << 0 << PersonUser([=](TFormEdLica &f) {
        typeInto(f.EditName, tulin[0]);
        typeInto(f.EditTel, tulin[1]);
        typeInto(f.EditAdr, tulin[2]);
        typeInto(f.EditPrim, tulin[3]);
        click(f.OkBitBtn);
    }) << true << true << tulin;
    QTest::newRow("new person with only a name") << 0 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditName, u"Аноним"_s);
        click(f.OkBitBtn);
    }) << true << true << QStringList{u"Аноним"_s, {}, {}, {}};
    QTest::newRow("a new telephone") << 1 << PersonUser([](TFormEdLica &f) {
        // Erased first, so that the number typed next is the whole value and not an addition to
        // the old one.
        erase(f.EditTel);
        typeInto(f.EditTel, u"999-99-99"_s);
        click(f.OkBitBtn);
    }) << true << true << QStringList{Ivanov[0], u"999-99-99"_s, Ivanov[2], Ivanov[3]};
    QTest::newRow("a note where there was NULL") << 2 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditPrim, u"должна диск"_s);
        click(f.OkBitBtn);
    }) << true << true << QStringList{Petrova[0], Petrova[1], Petrova[2], u"должна диск"_s};
    // Whether the erased fields are stored as NULL or as empty strings is left open here, because
    // storedPerson reads both as empty.
    QTest::newRow("all but the name erased") << 1 << PersonUser([](TFormEdLica &f) {
        erase(f.EditTel);
        erase(f.EditAdr);
        erase(f.EditPrim);
        click(f.OkBitBtn);
    }) << true << true << QStringList{Ivanov[0], {}, {}, {}};
    // OK without a change still counts as a result, and the row must come through the editor
    // unaltered.
    QTest::newRow("OK untouched") << 1 << PersonUser([](TFormEdLica &f) { click(f.OkBitBtn); }) << true << true
                                  << Ivanov;

    // Enter has to act alike in each of the four fields, so each gets three rows: with a name, on
    // a new person without one, and on an existing person whose name was erased. The first saves;
    // the other two leave the dialog open.
    for (const QString &edit : PersonEdits) {
        QTest::addRow("Enter in %s with a name", qPrintable(edit)) << 0 << PersonUser([edit](TFormEdLica &f) {
            typeInto(f.EditName, u"Ким"_s);
            enterIn(personEdit(f, edit));
        }) << true << true << QStringList{u"Ким"_s, {}, {}, {}};
        QTest::addRow("Enter in %s without a name", qPrintable(edit)) << 0 << PersonUser([edit](TFormEdLica &f) {
            // Typing into EditName would supply the very name that must be missing, so that field
            // stays empty while the others get some text.
            if (edit != u"EditName"_s)
                typeInto(personEdit(f, edit), u"7"_s);
            enterIn(personEdit(f, edit));
        }) << false << false << QStringList();
        QTest::addRow("Enter in %s with the name erased", qPrintable(edit)) << 1 << PersonUser([edit](TFormEdLica &f) {
            erase(f.EditName);
            enterIn(personEdit(f, edit));
        }) << false << false << QStringList();
    }

    QTest::newRow("OK without a name") << 0 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditTel, u"555"_s);
        click(f.OkBitBtn);
    }) << false << false << QStringList();
    // The name is filled in, so OK could be pressed. Enter must still go to the button that has
    // the focus and drop the change to the telephone.
    QTest::newRow("Enter on Cancel cancels") << 1 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditTel, u"0"_s);
        enterIn(f.CancBitBtn);
    }) << true << false << QStringList();
    QTest::newRow("Cancel after changes") << 1 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditName, u"ов"_s);
        erase(f.EditPrim);
        click(f.CancBitBtn);
    }) << true << false << QStringList();
    QTest::newRow("Cancel on a new person") << 0 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditName, u"Никто"_s);
        click(f.CancBitBtn);
    }) << true << false << QStringList();
    QTest::newRow("close box after changes") << 2 << PersonUser([](TFormEdLica &f) {
        typeInto(f.EditAdr, u", кв. 4"_s);
        f.close();
    }) << true << false << QStringList();
}

void TestEditors::personEditorEnds()
{
    QFETCH(int, licInd);
    QFETCH(PersonUser, user);
    QFETCH(bool, endedByUser);
    QFETCH(bool, result);
    QFETCH(QStringList, stored);

    const QString before = people();
    const int rowsBefore = m_fixture->scalar(u"SELECT count(*) FROM Lica"_s).toInt();
    // Answers a message box nobody expects, so that it cannot block the run. Its text is checked
    // first below, because it explains a failure better than the comparisons that follow.
    const MessageBoxAnswer unexpected(QMessageBox::Ok);
    const Session session = editPerson(licInd, user);
    QVERIFY2(!unexpected.answered, qPrintable(unexpected.text));
    QVERIFY(session.came);
    QCOMPARE(session.endedByUser, endedByUser);
    QCOMPARE(session.result, result);
    QVERIFY(session.idleSlotEmpty);
    verifyLicaBrowsable();

    // Without a result nothing may have been written: the key is the one given and the whole table
    // reads as before, not just the row that was open.
    if (!result) {
        QCOMPARE(session.licInd, licInd);
        QCOMPARE(people(), before);
        return;
    }
    const int rowsAfter = m_fixture->scalar(u"SELECT count(*) FROM Lica"_s).toInt();
    if (licInd > 0) {
        QCOMPARE(session.licInd, licInd);
        QCOMPARE(rowsAfter, rowsBefore);
    } else {
        // A new person adds exactly one row, and LicInd names it by the largest key. It must lie
        // above 2, as keys 1 and 2 belong to the seeded people.
        QCOMPARE(rowsAfter, rowsBefore + 1);
        QCOMPARE(session.licInd, m_fixture->scalar(u"SELECT max(IndLic) FROM Lica"_s).toInt());
        QVERIFY(session.licInd > 2);
    }
    QCOMPARE(storedPerson(session.licInd), stored);

    // DA.Lica has been read again: the list shows the row as written.
    QCOMPARE(DA->Lica.RecordCount(), rowsAfter);
    // storedPerson has looked at the table in the database; from here on the same row is looked up
    // in the open dataset, which is what the people list displays. Both must hold the same four
    // texts.
    QVERIFY(DA->Lica.Locate(u"IndLic"_s, session.licInd));
    const QStringList inDataset{DA->Lica.FieldByName(u"Name"_s).AsString(), DA->Lica.FieldByName(u"Tel"_s).AsString(),
                                DA->Lica.FieldByName(u"Adr"_s).AsString(), DA->Lica.FieldByName(u"Prim"_s).AsString()};
    QCOMPARE(inDataset, stored);
}

void TestEditors::personFieldsTakeFiftyCharacters_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("column");

    // The index is also the position of the column in storedPerson's list, so the test can look at
    // the one column that belongs to the field.
    for (int i = 0; i < PersonEdits.size(); ++i)
        QTest::newRow(qPrintable(PersonEdits[i])) << PersonEdits[i] << i;
}

// Typed one past the column's size, and pasted beyond it: the field keeps
// fifty, and the table takes them.
void TestEditors::personFieldsTakeFiftyCharacters()
{
    QFETCH(QString, edit);
    QFETCH(int, column);

    for (const bool paste : {false, true}) {
        QString held;
        const MessageBoxAnswer unexpected(QMessageBox::Ok);
        const Session session = editPerson(0, [&](TFormEdLica &editor) {
            // OK needs a name. When another field is the one being filled, a short name is put in
            // first so that the button can be pressed.
            if (edit != u"EditName"_s)
                typeInto(editor.EditName, u"Имя"_s);
            QLineEdit *field = personEdit(editor, edit);
            Gui::fillPast(field, 50, paste);
            held = field->text();
            click(editor.OkBitBtn);
        });
        QVERIFY2(!unexpected.answered, qPrintable(unexpected.text));
        QVERIFY(session.result);
        // The limit counts characters and not bytes: fifty of this letter take a hundred bytes in
        // UTF-8 and must still all be kept. The next line checks that the table did not shorten
        // them either.
        QCOMPARE(held, QString(50, u'ж'));
        // value() gives an empty string if the row is missing, so the comparison fails in the
        // ordinary way and does not stop the program.
        QCOMPARE(storedPerson(session.licInd).value(column), QString(50, u'ж'));
    }
}

void TestEditors::refusedWriteIsReportedOnce_data()
{
    QTest::addColumn<int>("licInd");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason");

    // The trigger makes SQLite abort the statement, so the refusal comes from the database in the
    // middle of the write. The test drops the triggers by these two names later.
    QTest::newRow("insert refused")
        << 0 << u"CREATE TRIGGER NoInsert BEFORE INSERT ON Lica BEGIN SELECT RAISE(ABORT, 'нельзя'); END;"_s
        << RuleReason;
    QTest::newRow("update refused")
        << 1 << u"CREATE TRIGGER NoUpdate BEFORE UPDATE ON Lica BEGIN SELECT RAISE(ABORT, 'нельзя'); END;"_s
        << RuleReason;
    // The list still shows the person another program has deleted.
    QTest::newRow("person deleted meanwhile") << 1 << u"DELETE FROM Lica WHERE IndLic = 1;"_s << DeletedReason;
}

void TestEditors::refusedWriteIsReportedOnce()
{
    QFETCH(int, licInd);
    QFETCH(QString, refusal);
    QFETCH(QString, reason);

    m_fixture->exec(refusal);
    // Taken after the refusal is in place, because for the deleted person the refusal itself
    // changes the table. What the editor must leave alone is the table as it stands now.
    const QString before = people();
    Session session;
    {
        // The enclosing block ends the life of this answer before the second attempt, which has to
        // get by without a message box.
        MessageBoxAnswer ok(QMessageBox::Ok);
        session = editPerson(licInd, [](TFormEdLica &editor) {
            typeInto(editor.EditName, u"Отказ"_s);
            typeInto(editor.EditTel, u"000"_s);
            enterIn(editor.EditTel);
        });
        QVERIFY(ok.answered);
        // Comparing the whole list of texts also proves that the box came once. The leading colons
        // pick the global function, since the fetched column of the same name hides it here.
        QCOMPARE(ok.texts, QStringList{::refusal(u"Ошибка записи в таблицу Lica"_s, reason)});
        QCOMPARE(ok.caption, u"Список фильмов"_s);
        QCOMPARE(ok.icon, QMessageBox::Critical);
        QCOMPARE(ok.buttons.size(), 1);
    }
    QVERIFY(session.came);
    // The result tells that the editor was ended with OK, not that the row was written. The
    // refusal shows in the message, the unchanged table and the unchanged key, which stays 0 for
    // the insert.
    QVERIFY(session.result);
    QCOMPARE(session.licInd, licInd);
    QVERIFY(session.idleSlotEmpty);
    QCOMPARE(messages(), 1);
    QCOMPARE(people(), before);
    verifyLicaBrowsable();
    QCOMPARE(Screen.Cursor(), crDefault);
    QVERIFY(!QGuiApplication::overrideCursor());

    // The user tries again once the database takes rows.
    m_fixture->exec(u"DROP TRIGGER IF EXISTS NoInsert; DROP TRIGGER IF EXISTS NoUpdate;"_s);
    // The second attempt adds a new person in each of the three cases, as the one with key 1 may
    // be gone. The message count must still be 1 afterwards, which shows that nothing of the first
    // failure is left over.
    const Session retry = editPerson(0, [](TFormEdLica &editor) {
        typeInto(editor.EditName, u"Повтор"_s);
        click(editor.OkBitBtn);
    });
    QVERIFY(retry.result);
    QCOMPARE(messages(), 1);
    QCOMPARE(storedPerson(retry.licInd), (QStringList{u"Повтор"_s, {}, {}, {}}));
    verifyLicaBrowsable();
}

void TestEditors::nameEditorShowsTheString()
{
    for (const QString &given : {QString(), u"Киану Ривз"_s}) {
        QString name = given, shown;
        // Both flags start as the opposite of what is expected, so they must be set by the lambda
        // for the test to pass.
        bool ok = given.isEmpty(), help = true;
        int callerCalls = -1;
        const Session session = editName(name, [&](TFormEdProk &editor) {
            shown = editor.EditNP->text();
            const int calls = callerIdleCalls;
            Gui::settle();
            callerCalls = callerIdleCalls - calls;
            ok = editor.OkBitBtn->isEnabled();
            help = editor.HelpBitBtn->isEnabled();
        });
        QVERIFY(session.came);
        QCOMPARE(shown, given);
        QCOMPARE(ok, !given.isEmpty());
        QVERIFY(!help);
        QCOMPARE(callerCalls, 0);
        QVERIFY(!session.result);
        QVERIFY(session.idleSlotEmpty);
        QCOMPARE(name, given);
    }
}

void TestEditors::nameOkFollowsTheText_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<NameUser>("user");
    QTest::addColumn<bool>("okEnabled");

    QTest::newRow("typed") << QString() << NameUser([](TFormEdProk &f) { typeInto(f.EditNP, u"Д"_s); }) << true;
    QTest::newRow("pasted") << QString() << NameUser([](TFormEdProk &f) { pasteInto(f.EditNP, u"Драма"_s); }) << true;
    QTest::newRow("erased") << u"Драма"_s << NameUser([](TFormEdProk &f) { erase(f.EditNP); }) << false;
    QTest::newRow("set quietly") << QString() << NameUser([](TFormEdProk &f) {
        const QSignalBlocker quiet(f.EditNP);
        f.EditNP->setText(u"Вестерн"_s);
    }) << true;
    QTest::newRow("cleared quietly") << u"Драма"_s << NameUser([](TFormEdProk &f) {
        const QSignalBlocker quiet(f.EditNP);
        f.EditNP->clear();
    }) << false;
}

void TestEditors::nameOkFollowsTheText()
{
    QFETCH(QString, given);
    QFETCH(NameUser, user);
    QFETCH(bool, okEnabled);

    bool ok = !okEnabled, help = true;
    // The editor is left without OK, so the changes to its field end with it and the fetched
    // string can be passed directly.
    const Session session = editName(given, [&](TFormEdProk &editor) {
        user(editor);
        Gui::settle();
        ok = editor.OkBitBtn->isEnabled();
        help = editor.HelpBitBtn->isEnabled();
    });
    QVERIFY(session.came);
    QCOMPARE(ok, okEnabled);
    QVERIFY(!help);
}

void TestEditors::nameEditorEnds_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<NameUser>("user");
    QTest::addColumn<bool>("endedByUser");
    QTest::addColumn<bool>("result");
    // The caller's string afterwards: the text of the field if the editor ended with OK, otherwise
    // the string as it was given.
    QTest::addColumn<QString>("after");

    QTest::newRow("Enter with text") << QString() << NameUser([](TFormEdProk &f) {
        typeInto(f.EditNP, u"Одри Тоту"_s);
        enterIn(f.EditNP);
    }) << true << true << u"Одри Тоту"_s;
    QTest::newRow("renamed, OK") << u"Комедия"_s << NameUser([](TFormEdProk &f) {
        erase(f.EditNP);
        typeInto(f.EditNP, u"Мелодрама"_s);
        click(f.OkBitBtn);
    }) << true << true << u"Мелодрама"_s;
    QTest::newRow("OK untouched") << u"Комедия"_s << NameUser([](TFormEdProk &f) { click(f.OkBitBtn); }) << true << true
                                  << u"Комедия"_s;
    QTest::newRow("Enter while empty") << QString() << NameUser([](TFormEdProk &f) { enterIn(f.EditNP); }) << false
                                       << false << QString();
    // Neither the key nor the button may close the editor on an empty name. The driver closes it
    // at last, and the caller keeps the old text.
    QTest::newRow("erased, then Enter and OK") << u"Комедия"_s << NameUser([](TFormEdProk &f) {
        erase(f.EditNP);
        enterIn(f.EditNP);
        click(f.OkBitBtn);
    }) << false << false << u"Комедия"_s;
    QTest::newRow("Enter on Cancel cancels") << u"Комедия"_s << NameUser([](TFormEdProk &f) {
        typeInto(f.EditNP, u"!"_s);
        enterIn(f.CancBitBtn);
    }) << true << false << u"Комедия"_s;
    // A click on the disabled button has no effect at all, so the dialog is still open when the
    // user's actions end.
    QTest::newRow("the help button does nothing") << u"Комедия"_s << NameUser([](TFormEdProk &f) {
        typeInto(f.EditNP, u"!"_s);
        click(f.HelpBitBtn);
    }) << false << false << u"Комедия"_s;
    QTest::newRow("Cancel after changes") << u"Комедия"_s << NameUser([](TFormEdProk &f) {
        typeInto(f.EditNP, u" положений"_s);
        click(f.CancBitBtn);
    }) << true << false << u"Комедия"_s;
    QTest::newRow("close box after changes") << u"Драма"_s << NameUser([](TFormEdProk &f) {
        erase(f.EditNP);
        typeInto(f.EditNP, u"Триллер"_s);
        f.close();
    }) << true << false << u"Драма"_s;
}

void TestEditors::nameEditorEnds()
{
    QFETCH(QString, given);
    QFETCH(NameUser, user);
    QFETCH(bool, endedByUser);
    QFETCH(bool, result);
    QFETCH(QString, after);

    QString name = given;
    const Session session = editName(name, user);
    QVERIFY(session.came);
    QCOMPARE(session.endedByUser, endedByUser);
    QCOMPARE(session.result, result);
    QCOMPARE(name, after);
    QVERIFY(session.idleSlotEmpty);
}

void TestEditors::nameFieldTakesFiftyCharacters()
{
    for (const bool paste : {false, true}) {
        // Both strings are new for each pass, so the pasted text cannot pass the check with what
        // the typed one left.
        QString name, held;
        const Session session = editName(name, [&](TFormEdProk &editor) {
            Gui::fillPast(editor.EditNP, 50, paste);
            held = editor.EditNP->text();
            click(editor.OkBitBtn);
        });
        QVERIFY(session.result);
        QCOMPARE(held, QString(50, u'ж'));
        QCOMPARE(name, QString(50, u'ж'));
    }
}

// Each editor opens in its first field, and Tab goes down the form and then
// along the buttons; the disabled help button is passed over.
void TestEditors::tabWalksTheControlsInOrder()
{
    QStringList walk;
    editPerson(1, [&](TFormEdLica &editor) {
        // Turns the controls into names, so that a failed comparison can be read. A control that
        // is not in the table, or no control at all, becomes a question mark.
        const QHash<QWidget *, QString> names{{editor.EditName, u"EditName"_s}, {editor.EditTel, u"EditTel"_s},
                                              {editor.EditAdr, u"EditAdr"_s},   {editor.EditPrim, u"EditPrim"_s},
                                              {editor.OkBitBtn, u"OkBitBtn"_s}, {editor.CancBitBtn, u"CancBitBtn"_s}};
        for (QWidget *control : tabWalk(editor, 6))
            walk.append(names.value(control, u"?"_s));
    });
    // Seven names for six Tabs: the last one shows that the order returns to the first field.
    QCOMPARE(walk, (QStringList{u"EditName"_s, u"EditTel"_s, u"EditAdr"_s, u"EditPrim"_s, u"OkBitBtn"_s,
                                u"CancBitBtn"_s, u"EditName"_s}));

    walk.clear();
    QString name = u"Драма"_s;
    editName(name, [&](TFormEdProk &editor) {
        // The help button is in the table although it must not be reached; if the focus did stop
        // there, the failed comparison would show it by name.
        const QHash<QWidget *, QString> names{{editor.EditNP, u"EditNP"_s},
                                              {editor.OkBitBtn, u"OkBitBtn"_s},
                                              {editor.CancBitBtn, u"CancBitBtn"_s},
                                              {editor.HelpBitBtn, u"HelpBitBtn"_s}};
        for (QWidget *control : tabWalk(editor, 3))
            walk.append(names.value(control, u"?"_s));
    });
    QCOMPARE(walk, (QStringList{u"EditNP"_s, u"OkBitBtn"_s, u"CancBitBtn"_s, u"EditNP"_s}));
}

FILMCAT_GUI_TEST_MAIN(TestEditors)
#include "tst_editors.moc"
