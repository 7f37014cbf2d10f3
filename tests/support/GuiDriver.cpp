/*
 * Sends mouse and key events to real widgets and reads back what they show. Menus and modal
 * dialogs block the call that opens them in an event loop of their own, so whileMenuOpen and
 * onNextDialog start a 5 ms timer beforehand, which fires inside that loop and acts there. The
 * remaining helpers are single steps that tests combine, and those for line edits set the focus
 * themselves, except typeText and pressEnter, which take the widget as it is.
 */
#include "tests/support/GuiDriver.h"

#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Forms.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace Gui {

namespace {

// The point is in viewport coordinates, so the row has to be in view: rightClick scrolls to it
// first, clickRow and doubleClickRow do not.
QPoint rowCentre(DBGrid *grid, int row)
{
    return grid->visualRect(grid->model()->index(row, grid->horizontalHeader()->logicalIndexAt(0))).center();
}

} // namespace

void clickRow(DBGrid *grid, int row)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(grid, row));
}

void doubleClickRow(DBGrid *grid, int row)
{
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(grid, row));
}

void clickTitle(DBGrid *grid, int position)
{
    QHeaderView *header = grid->horizontalHeader();
    // Columns can be moved, and the header's measures go by logical index: if column 2 was dragged
    // to the front, position 0 gives section 2.
    const int section = header->logicalIndex(position);
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

void doubleClickBelowRows(DBGrid *grid)
{
    const QPoint below(grid->viewport()->width() / 2, grid->viewport()->height() - 3);
    // If the rows reach down to this point the test program ends here, rather than double-clicking
    // a row by mistake.
    QTEST_ASSERT(!grid->indexAt(below).isValid());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, below);
}

void clickTab(QTabWidget *tabs, int index)
{
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

void rightClick(DBGrid *grid, int row, const std::function<void(QMenu *)> &whileOpen)
{
    // A click into a window makes it the active one (the window manager's
    // part, after a dialog over it has closed).
    if (!grid->window()->isActiveWindow()) {
        grid->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(grid->window()));
    }
    QPoint at;
    if (row >= 0) {
        // Scrolling comes before rowCentre, whose answer depends on the scroll position.
        grid->scrollTo(grid->model()->index(row, 0));
        at = rowCentre(grid, row);
    } else {
        at = QPoint(grid->viewport()->width() / 2, grid->viewport()->height() - 3);
    }
    whileMenuOpen(
        [&] {
            // The context menu event is sent directly, because QTest's right click on a widget
            // does not produce one.
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &event);
        },
        whileOpen);
}

void whileMenuOpen(const std::function<void()> &open, const std::function<void(QMenu *)> &whileOpen)
{
    // If no menu comes up before open() returns, the timer dies with this function and whileOpen
    // is never called, without a failure; a test that depends on it has to check that it ran.
    bool handled = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || handled)
            return;
        // Set and stopped before whileOpen runs, since that may run events itself and would
        // otherwise be entered again.
        handled = true;
        poll.stop();
        whileOpen(menu);
        // Without this a menu left open would keep open() from returning. Choosing an item has
        // already hidden it.
        if (menu->isVisible())
            menu->close();
    });
    poll.start();
    open();
}

void chooseFromMenu(DBGrid *grid, int row, const QString &item)
{
    rightClick(grid, row, [&item](QMenu *menu) {
        for (QAction *action : menu->actions())
            if (action->text() == item) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        // QFAIL leaves only this lambda; whileMenuOpen then closes the menu, and the calling test
        // goes on.
        QFAIL(qPrintable(QStringLiteral("no menu item ") + item));
    });
}

QStringList itemStates(QMenu *menu)
{
    QStringList states;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            states.append((action->isEnabled() ? QStringLiteral("+") : QStringLiteral("-")) + action->text());
    return states;
}

// Read from the model, so rows scrolled out of view are included, and column is the logical index,
// not the place where the column stands.
QStringList shown(DBGrid *grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        texts.append(grid->model()->index(row, column).data().toString());
    return texts;
}

void settle()
{
    // Runs for the full 30 ms even when nothing is waiting, so short timers that fall due
    // meanwhile fire too.
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

QPushButton *buttonOf(QDialog *dialog, const QString &caption)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (WithoutMnemonic(button->text()).trimmed() == caption)
            return button;
    // pickRow hands the result straight to a mouse click, so it needs a dialog that has such a
    // button.
    return nullptr;
}

void pickRow(QDialog *dialog, int row)
{
    clickRow(dialog->findChild<DBGrid *>(), row);
    QTest::mouseClick(buttonOf(dialog, QStringLiteral("ОК")), Qt::LeftButton);
}

void typeText(QWidget *widget, const QString &text)
{
    // keyClicks() cannot type Cyrillic: send each character as the key's text.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void pressEnter(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // End also drops a selection, which the first key typed would otherwise replace.
    QTest::keyClick(edit, Qt::Key_End);
    typeText(edit, text);
}

void enterIn(QWidget *control)
{
    control->setFocus();
    pressEnter(control);
}

void backspaces(QLineEdit *edit, int count)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    for (int i = 0; i < count; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
}

void selectAll(QLineEdit *edit)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
}

void erase(QLineEdit *edit)
{
    selectAll(edit);
    QTest::keyClick(edit, Qt::Key_Delete);
}

void pasteInto(QLineEdit *edit, const QString &text)
{
    // The text stays on the clipboard afterwards and replaces what was there.
    QGuiApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

void fillPast(QLineEdit *edit, int capacity, bool paste)
{
    // With a capacity of 10, pasting brings 15 letters at once, while typing brings 10 and then a
    // different one, so an overrun shows by its last letter.
    if (paste) {
        pasteInto(edit, QString(capacity + 5, u'ж'));
    } else {
        typeInto(edit, QString(capacity, u'ж'));
        typeInto(edit, QStringLiteral("щ"));
    }
}

void tryChanging(QLineEdit *edit)
{
    // Three backspaces after two letters reach into the original text: an editable "abc" becomes
    // "abcюю", then "ab", then "abвставка", while a field that refuses changes keeps "abc".
    typeInto(edit, QStringLiteral("юю"));
    backspaces(edit, 3);
    pasteInto(edit, QStringLiteral("вставка"));
}

void click(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton);
}

std::shared_ptr<bool> onNextDialog(const std::function<void(QDialog *)> &act)
{
    auto came = std::make_shared<bool>(false);
    // The timer has no parent and frees itself, either once it has found a dialog or once the flag
    // is gone. A caller that drops the returned flag therefore cancels the wait.
    auto *poll = new QTimer;
    poll->setInterval(5);
    // The waiter holds a weak reference only: when the test lets go of the flag,
    // the waiting stops, so it never acts on a later test's dialog.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, weak = std::weak_ptr<bool>(came)] {
        const std::shared_ptr<bool> came = weak.lock();
        if (!came) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Message boxes are passed over and the waiting goes on, so a dialog that follows one is
        // still caught.
        if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible())
            return;
        // Stopped before act, which may run events or open a further dialog that is not this
        // waiter's. deleteLater is used because the timer's own slot is still running.
        poll->stop();
        poll->deleteLater();
        *came = true;
        act(dialog);
    });
    poll->start();
    return came;
}

std::vector<std::pair<const char *, WayOut>> viewerWaysOut()
{
    const auto onFocus = [](Qt::Key key) {
        // The key goes to whatever has the focus, not to the button passed in, so the case also
        // checks the opening focus; with no focus nothing is pressed and the viewer stays open.
        // The key is captured by value because the returned function outlives this call.
        return [key](QDialog &viewer, QPushButton *) {
            if (QWidget *focused = viewer.focusWidget())
                QTest::keyClick(focused, key);
        };
    };
    return {
        {"Выход", [](QDialog &, QPushButton *exit) { click(exit); }},
        {"Enter at once", onFocus(Qt::Key_Return)},
        {"Space at once", onFocus(Qt::Key_Space)},
        {"close box", [](QDialog &viewer, QPushButton *) { viewer.close(); }},
    };
}

} // namespace Gui
