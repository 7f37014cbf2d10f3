// The application object as the program's code speaks of it: its title and
// its message boxes. Every box the program shows goes through MessageBox,
// which also remembers what it was last asked to show.
#pragma once

#include <QString>

enum MessageBoxFlag : int {
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_TASKMODAL = 0x2000,
};

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class TApplication {
public:
    QString Title;

    // Loads Qt's own Russian texts, so standard buttons read "Да", "Нет", "Отмена".
    void Initialize();

    // A modal box owned by the active window; returns the button pressed.
    int MessageBox(const QString &text, const QString &caption, int flags);

    struct Message {
        QString text;
        QString caption;
        int flags = 0;
    };
    // The last box asked for, and how many so far: what tests read.
    Message lastMessage;
    int messageCount = 0;
};

extern TApplication Application;
