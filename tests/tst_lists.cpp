// The actor, category and people lists in real widgets, as their callers open
// them: what they show and hand back however they are closed, the buttons in
// step with the list, adding, renaming and correcting through the editors,
// deleting with and without links, the idle slot lent to the editors and taken
// back, and what a refused write or delete leaves.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/FormLifetime.h"
#include "platform/widgets/Forms.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/ListDialogs.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/EdLica.h"
#include "ui/dialogs/EdProk.h"
#include "ui/dialogs/SelAct.h"
#include "ui/dialogs/SelCat.h"
#include "ui/dialogs/SelLic.h"

#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QTest>

#include <functional>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

using Gui::click;
using Gui::doubleClickRow;
using Gui::settle;
using Gui::shown;

// What a test needs to know of each list over the seeded catalogue.
struct ListFacts {
    QString table, keyField;
    // Both are empty for people. A test has to check linkTable or leave people out before it
    // builds SQL from them.
    QString linkTable, linkField; // none for the people list
    // A pointer to member names the query without needing a TDA object, so the same constant facts
    // serve each test and are joined with the current DA when used.
    Query TDA::*dataSet;
    // Null for people, so it must not be applied to DA for that kind.
    Query TDA::*links;
    QString addCaption, editCaption;
    QStringList names; // as listed
    // Runs parallel to names: keys[i] belongs to names[i]. The actors are listed by name, which
    // gives their keys the order 1, 3, 2.
    QList<int> keys;   // as listed
    // A row in names and keys, not a database key; -1 for people, who have no link table.
    int linkedRow;     // an entry linked to two films
    int filmOfLinked;  // one of those films
};

// Returns one of three constants built on first use, so a caller may keep the reference. Any kind
// other than actor or category gets the facts for people, so a misspelt kind is not noticed here.
const ListFacts &facts(const QString &kind)
{
    // Here linkedRow 1 is Одри Тоту with key 3, and film 1 is one of the films she is linked to.
    static const ListFacts actor{u"Actor"_s,
                                 u"IndAct"_s,
                                 u"ListAct"_s,
                                 u"toAct"_s,
                                 &TDA::Actor,
                                 &TDA::ListAct,
                                 u"Добавление актера"_s,
                                 u"Коррекция актера"_s,
                                 {u"Киану Ривз"_s, u"Одри Тоту"_s, u"Сергей Бодров"_s},
                                 {1, 3, 2},
                                 1,
                                 1};
    // Here linkedRow 0 is Драма with key 3, linked among others to film 5.
    static const ListFacts category{u"Category"_s,
                                    u"IndCat"_s,
                                    u"ListCat"_s,
                                    u"toCat"_s,
                                    &TDA::Category,
                                    &TDA::ListCat,
                                    u"Добавление категории"_s,
                                    u"Коррекция категории"_s,
                                    {u"Драма"_s, u"Комедия"_s, u"Фантастика"_s},
                                    {3, 2, 1},
                                    0,
                                    5};
    static const ListFacts people{u"Lica"_s,
                                  u"IndLic"_s,
                                  {},
                                  {},
                                  &TDA::Lica,
                                  nullptr,
                                  u"Добавление"_s,
                                  u"Коррекция"_s,
                                  {u"Иванов Иван"_s, u"Петрова Анна"_s},
                                  {1, 2},
                                  -1,
                                  0};
    return kind == u"actor"_s ? actor : kind == u"category"_s ? category : people;
}

// DA is looked up at each call, because every test has its own fixture. The reference must not be
// kept beyond the test that asked for it.
Query &listOf(const QString &kind)
{
    return DA->*facts(kind).dataSet;
}

using User = std::function<void(TFormSelList &)>;

// As the link and lending commands use a list: made, selected from once, freed.
Outcome runList(const QString &kind, const User &user)
{
    // The lambda is generic because the three lists are different classes. It runs user while the
    // list is on screen; user has to close the list itself, and callers check leftOpen to see that
    // it did.
    const auto use = [&user](auto &list) { return selectOn(list, user); };
    if (kind == u"actor"_s)
        return WithForm(FormSelAct, use);
    if (kind == u"category"_s)
        return WithForm(FormSelCat, use);
    return WithForm(FormSelLic, use);
}

// Calls whatever handler the idle slot holds, as an idle moment would.
void callIdleSlot()
{
    // The handler is copied out of the slot before the call, so one that changes the slot while
    // running does not replace the function being run. An empty slot is passed over.
    if (const TIdleEvent handler = Application.OnIdle) {
        bool done = true;
        handler(qApp, done);
    }
}

// Replaces an edit's text as the user would: select all, then type.
void retype(QLineEdit *edit, const QString &text)
{
    // Typing an empty string over a selection would leave the old text standing, so that case
    // erases it explicitly.
    if (text.isEmpty())
        Gui::erase(edit);
    else
        Gui::selectAll(edit);
    Gui::typeText(edit, text);
}

QStringList buttonStates(TFormSelList &list)
{
    // Gives one string per button: + for enabled or - for disabled, then the caption. A disabled
    // OK gives -ОК; its caption is padded with spaces, hence the trimming.
    QStringList states;
    for (QPushButton *button : {list.OkBitBtn, list.CancBitBtn, list.AddBitBtn, list.EditBitBtn, list.DelBitBtn})
        states.append((button->isEnabled() ? u"+"_s : u"-"_s) + WithoutMnemonic(button->text()).trimmed());
    return states;
}

// The two editors keep the name in differently named fields. These overloads let throughListEditor
// hand both to a test in the same way.
QLineEdit *nameEdit(TFormEdProk &editor)
{
    return editor.EditNP;
}

QLineEdit *nameEdit(TFormEdLica &editor)
{
    return editor.EditName;
}

// Clicks a list's button that opens an editor, and lets act fill it in and
// close it. False when no such editor came.
template <class Editor>
bool throughEditor(QPushButton *button, const std::function<void(Editor &)> &act)
{
    // Stays false when the dialog that comes is of another class, so the result tells the wrong
    // editor from the right one.
    bool right = false;
    // The callback captures locals of this function by reference, so the dialog has to come and go
    // during the click below.
    const auto came = Gui::onNextDialog([&](QDialog *dialog) {
        auto *editor = qobject_cast<Editor *>(dialog);
        right = editor != nullptr;
        if (editor)
            act(*editor);
        // A dialog of the wrong class, or one that act did not manage to close, is rejected here
        // so that the click that opened it can return.
        if (dialog->isVisible())
            dialog->reject();
    });
    click(button);
    // Both parts are needed: came is false when the button opened nothing, for instance because it
    // was disabled.
    return *came && right;
}

// The list's editor behind a button, whichever list it is: the name editor for
// actors and categories, the person editor for people.
bool throughListEditor(const QString &kind, QPushButton *button, const std::function<void(QDialog &, QLineEdit *)> &act)
{
    // People need the branch because their editor is another class; act receives the editor as a
    // plain QDialog with its name field, and uses okOf or cancelOf to reach the buttons.
    if (kind == u"people"_s)
        return throughEditor<TFormEdLica>(button, [&](TFormEdLica &e) { act(e, nameEdit(e)); });
    return throughEditor<TFormEdProk>(button, [&](TFormEdProk &e) { act(e, nameEdit(e)); });
}

QPushButton *okOf(QDialog &editor)
{
    if (auto *person = qobject_cast<TFormEdLica *>(&editor))
        return person->OkBitBtn;
    // The cast is unchecked, so the editor passed in must be one of the two: whatever is not a
    // person editor is taken for a name editor.
    return static_cast<TFormEdProk &>(editor).OkBitBtn;
}

QPushButton *cancelOf(QDialog &editor)
{
    // The same two classes are expected as in okOf.
    if (auto *person = qobject_cast<TFormEdLica *>(&editor))
        return person->CancBitBtn;
    return static_cast<TFormEdProk &>(editor).CancBitBtn;
}

// The argument is everything after FROM, so it may carry a condition: "Lica WHERE IndLic = 1"
// counts one person's row.
int count(CatalogueFixture &fixture, const QString &sql)
{
    return fixture.scalar(u"SELECT count(*) FROM "_s + sql).toInt();
}

// Every row of a list's table, so that a test can tell whether anything was written.
QString contentsOf(CatalogueFixture &fixture, const QString &kind)
{
    const ListFacts &list = facts(kind);
    // In SQLite a null operand makes a whole || expression null, and group_concat would then drop
    // the row. quote() turns a null into the text NULL, so a person without a telephone still
    // counts.
    const QString row = kind == u"people"_s ? u"quote(Name) || quote(Tel) || quote(Adr) || quote(Prim) || IndLic"_s
                                            : u"quote(Name) || "_s + list.keyField;
    // The inner query sorts the rows, so two snapshots of the same data compare equal whatever
    // order the table is read in. An empty table yields an empty string.
    return fixture
        .scalar(u"SELECT group_concat(r, '|') FROM (SELECT "_s + row + u" AS r FROM "_s + list.table
                + u" ORDER BY 1)"_s)
        .toString();
}

// Adds the column as well as the rows, so it can be the entire body of a data function. Without
// people it serves tests that need a link table or the name editor.
void addKinds(bool withPeople = true)
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("actor") << u"actor"_s;
    QTest::newRow("category") << u"category"_s;
    if (withPeople)
        QTest::newRow("people") << u"people"_s;
}

} // namespace

// Each case gets a freshly seeded catalogue from init(), which leaves it unopened. The tests call
// open() themselves, so they can first delete rows or add a refusing trigger and have the lists
// read the database in that state.
class TestLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // What the lists show and hand back.
    void looksAsDrawn_data();
    void looksAsDrawn();
    void chosenEntryIsHandedBack_data();
    void chosenEntryIsHandedBack();
    void closingWithoutOkGivesZeroAndKeepsTheName_data();
    void closingWithoutOkGivesZeroAndKeepsTheName();
    void emptyListOffersOnlyAddAndCancel_data() { addKinds(); }
    void emptyListOffersOnlyAddAndCancel();
    void reopenedListShowsTheRowCurrentAtClose_data() { addKinds(); }
    void reopenedListShowsTheRowCurrentAtClose();
    void listIsReadUnderTheHourglass_data() { addKinds(); }
    void listIsReadUnderTheHourglass();

    // Adding, renaming, correcting.
    void addedNameLeavesTheFirstRowCurrent_data();
    void addedNameLeavesTheFirstRowCurrent();
    void renamedEntryKeepsItsLinks_data() { addKinds(false); }
    void renamedEntryKeepsItsLinks();
    void addedPersonIsCurrent_data();
    void addedPersonIsCurrent();
    void correctedPersonLeavesTheFirstRowCurrent();
    void cancelledEditorWritesNothing_data();
    void cancelledEditorWritesNothing();
    void idleSlotGoesToTheEditorAndBack_data();
    void idleSlotGoesToTheEditorAndBack();
    void refusedWriteIsReportedOnce_data();
    void refusedWriteIsReportedOnce();

    // Deleting.
    void deleteTakesTheLinksWithIt_data();
    void deleteTakesTheLinksWithIt();
    void deletedPersonLeavesTheLending();
    void deletingTheLastEntryDisablesTheButtons_data() { addKinds(); }
    void deletingTheLastEntryDisablesTheButtons();
    void refusedDeleteReachesTheErrorReport_data();
    void refusedDeleteReachesTheErrorReport();

private:
    // Owned by this class: made in init(), deleted in cleanup(), and null between cases.
    CatalogueFixture *m_fixture = nullptr;
};

void TestLists::initTestCase()
{
    Application.Initialize();
    // The caption of the error box is compared with this title in refusedWriteIsReportedOnce.
    Application.Title = u"Список фильмов"_s;
}

void TestLists::init()
{
    m_fixture = new CatalogueFixture;
    // The data is written here, but open() is left to the test, which may want to change the
    // database first.
    m_fixture->seed();
}

void TestLists::cleanup()
{
    // A failed test must not leave a form or a handler behind; forms go before DA.
    for (QDialog *form : std::initializer_list<QDialog *>{FormSelAct, FormSelCat, FormSelLic, FormEdProk, FormEdLica})
        delete form;
    // The loop above deleted through copies of these pointers. The globals themselves have to be
    // cleared, or the next case would find addresses of forms that are gone.
    FormSelAct = nullptr;
    FormSelCat = nullptr;
    FormSelLic = nullptr;
    FormEdProk = nullptr;
    FormEdLica = nullptr;
    // A handler left in the slot could be called for a form that has just been deleted.
    Application.OnIdle = nullptr;
    delete m_fixture;
    m_fixture = nullptr;
}

void TestLists::looksAsDrawn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    // Each entry is a column's title and its width in one string, so "Актер 291" checks both at
    // once.
    QTest::addColumn<QStringList>("columns");
    // Only OK, Add and the grid have places of their own in the table. The other buttons are
    // worked out from these two by a step of 36 pixels.
    QTest::addColumn<QRect>("okPlace");
    QTest::addColumn<QRect>("addPlace");
    QTest::addColumn<QRect>("gridPlace");
    QTest::newRow("actor") << u"actor"_s << u"Список актеров"_s << QSize(433, 325) << QStringList{u"Актер 291"_s}
                           << QRect(340, 254, 85, 27) << QRect(341, 8, 85, 27) << QRect(8, 8, 325, 309);
    QTest::newRow("category") << u"category"_s << u"Список категорий"_s << QSize(433, 325)
                              << QStringList{u"Категория 291"_s} << QRect(340, 254, 85, 27) << QRect(341, 8, 85, 27)
                              << QRect(8, 8, 325, 309);
    QTest::newRow("people") << u"people"_s << u"Список людей"_s << QSize(632, 325)
                            << QStringList{u"ФИО 146"_s, u"Телефон 92"_s, u"Адрес 172"_s, u"Примечание 183"_s}
                            << QRect(537, 254, 85, 27) << QRect(537, 8, 85, 27) << QRect(8, 8, 521, 309);
}

void TestLists::looksAsDrawn()
{
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(QStringList, columns);
    QFETCH(QRect, okPlace);
    QFETCH(QRect, addPlace);
    QFETCH(QRect, gridPlace);
    m_fixture->open();
    // Everything to be checked is copied out of the form, because the form is freed when runList
    // returns. It also keeps the comparisons in the test function: a QCOMPARE that failed inside
    // the callback would leave the callback alone and the list open.
    QString title;
    QSize shownSize, minimum, maximum;
    Qt::WindowFlags flags;
    QStringList titles, names, captions, tabOrder;
    QRect ok, add, grid, cancel, edit, del;
    const Outcome outcome = runList(kind, [&](TFormSelList &list) {
        title = list.windowTitle();
        shownSize = list.size();
        minimum = list.minimumSize();
        maximum = list.maximumSize();
        flags = list.windowFlags();
        for (int i = 0; i < list.DBGrid->ColumnCount(); ++i)
            titles.append(list.DBGrid->Columns(i).Title + u' ' + QString::number(list.DBGrid->Columns(i).Width()));
        names = shown(list.DBGrid, 0);
        for (QPushButton *b : {list.OkBitBtn, list.CancBitBtn, list.AddBitBtn, list.EditBitBtn, list.DelBitBtn})
            captions.append(WithoutMnemonic(b->text()));
        // Qt's focus chain is a ring, so the walk starts at OK and gathers six widgets that take
        // focus by Tab, passing over those that do not. With fewer than six it would come round to
        // OK again and the comparison would fail.
        for (QWidget *w = list.OkBitBtn; tabOrder.size() < 6; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                tabOrder.append(QString::fromLatin1(w->metaObject()->className()));
        ok = list.OkBitBtn->geometry();
        cancel = list.CancBitBtn->geometry();
        add = list.AddBitBtn->geometry();
        edit = list.EditBitBtn->geometry();
        del = list.DelBitBtn->geometry();
        grid = list.DBGrid->geometry();
        click(list.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(title, caption);
    QCOMPARE(shownSize, size);
    QCOMPARE(minimum, size); // a fixed border
    QCOMPARE(maximum, size);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
    QCOMPARE(titles, columns);
    QCOMPARE(names, facts(kind).names);
    // The spaces after ОК belong to the caption and are compared as they are, since
    // WithoutMnemonic takes out the shortcut mark and not the padding.
    QCOMPARE(captions, QStringList({u"ОК         "_s, u"Отмена"_s, u"Добавить"_s, u"Изменить"_s, u"Удалить"_s}));
    // Class names suffice to show where the grid sits in the order: after the first two buttons
    // and before the last three.
    QCOMPARE(tabOrder, QStringList({u"QPushButton"_s, u"QPushButton"_s, u"DBGrid"_s, u"QPushButton"_s, u"QPushButton"_s,
                                    u"QPushButton"_s}));
    QCOMPARE(ok, okPlace);
    // For the actor list OK stands at y 254, so Cancel is expected at 290.
    QCOMPARE(cancel, okPlace.translated(0, 36));
    QCOMPARE(add, addPlace);
    // With Add at y 8, Edit comes at 44 and Delete at 80.
    QCOMPARE(edit, addPlace.translated(0, 36));
    QCOMPARE(del, addPlace.translated(0, 72));
    QCOMPARE(grid, gridPlace);
}

void TestLists::chosenEntryIsHandedBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    // Three lists and three ways of choosing give nine rows, each on the second entry, so that a
    // list which simply returned its first row would fail.
    for (const QString &kind : {u"actor"_s, u"category"_s, u"people"_s})
        for (const QString &how : {u"OK"_s, u"double click"_s, u"double click below the rows"_s})
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(how)) << kind << how << 1;
    // Row -1 tells the test to click no row, leaving the choice to whatever is current when the
    // list opens.
    QTest::newRow("actor, first row as it opens") << u"actor"_s << u"OK"_s << -1;
}

void TestLists::chosenEntryIsHandedBack()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);
    QFETCH(int, row);
    m_fixture->open();
    bool defaultCursor = false, idleHeld = false;
    const Outcome outcome = runList(kind, [&](TFormSelList &list) {
        // Both are read while the list is up: by then the wait cursor must be gone and the list
        // must hold the idle slot.
        defaultCursor = Screen.Cursor() == crDefault;
        idleHeld = bool(Application.OnIdle);
        if (row >= 0)
            Gui::clickRow(list.DBGrid, row);
        // The buttons are put in step at idle moments, so one is allowed to pass before OK is
        // clicked.
        settle();
        if (how == u"OK"_s)
            click(list.OkBitBtn);
        else if (how == u"double click"_s)
            doubleClickRow(list.DBGrid, row >= 0 ? row : 0);
        else
            Gui::doubleClickBelowRows(list.DBGrid);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QVERIFY(defaultCursor);
    QVERIFY(idleHeld);
    const int chosen = row >= 0 ? row : 0;
    // For actors row 1 means key 3, since the list goes by name and not by key.
    QCOMPARE(outcome.key, facts(kind).keys[chosen]);
    // A person is handed back by key alone, so no name is compared for that list.
    if (kind != u"people"_s)
        QCOMPARE(outcome.selName, facts(kind).names[chosen]);
    QVERIFY(outcome.idleEmptyAfter);
    // The form is freed by now, but its query stays open for the next use.
    QVERIFY(listOf(kind).Active());
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::closingWithoutOkGivesZeroAndKeepsTheName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    for (const QString &kind : {u"actor"_s, u"category"_s, u"people"_s})
        for (const QString &how : {u"Cancel"_s, u"close box"_s, u"Escape"_s})
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(how)) << kind << how;
}

// The filter tab keeps its list for the next use: SelName outlives one Select.
void TestLists::closingWithoutOkGivesZeroAndKeepsTheName()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);
    m_fixture->open();
    const auto close = [&how](TFormSelList &list) {
        // The second row is clicked so that the choice given up differs from the one accepted in
        // the first round.
        Gui::clickRow(list.DBGrid, 1); // a choice made, then given up
        if (how == u"Cancel"_s)
            click(list.CancBitBtn);
        else if (how == u"close box"_s)
            list.close();
        else
            QTest::keyClick(list.focusWidget() ? list.focusWidget() : &list, Qt::Key_Escape);
    };
    // One form object is used for both rounds, unlike in runList, because the point is what it
    // keeps in between. The first round accepts row 0; the second must return key 0 and still
    // carry the name from the first, not that of the row clicked since.
    const auto twice = [&](auto &list) {
        const Outcome first = selectOn(list, [](TFormSelList &l) { click(l.OkBitBtn); });
        QCOMPARE(first.key, facts(kind).keys[0]);
        const Outcome second = selectOn(list, close);
        QVERIFY(second.came);
        QVERIFY(!second.leftOpen);
        QCOMPARE(second.key, 0);
        QVERIFY(second.idleEmptyAfter);
        // The check is compiled only for lists derived from TFormSelNameList, so it drops out for
        // the people list.
        if constexpr (std::is_base_of_v<TFormSelNameList, std::remove_reference_t<decltype(list)>>)
            QCOMPARE(second.selName, facts(kind).names[0]);
    };
    // The new form is stored in its global variable and not deleted here; cleanup() does that,
    // also when a check fails.
    if (kind == u"actor"_s)
        twice(*(FormSelAct = new TFormSelAct));
    else if (kind == u"category"_s)
        twice(*(FormSelCat = new TFormSelCat));
    else
        twice(*(FormSelLic = new TFormSelLic));
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::emptyListOffersOnlyAddAndCancel()
{
    QFETCH(QString, kind);
    // The rows go before open(), so the list finds its table empty at the first read.
    m_fixture->exec(u"DELETE FROM "_s + facts(kind).table);
    m_fixture->open();
    QStringList states;
    bool openAfterDoubleClick = false, openAfterOkClick = false;
    const Outcome outcome = runList(kind, [&](TFormSelList &list) {
        // The states are read after an idle moment, because that is when the buttons are fitted to
        // the empty list.
        settle();
        states = buttonStates(list);
        // With no row to aim at, the middle of the grid is double clicked. It must not close the
        // list, as there is nothing to hand back.
        QTest::mouseDClick(list.DBGrid->viewport(), Qt::LeftButton, {}, list.DBGrid->viewport()->rect().center());
        openAfterDoubleClick = list.isVisible();
        // OK is disabled at this point, so the click has to do nothing. Cancel below is what
        // closes the list.
        click(list.OkBitBtn);
        openAfterOkClick = list.isVisible();
        click(list.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(states, QStringList({u"-ОК"_s, u"+Отмена"_s, u"+Добавить"_s, u"-Изменить"_s, u"-Удалить"_s}));
    QVERIFY(openAfterDoubleClick);
    QVERIFY(openAfterOkClick);
    QCOMPARE(outcome.key, 0);
    QCOMPARE(outcome.selName, QString());
}

void TestLists::reopenedListShowsTheRowCurrentAtClose()
{
    QFETCH(QString, kind);
    m_fixture->open();
    // The first list is cancelled, so it returns 0, and its form is freed. The current row must
    // therefore be remembered outside the form.
    const Outcome first = runList(kind, [](TFormSelList &list) {
        Gui::clickRow(list.DBGrid, 1);
        click(list.CancBitBtn);
    });
    QCOMPARE(first.key, 0);
    int gridRow = -1;
    const Outcome second = runList(kind, [&](TFormSelList &list) {
        // Read before anything is clicked, so it shows where the new form's grid stands on
        // opening.
        gridRow = list.DBGrid->currentIndex().row();
        click(list.OkBitBtn);
    });
    QVERIFY(second.came);
    QCOMPARE(gridRow, 1);
    QCOMPARE(second.key, facts(kind).keys[1]);
}

void TestLists::listIsReadUnderTheHourglass()
{
    QFETCH(QString, kind);
    m_fixture->open();
    Query &dataSet = listOf(kind);
    dataSet.Close(); // the people list is open from start-up
    QList<TCursor> whileRead;
    // Only a change that leaves the query open is noted, so closing it does not count. The lambda
    // holds references to locals of this test, which is why it is disconnected before the first
    // check that could return early.
    const QMetaObject::Connection watch = connect(&dataSet, &Query::dataSetChanged, this, [&] {
        if (dataSet.Active())
            whileRead.append(Screen.Cursor());
    });
    // Starts with the cursor that would be wrong, so the comparison also fails if the callback
    // does not run.
    TCursor whileShown = crHourGlass;
    const Outcome outcome = runList(kind, [&](TFormSelList &list) {
        whileShown = Screen.Cursor();
        click(list.CancBitBtn);
    });
    disconnect(watch);
    QVERIFY(outcome.came);
    // Comparing with a list of one element checks two things: the wait cursor was on during the
    // read, and the query was read just once.
    QCOMPARE(whileRead, QList<TCursor>{crHourGlass});
    QCOMPARE(whileShown, crDefault);
    QVERIFY(dataSet.Active()); // it stays open for the next use
}

void TestLists::addedNameLeavesTheFirstRowCurrent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QStringList>("listed");
    // The new names are chosen for different places in the sorted list: Юрий Никулин comes last,
    // and Триллер comes third, ahead of Фантастика.
    const QStringList actors = {u"Киану Ривз"_s, u"Одри Тоту"_s, u"Сергей Бодров"_s, u"Юрий Никулин"_s};
    const QStringList categories = {u"Драма"_s, u"Комедия"_s, u"Триллер"_s, u"Фантастика"_s};
    for (const QString &confirm : {u"OK"_s, u"Enter"_s}) {
        QTest::addRow("actor, %s", qPrintable(confirm)) << u"actor"_s << u"Юрий Никулин"_s << confirm << actors;
        QTest::addRow("category, %s", qPrintable(confirm)) << u"category"_s << u"Триллер"_s << confirm << categories;
    }
}

void TestLists::addedNameLeavesTheFirstRowCurrent()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, confirm);
    QFETCH(QStringList, listed);
    const ListFacts &list = facts(kind);
    m_fixture->open();
    // The question mark is a value the editor would not show by itself, so an empty text below
    // proves that the editor was opened and found empty.
    QString editorCaption, editorText = u"?"_s;
    QStringList names;
    int gridRow = -1;
    bool editorCame = false;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        // The third row is made current first. Finding the grid on row 0 afterwards therefore
        // shows that the write moved it there.
        Gui::clickRow(form.DBGrid, 2);
        editorCame = throughEditor<TFormEdProk>(form.AddBitBtn, [&](TFormEdProk &editor) {
            editorCaption = editor.windowTitle();
            editorText = editor.EditNP->text();
            editor.EditNP->setFocus();
            Gui::typeText(editor.EditNP, name);
            if (confirm == u"OK"_s)
                click(editor.OkBitBtn);
            else
                Gui::pressEnter(editor.EditNP);
        });
        names = shown(form.DBGrid, 0);
        gridRow = form.DBGrid->currentIndex().row();
        click(form.OkBitBtn);
    });
    QVERIFY(editorCame);
    QCOMPARE(editorCaption, list.addCaption);
    QCOMPARE(editorText, QString());
    QCOMPARE(count(*m_fixture, list.table + u" WHERE Name = '"_s + name + u"'"_s), 1);
    QCOMPARE(names, listed);
    QCOMPARE(gridRow, 0);
    QCOMPARE(outcome.key, list.keys[0]); // the first row, not the new one
    // The list must have freed the editor it opened.
    QVERIFY(FormEdProk == nullptr);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::renamedEntryKeepsItsLinks()
{
    QFETCH(QString, kind);
    const ListFacts &list = facts(kind);
    const int key = list.keys[list.linkedRow];
    // Written as an argument for count(); for the actor list it reads "ListAct WHERE toAct = 3".
    const QString links = list.linkTable + u" WHERE "_s + list.linkField + u" = "_s + QString::number(key);
    const int linksBefore = count(*m_fixture, links);
    m_fixture->open();
    QString editorCaption, editorText;
    int gridRow = -1;
    bool editorCame = false;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        // The entry is picked by its seeded row, and its key was taken from the same row above, so
        // the database can be checked by key after the name has changed.
        Gui::clickRow(form.DBGrid, list.linkedRow);
        editorCame = throughEditor<TFormEdProk>(form.EditBitBtn, [&](TFormEdProk &editor) {
            editorCaption = editor.windowTitle();
            editorText = editor.EditNP->text();
            retype(editor.EditNP, u"Ёжик"_s);
            click(editor.OkBitBtn);
        });
        gridRow = form.DBGrid->currentIndex().row();
        click(form.CancBitBtn);
    });
    QVERIFY(editorCame);
    QCOMPARE(editorCaption, list.editCaption);
    QCOMPARE(editorText, list.names[list.linkedRow]);
    QCOMPARE(m_fixture->scalar(u"SELECT Name FROM "_s + list.table + u" WHERE "_s + list.keyField + u" = "_s
                               + QString::number(key)),
             QVariant(u"Ёжик"_s));
    // The same number of entries and of links shows that the row was changed in place, under its
    // old key, and not replaced by a new one.
    QCOMPARE(count(*m_fixture, list.table), list.names.size());
    QCOMPARE(count(*m_fixture, links), linksBefore);
    QCOMPARE(gridRow, 0);
    // Record 1 is grid row 0: the query and the grid must agree on where they stand.
    QCOMPARE(listOf(kind).RecNo(), 1);
    // The list was cancelled, so no key is handed back even though a rename was written.
    QCOMPARE(outcome.key, 0);
}

void TestLists::addedPersonIsCurrent_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("empty");
    QTest::newRow("written") << false << false;
    // An empty list starts with OK disabled, so this row also covers the step from no entry to one
    // that can be chosen.
    QTest::newRow("written into an empty list") << false << true;
    QTest::newRow("refused") << true << false;
}

void TestLists::addedPersonIsCurrent()
{
    QFETCH(bool, refused);
    QFETCH(bool, empty);
    if (empty)
        m_fixture->exec(u"DELETE FROM Lica"_s);
    if (refused)
        m_fixture->exec(u"CREATE TRIGGER refuse BEFORE INSERT ON Lica BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    // Taken after the table has been emptied, if it is, and before the list is opened, so a
    // refused insert can be compared with exactly this state.
    const QString before = contentsOf(*m_fixture, u"people"_s);
    m_fixture->open();
    // Two answers are prepared though at most one box is expected. A second box would be recorded
    // in texts and fail the comparison, where it would otherwise have no answer waiting.
    MessageBoxAnswer answers({QMessageBox::Ok, QMessageBox::Ok});
    QString editorCaption, editorName = u"?"_s;
    bool editorCame = false, visibleAfter = false;
    const Outcome outcome = runList(u"people"_s, [&](TFormSelList &form) {
        Gui::clickRow(form.DBGrid, 0);
        editorCame = throughEditor<TFormEdLica>(form.AddBitBtn, [&](TFormEdLica &editor) {
            editorCaption = editor.windowTitle();
            editorName = editor.EditName->text();
            editor.EditName->setFocus();
            Gui::typeText(editor.EditName, u"Абрамов Олег"_s); // sorts first by name, lies last in the table
            click(editor.OkBitBtn);
        });
        visibleAfter = form.isVisible();
        settle(); // a list that was empty offers OK only from the next idle moment
        click(form.OkBitBtn);
    });
    QVERIFY(editorCame);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(editorCaption, u"Добавление"_s);
    QCOMPARE(editorName, QString());
    QVERIFY(visibleAfter);
    QVERIFY(FormEdLica == nullptr);
    if (refused) {
        // The message must name the table and give the reason, and it must come once.
        QCOMPARE(answers.texts, QStringList{refusal(u"Ошибка записи в таблицу Lica"_s, RuleReason)});
        QCOMPARE(contentsOf(*m_fixture, u"people"_s), before);
        QCOMPARE(outcome.key, 1); // the first row stays current
    } else {
        QVERIFY(answers.texts.isEmpty());
        const int added = m_fixture->scalar(u"SELECT IndLic FROM Lica WHERE Name = 'Абрамов Олег'"_s).toInt();
        // The seeded people had keys 1 and 2. The new key must be higher even when the table was
        // emptied first, so that lendings which still name a deleted person do not pass to the new
        // one.
        QVERIFY(added > 2);
        QCOMPARE(outcome.key, added);
        // The new person lies at the end of the list, and being current there is what makes OK
        // return the right key. The actor and category lists differ: they go back to their first
        // row.
        QCOMPARE(DA->Lica.RecNo(), DA->Lica.RecordCount());
    }
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::correctedPersonLeavesTheFirstRowCurrent()
{
    m_fixture->open();
    QString editorCaption, editorName;
    bool editorCame = false;
    int gridRow = -1;
    const Outcome outcome = runList(u"people"_s, [&](TFormSelList &form) {
        // The second person, key 2, is corrected, but OK afterwards hands back key 1: a correction
        // sends the list to its first row, where an addition would stay on the new person.
        Gui::clickRow(form.DBGrid, 1);
        editorCame = throughEditor<TFormEdLica>(form.EditBitBtn, [&](TFormEdLica &editor) {
            editorCaption = editor.windowTitle();
            editorName = editor.EditName->text();
            // Only the telephone is retyped, so the editor has to write the other fields back as
            // it loaded them; the name it loaded is compared below.
            retype(editor.EditTel, u"000-00-00"_s);
            click(editor.OkBitBtn);
        });
        gridRow = form.DBGrid->currentIndex().row();
        click(form.OkBitBtn);
    });
    QVERIFY(editorCame);
    QCOMPARE(editorCaption, u"Коррекция"_s);
    QCOMPARE(editorName, u"Петрова Анна"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT Tel FROM Lica WHERE IndLic = 2"_s), QVariant(u"000-00-00"_s));
    QCOMPARE(count(*m_fixture, u"Lica"_s), 2);
    QCOMPARE(gridRow, 0);
    QCOMPARE(outcome.key, 1);
}

void TestLists::cancelledEditorWritesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("button");
    for (const QString &kind : {u"actor"_s, u"category"_s, u"people"_s})
        for (const QString &button : {u"Добавить"_s, u"Изменить"_s})
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(button)) << kind << button;
}

void TestLists::cancelledEditorWritesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, button);
    // A snapshot of the whole table is kept, so a stray change in any row would be seen and not
    // just one in the row being edited.
    const QString before = contentsOf(*m_fixture, kind);
    m_fixture->open();
    bool editorCame = false;
    QStringList names;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        Gui::clickRow(form.DBGrid, 1);
        QPushButton *opener = button == u"Добавить"_s ? form.AddBitBtn : form.EditBitBtn;
        editorCame = throughListEditor(kind, opener, [](QDialog &editor, QLineEdit *name) {
            // The name is really changed before Cancel, so there is something that could have been
            // written.
            retype(name, u"Не записывать"_s);
            click(cancelOf(editor));
        });
        names = shown(form.DBGrid, 0);
        click(form.OkBitBtn);
    });
    QVERIFY(editorCame);
    QCOMPARE(contentsOf(*m_fixture, kind), before);
    QCOMPARE(names, facts(kind).names);
    QCOMPARE(outcome.key, facts(kind).keys[1]); // the list as it was, on the same row
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::idleSlotGoesToTheEditorAndBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirm");
    for (const QString &kind : {u"actor"_s, u"category"_s, u"people"_s})
        for (const QString &button : {u"Добавить"_s, u"Изменить"_s})
            for (bool confirm : {true, false})
                QTest::addRow("%s, %s, %s", qPrintable(kind), qPrintable(button), confirm ? "OK" : "Cancel")
                    << kind << button << confirm;
}

// Which handler the slot holds shows in whose buttons it puts back in step.
void TestLists::idleSlotGoesToTheEditorAndBack()
{
    QFETCH(QString, kind);
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    m_fixture->open();
    bool editorCame = false, editorDriven = false, listLeftAlone = false, listDrivenAgain = false;
    bool idleAfterEditor = false;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        QPushButton *opener = button == u"Добавить"_s ? form.AddBitBtn : form.EditBitBtn;
        editorCame = throughListEditor(kind, opener, [&](QDialog &editor, QLineEdit *name) {
            QPushButton *ok = okOf(editor);
            // OK is meant to be enabled exactly when the name is filled in, and is set to the
            // opposite here. When adding, the name is empty and OK is switched on, so the handler
            // must switch it off; when correcting it is the other way round.
            ok->setEnabled(name->text().isEmpty()); // out of step with its rule
            // The list has rows, so its own handler would enable this button. If it is still
            // disabled after the call, the list's handler was not the one in the slot.
            form.OkBitBtn->setEnabled(false);
            callIdleSlot();
            editorDriven = ok->isEnabled() == !name->text().isEmpty();
            listLeftAlone = !form.OkBitBtn->isEnabled();
            if (confirm) {
                retype(name, u"Новое имя"_s);
                click(ok);
            } else {
                editor.reject();
            }
        });
        idleAfterEditor = bool(Application.OnIdle);
        // The same trick after the editor has closed: now the button must come back on, which
        // shows that the slot holds the list's handler again.
        form.OkBitBtn->setEnabled(false);
        callIdleSlot();
        listDrivenAgain = form.OkBitBtn->isEnabled();
        click(form.CancBitBtn);
    });
    QVERIFY(editorCame);
    QVERIFY(editorDriven);
    QVERIFY(listLeftAlone);
    QVERIFY(idleAfterEditor);
    QVERIFY(listDrivenAgain);
    QVERIFY(outcome.idleEmptyAfter);
    QCOMPARE(count(*m_fixture, facts(kind).table + u" WHERE Name = 'Новое имя'"_s), confirm ? 1 : 0);
}

void TestLists::refusedWriteIsReportedOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("button");
    // People are absent because their refused addition is a case of addedPersonIsCurrent.
    for (const QString &kind : {u"actor"_s, u"category"_s})
        for (const QString &button : {u"Добавить"_s, u"Изменить"_s})
            QTest::addRow("%s, %s", qPrintable(kind), qPrintable(button)) << kind << button;
}

void TestLists::refusedWriteIsReportedOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, button);
    const ListFacts &list = facts(kind);
    const bool adding = button == u"Добавить"_s;
    // The trigger is set on the statement that the button leads to, INSERT for adding and UPDATE
    // for changing, so exactly this write is turned down.
    m_fixture->exec(u"CREATE TRIGGER refuse BEFORE "_s + (adding ? u"INSERT"_s : u"UPDATE"_s) + u" ON "_s + list.table
                    + u" BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    m_fixture->open();
    Query &dataSet = listOf(kind);
    MessageBoxAnswer answers({QMessageBox::Ok, QMessageBox::Ok}); // a second box would be one too many
    bool editorCame = false, openAfter = false, usable = false, secondWrite = false;
    QStringList names;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        QPushButton *opener = adding ? form.AddBitBtn : form.EditBitBtn;
        // Kept as a lambda because the same write is made twice, first against the trigger and
        // then without it.
        const auto write = [&] {
            return throughEditor<TFormEdProk>(opener, [](TFormEdProk &editor) {
                retype(editor.EditNP, u"Отказ"_s);
                click(editor.OkBitBtn);
            });
        };
        editorCame = write();
        openAfter = form.isVisible();
        // All of this has to be back in order while the list is still open: the query open and out
        // of edit mode, grid updates on, the normal cursor and the list's handler in the idle
        // slot.
        usable = dataSet.Active() && dataSet.state() == Query::State::Browse && !dataSet.ControlsDisabled()
                 && Screen.Cursor() == crDefault && bool(Application.OnIdle);
        names = shown(form.DBGrid, 0);
        // Once the database takes rows again, the same list writes them.
        m_fixture->exec(u"DROP TRIGGER refuse"_s);
        secondWrite = write();
        click(form.OkBitBtn);
    });
    QVERIFY(editorCame);
    // One text although two writes were made: the first is reported once and the second goes
    // through silently.
    QCOMPARE(answers.texts, QStringList{refusal(u"Ошибка записи в таблицу "_s + list.table, RuleReason)});
    QCOMPARE(answers.caption, u"Список фильмов"_s);
    QCOMPARE(answers.icon, QMessageBox::Critical);
    QVERIFY(openAfter);
    QVERIFY(usable);
    QCOMPARE(names, list.names);
    QVERIFY(secondWrite);
    QCOMPARE(count(*m_fixture, list.table + u" WHERE Name = 'Отказ'"_s), 1);
    // With three entries seeded, adding ends with four and renaming with three, so the refused
    // attempt left nothing behind.
    QCOMPARE(count(*m_fixture, list.table), list.names.size() + (adding ? 1 : 0));
    QVERIFY(outcome.key > 0);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::deleteTakesTheLinksWithIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("linksOfFilmAfter");
    // Film 1 has two actors, so deleting Одри Тоту leaves Киану Ривз. Film 5 has the one category,
    // so deleting it leaves an empty list.
    QTest::newRow("actor, Yes") << u"actor"_s << true << QStringList{u"Киану Ривз"_s};
    QTest::newRow("actor, No") << u"actor"_s << false << QStringList{u"Киану Ривз"_s, u"Одри Тоту"_s};
    QTest::newRow("category, Yes") << u"category"_s << true << QStringList{};
    QTest::newRow("category, No") << u"category"_s << false << QStringList{u"Драма"_s};
}

void TestLists::deleteTakesTheLinksWithIt()
{
    QFETCH(QString, kind);
    QFETCH(bool, yes);
    QFETCH(QStringList, linksOfFilmAfter);
    const ListFacts &list = facts(kind);
    const QString key = QString::number(list.keys[list.linkedRow]);
    // Links of other entries are counted beforehand, to show that the delete touches none of them.
    const int otherLinks = count(*m_fixture, list.linkTable + u" WHERE "_s + list.linkField + u" <> "_s + key);
    // A check of the seeded data: with at least two links, a delete that removed just the current
    // film's link would be caught.
    QVERIFY(count(*m_fixture, list.linkTable + u" WHERE "_s + list.linkField + u" = "_s + key) >= 2);
    m_fixture->open();
    // The main window stands on one of the entry's films.
    DA->Film.Open();
    QVERIFY(DA->Film.Locate(u"IndFilm"_s, list.filmOfLinked));
    // This is the list of links that the main window shows for the current film, and it is read
    // through this reference after the delete.
    Query &links = DA->*list.links;
    MessageBoxAnswer answers(yes ? QMessageBox::Yes : QMessageBox::No);
    QStringList names;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        Gui::clickRow(form.DBGrid, list.linkedRow);
        click(form.DelBitBtn);
        names = shown(form.DBGrid, 0);
        click(form.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(answers.answered);
    QCOMPARE(answers.text, u"Вы действительно хотите удалить запись?"_s);
    QCOMPARE(answers.caption, u"Удаление текущей записи"_s);
    QCOMPARE(answers.icon, QMessageBox::Question);
    QCOMPARE(answers.buttons.size(), 2);
    QStringList expected = list.names;
    // After No, expected is simply the full list, so the checks below serve both answers.
    if (yes)
        expected.removeAt(list.linkedRow);
    QCOMPARE(names, expected);
    QCOMPARE(count(*m_fixture, list.table), expected.size());
    // Compares two truths: no links are left exactly when the answer was Yes.
    QCOMPARE(count(*m_fixture, list.linkTable + u" WHERE "_s + list.linkField + u" = "_s + key) == 0, yes);
    QCOMPARE(count(*m_fixture, list.linkTable + u" WHERE "_s + list.linkField + u" <> "_s + key), otherLinks);
    QCOMPARE(columnValues(links, u"Name"_s), linksOfFilmAfter); // at once, without another read
    // Bringing the link list up to date must not move the main window to another film.
    QCOMPARE(DA->Film.FieldByName(u"IndFilm"_s).AsInteger(), list.filmOfLinked);
    QCOMPARE(Screen.Cursor(), crDefault);
}

void TestLists::deletedPersonLeavesTheLending()
{
    m_fixture->open();
    MessageBoxAnswer answers(QMessageBox::Yes);
    QStringList names;
    const Outcome outcome = runList(u"people"_s, [&](TFormSelList &form) {
        Gui::clickRow(form.DBGrid, 0); // Иванов Иван, who has Матрица
        click(form.DelBitBtn);
        names = shown(form.DBGrid, 0);
        // OK is clicked straight after the delete, with no row chosen, so the key returned shows
        // which person became current.
        click(form.OkBitBtn);
    });
    QVERIFY(answers.answered);
    QCOMPARE(answers.text, u"Вы действительно хотите удалить запись?"_s);
    QCOMPARE(names, QStringList{u"Петрова Анна"_s});
    // Петрова Анна, key 2, is the one person left.
    QCOMPARE(outcome.key, 2);
    QCOMPARE(count(*m_fixture, u"Lica WHERE IndLic = 1"_s), 0);
    QCOMPARE(count(*m_fixture, u"Dvij"_s), 4);
    // The lending keeps the deleted person's key and stays open, so the disc still counts as out.
    QCOMPARE(count(*m_fixture, u"Dvij WHERE IndDvij = 1 AND toLic = 1 AND Vozvr IS NULL"_s), 1);
    // The on-loan list, next read, shows the lending with no name.
    DA->View.Open();
    QVERIFY(DA->View.Locate(u"IndDvij"_s, 1));
    QCOMPARE(DA->View.FieldByName(u"LookLic"_s).AsString(), QString());
    QCOMPARE(DA->View.FieldByName(u"LookFilmR"_s).AsString(), u"Матрица"_s);
}

void TestLists::deletingTheLastEntryDisablesTheButtons()
{
    QFETCH(QString, kind);
    const ListFacts &list = facts(kind);
    // Everything but the first entry is removed before open(), so a single delete in the list
    // empties it.
    m_fixture->exec(u"DELETE FROM "_s + list.table + u" WHERE "_s + list.keyField + u" <> "_s
                    + QString::number(list.keys[0]));
    m_fixture->open();
    MessageBoxAnswer answers(QMessageBox::Yes);
    QStringList before, after;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        // An idle moment is needed before each reading of the buttons, here and again after the
        // delete.
        settle();
        before = buttonStates(form);
        click(form.DelBitBtn);
        settle();
        after = buttonStates(form);
        click(form.CancBitBtn);
    });
    QVERIFY(answers.answered);
    QCOMPARE(before, QStringList({u"+ОК"_s, u"+Отмена"_s, u"+Добавить"_s, u"+Изменить"_s, u"+Удалить"_s}));
    QCOMPARE(after, QStringList({u"-ОК"_s, u"+Отмена"_s, u"+Добавить"_s, u"-Изменить"_s, u"-Удалить"_s}));
    QCOMPARE(count(*m_fixture, list.table), 0);
    // The list is closed with Cancel and has no entry left, so it returns 0.
    QCOMPARE(outcome.key, 0);
}

void TestLists::refusedDeleteReachesTheErrorReport_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusing");
    QTest::addColumn<bool>("linksLeft"); // the entry and its links go together or not at all
    QTest::newRow("actor, its links refused") << u"actor"_s << u"ListAct"_s << true;
    // The links must remain even when it is the entry that refuses, so removing them cannot stand
    // on its own once the entry's delete has failed.
    QTest::newRow("actor, the entry refused") << u"actor"_s << u"Actor"_s << true;
    QTest::newRow("category, its links refused") << u"category"_s << u"ListCat"_s << true;
    QTest::newRow("category, the entry refused") << u"category"_s << u"Category"_s << true;
    QTest::newRow("people") << u"people"_s << u"Lica"_s << true;
}

void TestLists::refusedDeleteReachesTheErrorReport()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusing);
    QFETCH(bool, linksLeft);
    const ListFacts &list = facts(kind);
    // People have linkedRow -1, which is no row to click, so the first person is used; he has a
    // lending, which is counted at the end.
    const int row = kind == u"people"_s ? 0 : list.linkedRow;
    const QString key = QString::number(list.keys[row]);
    // The trigger carries a wording of its own, so that it can be recognised in the log.
    m_fixture->exec(u"CREATE TRIGGER refuse BEFORE DELETE ON "_s + refusing
                    + u" BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"_s);
    m_fixture->open();
    // The answers are used in order: Yes to the question whether to delete, then Ok to the error
    // report.
    MessageBoxAnswer answers({QMessageBox::Yes, QMessageBox::Ok});
    bool openAfter = false;
    // Starts with the wait cursor, so that a callback that did not run, or a cursor that was not
    // put back, fails the comparison.
    TCursor cursorAfter = crHourGlass;
    const Outcome outcome = runList(kind, [&](TFormSelList &form) {
        Gui::clickRow(form.DBGrid, row);
        click(form.DelBitBtn);
        openAfter = form.isVisible();
        cursorAfter = Screen.Cursor();
        click(form.CancBitBtn);
    });
    QVERIFY(outcome.came);
    QVERIFY(!outcome.leftOpen);
    QCOMPARE(answers.texts.size(), 2);
    // The user sees the plain reason alone, without the line naming the table that a refused write
    // puts in front of it.
    QCOMPARE(answers.texts[1], RuleReason);
    // The engine's own words go to the log, with the statement, for a report.
    QVERIFY(logged().contains(u"refused by the test"_s));
    QVERIFY(logged().contains(u"DELETE FROM "_s + refusing));
    QVERIFY(openAfter);
    QCOMPARE(cursorAfter, crDefault);
    QCOMPARE(count(*m_fixture, list.table + u" WHERE "_s + list.keyField + u" = "_s + key), 1);
    // People have no link table, so the person's one lending is counted in its place.
    if (!list.linkTable.isEmpty())
        QCOMPARE(count(*m_fixture, list.linkTable + u" WHERE "_s + list.linkField + u" = "_s + key) > 0, linksLeft);
    else
        QCOMPARE(count(*m_fixture, u"Dvij WHERE toLic = "_s + key), 1);
    QVERIFY(outcome.idleEmptyAfter);
}

// As in the other test program, the .moc has to follow the class because Q_OBJECT is used in a
// .cpp file.
FILMCAT_GUI_TEST_MAIN(TestLists)
#include "tst_lists.moc"
