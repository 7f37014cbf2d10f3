/*
 * Brings up the main window over a catalogue for a test and acts in it as a user would. The
 * constructor seeds the catalogue, if asked, before opening it, and binds the grids once it is
 * open. The destructor frees the window before it closes the catalogue.
 */
#include "tests/support/MainWindowFixture.h"

#include "platform/widgets/DBGrid.h"
#include "tests/support/GuiDriver.h"
#include "ui/dialogs/EdBox.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

MainWindowFixture::MainWindowFixture(bool seeded)
{
    if (seeded)
        catalogue.seed();
    window = new TFReg;
    catalogue.open();
    window->BindDataSources();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");
}

MainWindowFixture::~MainWindowFixture()
{
    delete window;
    catalogue.close();
}

int MainWindowFixture::rowOfFilm(qint64 key)
{
    // RecNo counts from 1 and the list's rows from 0, so record 1 gives row 0.
    return DA->Film.Locate(QStringLiteral("IndFilm"), key) ? DA->Film.RecNo() - 1 : -1;
}

namespace WindowGrid {
// Each picks its grid only when called, so a table of cases can be built before a window exists.
const PickGrid Films = [](TFReg &w) { return w.GridFilm; };
const PickGrid Actors = [](TFReg &w) { return w.ActorGrid; };
const PickGrid Categories = [](TFReg &w) { return w.CatGrid; };
const PickGrid Lendings = [](TFReg &w) { return w.ListGrid; };
const PickGrid Boxes = [](TFReg &w) { return w.BoxGrid; };
const PickGrid BoxFilms = [](TFReg &w) { return w.GridFilms; };
const PickGrid Found = [](TFReg &w) { return w.GridFind; };
const PickGrid OnLoan = [](TFReg &w) { return w.ViewGrid; };
} // namespace WindowGrid

bool addBoxFromTheMenu(TFReg &window, const QString &number)
{
    Gui::clickTab(window.PageControl, 1);
    // Set up before the menu choice that brings the editor; a failed QVERIFY leaves only this
    // lambda, not the function.
    const auto came = Gui::onNextDialog([&number](QDialog *dialog) {
        auto *editor = qobject_cast<TFormEBox *>(dialog);
        QVERIFY(editor);
        editor->EditNP->setFocus();
        Gui::typeText(editor->EditNP, number);
        Gui::pressEnter(editor->EditNP);
    });
    Gui::chooseFromMenu(window.BoxGrid, 0, QStringLiteral("Добавить"));
    return *came;
}
