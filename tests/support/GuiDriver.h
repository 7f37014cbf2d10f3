// Driving the real widgets as a user would: clicks on rows, on column titles
// and on tabs, and a right click that opens a grid's menu; what a grid shows,
// and a pause for the event loop to run dry.
#pragma once

#include "platform/widgets/FormLifetime.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class DBGrid;
class QDialog;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

namespace Gui {

// Left click in the middle of a row's first visible cell.
void clickRow(DBGrid *grid, int row);
// Left double click in the same place.
void doubleClickRow(DBGrid *grid, int row);
// Left click on the title of the column standing at a position.
void clickTitle(DBGrid *grid, int position);
// Left double click in the grid's empty space below its last row.
void doubleClickBelowRows(DBGrid *grid);
void clickTab(QTabWidget *tabs, int index);
// Right click on a row (or below the rows for -1); while the grid's menu is
// open, whileOpen looks at it; then the menu is closed unless it chose an item.
void rightClick(DBGrid *grid, int row, const std::function<void(QMenu *)> &whileOpen);
// Runs open, which opens a menu (a popup's own event loop); while it is open,
// whileOpen looks at it; then the menu is closed unless it chose an item.
void whileMenuOpen(const std::function<void()> &open, const std::function<void(QMenu *)> &whileOpen);
// Right click and choose the menu item with this text.
void chooseFromMenu(DBGrid *grid, int row, const QString &item);
// The enabled state of every item of an open menu, as "+Text" or "-Text", separators left out.
QStringList itemStates(QMenu *menu);

// The texts a grid shows in one column, row by row.
QStringList shown(DBGrid *grid, int column);
// Lets the event loop run dry once, so that the idle slot is called and what
// the last step posted has run.
void settle();

// The dialog's button with this caption, its mnemonic and the blanks around it aside.
QPushButton *buttonOf(QDialog *dialog, const QString &caption);
// In a list dialog: makes the row of its grid current and confirms with OK.
void pickRow(QDialog *dialog, int row);

// Types text into the focused control of a widget, character by character
// (Cyrillic included), as keys.
void typeText(QWidget *widget, const QString &text);
void pressEnter(QWidget *widget);

// What the user does, key by key, to one control of an open dialog.
void typeInto(QLineEdit *edit, const QString &text); // at the end of its text
void enterIn(QWidget *control);
void backspaces(QLineEdit *edit, int count);
void selectAll(QLineEdit *edit);
void erase(QLineEdit *edit); // all of its text, selected and deleted
void pasteInto(QLineEdit *edit, const QString &text);
// Fills an empty field past its capacity: typed full and one more, or pasted
// five beyond it.
void fillPast(QLineEdit *edit, int capacity, bool paste);
// What a user tries on a field that should not change: typing, erasing past
// what was typed, pasting.
void tryChanging(QLineEdit *edit);
void click(QWidget *control); // a button, a radio button, a check box
// The next modal dialog (not a message box) that opens is handed to act,
// which fills it in and closes it; call before the step that opens it. Returns
// a flag that tells afterwards whether it came; the waiting ends with the flag.
std::shared_ptr<bool> onNextDialog(const std::function<void(QDialog *)> &act);
// How a dialog that the user's actions left open is then closed.
enum class LeftOpen { CloseBox, Reject };
// The next dialog that opens, of type Form, gets the user's actions; if they
// left it open it is then closed, by its close box unless told otherwise.
// endedByUser tells which. user and endedByUser must outlive the dialog.
template <class Form, class User>
std::shared_ptr<bool> actInNextDialog(const User &user, bool &endedByUser, LeftOpen leftOpen = LeftOpen::CloseBox)
{
    return onNextDialog([&user, &endedByUser, leftOpen](QDialog *dialog) {
        if (auto *form = qobject_cast<Form *>(dialog))
            user(*form);
        endedByUser = !dialog->isVisible();
        if (!dialog->isVisible())
            return;
        if (leftOpen == LeftOpen::Reject)
            dialog->reject();
        else
            dialog->close();
    });
}

// The ways a user leaves a viewer whose one button is its way out: the
// button, Enter or Space on the focus it opens with, and the close box; each
// named, for a test's table of cases.
using WayOut = std::function<void(QDialog &viewer, QPushButton *exit)>;
std::vector<std::pair<const char *, WayOut>> viewerWaysOut();

// One use of a modal dialog: what the user did ran inside its modal loop.
struct DialogUse {
    bool came = false;        // the dialog opened modally
    bool endedByUser = false; // what the user did closed it
    bool result = false;      // the answer of the call that showed it, where it gives one
};

// Runs open, the program's own call that shows a dialog of type Form, while
// user acts in it; a dialog the user's actions left open is closed by its close box.
template <class Form, class User, class Open>
DialogUse useDialog(const User &user, const Open &open)
{
    DialogUse use;
    const auto came = actInNextDialog<Form>(user, use.endedByUser);
    if constexpr (std::is_void_v<decltype(open())>)
        open();
    else
        use.result = open();
    use.came = *came;
    return use;
}

// The same for a form the program keeps in a global reference: call runs on
// it, made and freed as the program does.
template <class Form, class User, class Call>
DialogUse useForm(Form *&reference, const User &user, const Call &call)
{
    return useDialog<Form>(user, [&reference, &call] { return WithForm(reference, call); });
}

} // namespace Gui

// A test's main for tests of commands: the program's own application object,
// which reports an error a handler let escape and goes on.
#define FILMCAT_GUI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        GuiApplication app(argc, argv);                                                                                \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
