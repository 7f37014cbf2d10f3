// The main window by keyboard: each grid's command keys, run as its menu
// allows; the menu keys; Enter on a focused button; the first focus; the tab
// order; mnemonics; Ctrl+F; the names screen readers say.
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/main/FMain.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using Press = std::function<void(DBGrid *)>;
// Lets a test table hold a Press as a column and QFETCH read it back.
Q_DECLARE_METATYPE(Press)

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    // QTest finds the slots by name: initTestCase runs once, a slot ending in _data runs once
    // before the test it names, and init and cleanup run around every row of that test.
    void initTestCase();
    void init();
    void cleanup();

    void commandKeysRunWhatTheMenuOffers_data();
    void commandKeysRunWhatTheMenuOffers();
    void menuKeysOpenTheMenuWithTheKeysShown_data();
    void menuKeysOpenTheMenuWithTheKeysShown();
    void enterClicksTheFocusedButton();
    void firstFocusIsOnTheFilmList();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
    void mnemonicsTurnTabsAndPressButtons_data();
    void mnemonicsTurnTabsAndPressButtons();
    void ctrlFGoesToTheFilter();
    void namesForScreenReaders();

private:
    // Owns the window and its catalogue, made anew for every row, so that nothing a test does
    // reaches the next one.
    std::unique_ptr<MainWindowFixture> m_main;
    // Borrowed from m_main: valid from init to cleanup only, null in the _data slots.
    TFReg *m_window = nullptr;
};

namespace {

// The code is captured by value, because the returned function is called long after this one has
// ended.
Press key(Qt::Key code)
{
    return [code](DBGrid *grid) { QTest::keyClick(grid, code); };
}

// What a command showed: the class of the dialog, the question, or nothing.
QString whatCame(const std::function<void()> &act)
{
    // Both watchers are set before act runs, since the command may open its dialog or question
    // inside that call. The dialog is rejected and the question answered No. A question wins over
    // a dialog in the result; if neither came, the string stays empty.
    QString came;
    const auto dialog = Gui::onNextDialog([&came](QDialog *shown) {
        came = QString::fromLatin1(shown->metaObject()->className());
        shown->reject();
    });
    MessageBoxAnswer no(QMessageBox::No);
    act();
    return no.answered ? no.text : came;
}

// A letter with Alt, as the keyboard sends it: its capital as the key code.
void altLetter(QWidget *widget, QChar letter)
{
    // The char overloads of QTest::keyClick cannot carry a Cyrillic letter, so key code and text
    // are given apart. For «к» (U+043A) the code is that of «К», 0x041A, while the text stays «к».
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(letter.toUpper().unicode()), QString(letter), Qt::AltModifier);
}

QString nameOf(QWidget *widget)
{
    // The tab bar gets a fixed word here; any other widget answers with its accessible name. The
    // widget must not be null.
    if (qobject_cast<QTabBar *>(widget))
        return u"вкладки"_s;
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

} // namespace

void TestKeyboard::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestKeyboard::init()
{
    // The row's tag is part of the set-up: only "empty catalogue" passes false. Renaming that row
    // would give it the ordinary fixture, and its F2 would then have a film to edit. Tests without
    // rows have a null tag, which becomes an empty array and passes true.
    m_main = std::make_unique<MainWindowFixture>(QByteArray(QTest::currentDataTag()) != "empty catalogue");
    m_window = m_main->window;
}

void TestKeyboard::cleanup()
{
    // The window goes with the fixture, so the borrowed pointer is cleared right after.
    m_main.reset();
    m_window = nullptr;
}

void TestKeyboard::commandKeysRunWhatTheMenuOffers_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("film"); // made current on the films tab first; 0 leaves it
    // A function that picks the grid, not a pointer to one: the table is filled before init has
    // made the window, and each row gets another window.
    QTest::addColumn<PickGrid>("grid");
    QTest::addColumn<Press>("press");
    QTest::addColumn<QString>("came"); // empty: nothing

    using namespace WindowGrid;
    const Press doubleClick = [](DBGrid *grid) { Gui::doubleClickBelowRows(grid); };
    // Stands in the same column as the class names, because whatCame returns a question by its
    // text.
    const QString deleteRow = u"Вы действительно хотите удалить строку?"_s;

    QTest::newRow("films: Insert") << 0 << 0 << Films << key(Qt::Key_Insert) << u"TFormEFilm"_s;
    QTest::newRow("films: Enter") << 0 << 0 << Films << key(Qt::Key_Return) << u"TFormVFilm"_s;
    QTest::newRow("films: keypad Enter") << 0 << 0 << Films << key(Qt::Key_Enter) << u"TFormVFilm"_s;
    QTest::newRow("films: double click") << 0 << 0 << Films << doubleClick << u"TFormVFilm"_s;
    QTest::newRow("films: F2") << 0 << 0 << Films << key(Qt::Key_F2) << u"TFormEFilm"_s;
    QTest::newRow("films: Delete") << 0 << 0 << Films << key(Qt::Key_Delete) << deleteRow;
    QTest::newRow("empty catalogue") << 0 << 0 << Films << key(Qt::Key_F2) << QString();
    QTest::newRow("actors: Insert") << 0 << 1 << Actors << key(Qt::Key_Insert) << u"TFormSelAct"_s;
    QTest::newRow("actors: Delete") << 0 << 1 << Actors << key(Qt::Key_Delete) << deleteRow;
    // Film 2 has an empty actor list, so Delete must not even ask.
    QTest::newRow("actors: Delete with none") << 0 << 2 << Actors << key(Qt::Key_Delete) << QString();
    QTest::newRow("actors: Enter is no command") << 0 << 1 << Actors << key(Qt::Key_Return) << QString();
    QTest::newRow("categories: Insert") << 0 << 1 << Categories << key(Qt::Key_Insert) << u"TFormSelCat"_s;
    QTest::newRow("categories: Delete") << 0 << 1 << Categories << key(Qt::Key_Delete) << deleteRow;
    QTest::newRow("lendings: Insert") << 0 << 1 << Lendings << key(Qt::Key_Insert) << u"TFormSelLic"_s;
    // These two rows differ in the film alone: the first lending of film 3 has come back and may
    // be deleted, that of film 1 has not, and there the key must do nothing.
    QTest::newRow("lendings: Delete a returned one") << 0 << 3 << Lendings << key(Qt::Key_Delete) << deleteRow;
    QTest::newRow("lendings: Delete one still out") << 0 << 1 << Lendings << key(Qt::Key_Delete) << QString();
    QTest::newRow("boxes: Insert") << 1 << 0 << Boxes << key(Qt::Key_Insert) << u"TFormEBox"_s;
    QTest::newRow("boxes: Enter") << 1 << 0 << Boxes << key(Qt::Key_Return) << u"TFormVBox"_s;
    QTest::newRow("boxes: double click") << 1 << 0 << Boxes << doubleClick << u"TFormVBox"_s;
    QTest::newRow("boxes: F2") << 1 << 0 << Boxes << key(Qt::Key_F2) << u"TFormEBox"_s;
    QTest::newRow("boxes: Delete") << 1 << 0 << Boxes << key(Qt::Key_Delete) << deleteRow;
    QTest::newRow("box films: Enter") << 1 << 0 << BoxFilms << key(Qt::Key_Return) << u"TFormVFilm"_s;
    QTest::newRow("box films: double click") << 1 << 0 << BoxFilms << doubleClick << u"TFormVFilm"_s;
    QTest::newRow("box films: F2") << 1 << 0 << BoxFilms << key(Qt::Key_F2) << u"TFormEFilm"_s;
    QTest::newRow("box films: Insert is no command") << 1 << 0 << BoxFilms << key(Qt::Key_Insert) << QString();
    QTest::newRow("box films: Delete is no command") << 1 << 0 << BoxFilms << key(Qt::Key_Delete) << QString();
    QTest::newRow("found: Enter") << 2 << 0 << Found << key(Qt::Key_Return) << u"TFormVFilm"_s;
    QTest::newRow("found: double click") << 2 << 0 << Found << doubleClick << u"TFormVFilm"_s;
    QTest::newRow("found: F2") << 2 << 0 << Found << key(Qt::Key_F2) << u"TFormEFilm"_s;
}

void TestKeyboard::commandKeysRunWhatTheMenuOffers()
{
    QFETCH(int, tab);
    QFETCH(int, film);
    QFETCH(PickGrid, grid);
    QFETCH(Press, press);
    QFETCH(QString, came);
    // Actors, categories and lendings belong to the current film, so it is chosen before their
    // grid is used.
    if (film > 0)
        Gui::clickRow(m_window->GridFilm, m_main->rowOfFilm(film));
    Gui::clickTab(m_window->PageControl, tab);
    // The lower grid lists the films of the current box, so a box is made current first.
    if (tab == 1)
        Gui::clickRow(m_window->BoxGrid, 0);
    if (tab == 2)
        Gui::click(m_window->BitBtnLists); // every film
    DBGrid *target = grid(*m_window);
    // An empty grid has no row to click, as with the empty catalogue or a film without actors; the
    // focus is therefore set separately below.
    if (target->model()->rowCount() > 0)
        Gui::clickRow(target, 0);
    target->setFocus();
    QVERIFY(target->Focused());
    // Counts message boxes, not the boxes of the catalogue. Where nothing is expected, an empty
    // string alone is not enough: the count must not have moved either.
    const int boxesBefore = Application.messageCount;
    QCOMPARE(whatCame([&] { press(target); }), came);
    if (came.isEmpty())
        QCOMPARE(Application.messageCount, boxesBefore);
}

void TestKeyboard::menuKeysOpenTheMenuWithTheKeysShown_data()
{
    QTest::addColumn<Press>("press");
    QTest::newRow("menu key") << key(Qt::Key_Menu);
    QTest::newRow("Shift+F10") << Press([](DBGrid *grid) { QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier); });
}

void TestKeyboard::menuKeysOpenTheMenuWithTheKeysShown()
{
    QFETCH(Press, press);
    m_window->GridFilm->setFocus();
    QStringList shown;
    // The first function opens the menu, the second reads it while it is up.
    Gui::whileMenuOpen([&] { press(m_window->GridFilm); },
                       [&shown](QMenu *menu) {
                           // An item without a shortcut ends in a bare "=", so a key that appears
                           // on it by mistake fails the comparison too. Order and wording count as
                           // well.
                           for (QAction *action : menu->actions())
                               if (!action->isSeparator())
                                   shown.append(action->text() + u'=' + action->shortcut().toString());
                       });
    QCOMPARE(shown,
             (QStringList{u"Добавить=Ins"_s, u"Просмотр=Return"_s, u"Измененить=F2"_s, u"Добавить в коробку...="_s,
                          u"Убрать из коробки...="_s, u"Удалить=Del"_s, u"Загрузить из CSV...="_s}));
}

void TestKeyboard::enterClicksTheFocusedButton()
{
    Gui::clickTab(m_window->PageControl, 2);
    Gui::typeInto(m_window->EditNazv, u"мат"_s);
    Gui::enterIn(m_window->BitBtnLists);
    // The search has to succeed first: otherwise the closed query checked at the end would prove
    // nothing about Button3.
    QCOMPARE(DA->Find.RecordCount(), 1); // Матрица
    Gui::enterIn(m_window->Button3);
    QCOMPARE(m_window->EditNazv->text(), QString());
    QVERIFY(!DA->Find.Active());
}

void TestKeyboard::firstFocusIsOnTheFilmList()
{
    // Focus arrives with the activation of the window, which may take a few turns of the event
    // loop, hence the wait.
    QTRY_COMPARE(QApplication::focusWidget(), m_window->GridFilm);
    // Space presses a focused button. If the exit button had the focus, the window would be gone
    // after this.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(m_window->isVisible());
}

void TestKeyboard::tabFollowsTheLayout_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("names");
    // The stops shared by all tabs. The tab bar comes last because the walk starts on it and must
    // come full circle.
    const QStringList panel{u"Выход"_s, u"Версия"_s, u"вкладки"_s};
    QTest::newRow("films") << 0 << QStringList{u"Фильмы"_s, u"Актеры"_s, u"Категории"_s, u"Выдачи"_s} + panel;
    QTest::newRow("boxes") << 1 << QStringList{u"Коробки"_s, u"Фильмы в коробке"_s} + panel;
    QTest::newRow("filter")
        << 2
        << QStringList{u"Найти..."_s,       u"Название"_s,          u"Name"_s,  u"Примечание"_s, u"Найденные фильмы"_s,
                       u"Выбрать актера"_s, u"Выбрать категорию"_s, u"Актер"_s, u"Категория"_s,  u"Очистить"_s}
               + panel;
    QTest::newRow("on loan") << 3 << QStringList{u"На просмотре"_s} + panel;
}

void TestKeyboard::tabFollowsTheLayout()
{
    QFETCH(int, tab);
    QFETCH(QStringList, names);
    Gui::clickTab(m_window->PageControl, tab);
    m_window->PageControl->tabBar()->setFocus(Qt::TabFocusReason);
    QStringList passed;
    // One Tab per expected name, seven for the films tab (4 + 3) and thirteen for the filter (10 +
    // 3). Each key goes to whatever has the focus by then, so one wrong stop shifts all the names
    // after it.
    for (qsizetype i = 0; i < names.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        passed.append(nameOf(QApplication::focusWidget()));
    }
    QCOMPARE(passed, names);
}

void TestKeyboard::mnemonicsTurnTabsAndPressButtons_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("focus"); // the name of the control that has it after: a tab's first

    QTest::newRow("Alt+К") << QChar(u'к') << 1 << u"Коробки"_s;
    QTest::newRow("Alt+И") << QChar(u'и') << 2 << u"Найти..."_s;
    QTest::newRow("Alt+П") << QChar(u'п') << 3 << u"На просмотре"_s;
    QTest::newRow("Alt+А: the title's edit") << QChar(u'а') << 2 << u"Название"_s;
    QTest::newRow("Alt+Н: search") << QChar(u'н') << 2 << u"Найти..."_s;
}

void TestKeyboard::mnemonicsTurnTabsAndPressButtons()
{
    QFETCH(QChar, letter);
    QFETCH(int, tab);
    QFETCH(QString, focus);
    // These two letters belong to controls on the filter page, and a mnemonic does not work while
    // its control is hidden, so that page is shown first. A new row for a control on a page needs
    // the same care; the other letters start from the films tab and turn the page themselves.
    const bool onFilter = letter == u'а' || letter == u'н';
    if (onFilter)
        Gui::clickTab(m_window->PageControl, 2);
    altLetter(QApplication::focusWidget(), letter);
    QCOMPARE(m_window->PageControl->currentIndex(), tab);
    QCOMPARE(nameOf(QApplication::focusWidget()), focus);
    // A mnemonic presses a button with an animated click, released a moment later, so the query
    // may not be open yet.
    if (letter == u'н')
        QTRY_VERIFY(DA->Find.Active()); // the button was pressed, as a click shows it
    // Every row ends with the way back, so Alt+Ф is tried from each of the other three tabs, and
    // from inside an edit too.
    altLetter(QApplication::focusWidget(), u'ф');
    QCOMPARE(m_window->PageControl->currentIndex(), 0);
}

void TestKeyboard::ctrlFGoesToTheFilter()
{
    // Sent to the film grid, so the shortcut has to work from another page than the one it opens.
    QTest::keyClick(m_window->GridFilm, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(m_window->PageControl->currentWidget(), m_window->TabSheet3);
    QCOMPARE(QApplication::focusWidget(), m_window->EditNazv);
}

void TestKeyboard::namesForScreenReaders()
{
    // A button falls back on its caption, without the mnemonic's ampersand. An edit has no
    // caption: its name comes from its accessible name or from the label it is the buddy of, and
    // is lost if that link is dropped.
    QCOMPARE(nameOf(m_window->ExitBitBtn), u"Выход"_s);
    QCOMPARE(nameOf(m_window->HelpBitBtn), u"Версия"_s);
    QCOMPARE(nameOf(m_window->GridFilm), u"Фильмы"_s);
    QCOMPARE(nameOf(m_window->ActorGrid), u"Актеры"_s);
    QCOMPARE(nameOf(m_window->EditNazv), u"Название"_s);
    QCOMPARE(nameOf(m_window->Button2), u"Выбрать категорию"_s);
}

// The test class is defined in this .cpp, so its moc output is included below; without it the
// program does not link.
FILMCAT_GUI_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
