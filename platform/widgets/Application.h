// The application object as the program's code speaks of it: its title, its
// message boxes, the one idle-handler slot and the screen cursor.
#pragma once

#include "platform/report/Report.h"

#include <QApplication>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

enum MessageBoxFlag : int {
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_DEFBUTTON2 = 0x0100, // the second button ("Нет") answers Enter
    MB_TASKMODAL = 0x2000,
};

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The idle handler's signature: the sender, and a done flag the handler may clear.
using TIdleEvent = std::function<void(QObject *sender, bool &done)>;

class TApplication {
public:
    TApplication();
    QString Title;
    // Called each time the event queue has been emptied, before the program waits.
    TIdleEvent OnIdle;

    // Loads Qt's own Russian texts (standard buttons read "Да", "Нет"), sets
    // the forms' font and starts calling OnIdle. Needs the QApplication.
    void Initialize();

    // A modal box owned by the active window; returns the button pressed.
    int MessageBox(const QString &text, const QString &caption, int flags);
    // A notice that does not wait for the user: a box over the active window
    // that stays until the user closes it.
    void Notify(const QString &text, const QString &caption);
    // The standard error report: why, in Russian, in an error box; also to the log.
    void ShowException(const std::exception &error);

    struct Message {
        QString text;
        QString caption;
        int flags = 0;
    };
    // The last box or notice asked for, and how many so far: what tests read.
    Message lastMessage;
    int messageCount = 0;
};

extern TApplication Application;

// Holds the idle slot for a form while it is shown; the slot is empty again
// afterwards, however the showing ends.
class IdleSlot {
public:
    explicit IdleSlot(TIdleEvent handler) { Application.OnIdle = std::move(handler); }
    ~IdleSlot() { Application.OnIdle = nullptr; }
    IdleSlot(const IdleSlot &) = delete;
    IdleSlot &operator=(const IdleSlot &) = delete;
};

// A QApplication that catches what a handler let escape and reports it, so
// the program goes on: the last net for an error that did not go through
// Reporting or ReportErrors, after Qt's frames it passed lost their cleanups.
class GuiApplication : public QApplication {
public:
    GuiApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// What a modal form ended with.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
class QDialog;
// Shows the form modally: mrOk when it was accepted, mrCancel however else it closed.
int ShowModal(QDialog *form);

enum TCursor : int { crDefault = 0, crHourGlass = -11, crSQLWait = -17 };

class TScreen {
public:
    TCursor Cursor() const { return m_cursor; }
    void setCursor(TCursor cursor);

private:
    TCursor m_cursor = crDefault;
};

extern TScreen Screen;

// Shows a wait cursor for a scope and the default one after it, however it ends.
class WaitCursor {
public:
    explicit WaitCursor(TCursor cursor) { Screen.setCursor(cursor); }
    ~WaitCursor() { Screen.setCursor(crDefault); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
