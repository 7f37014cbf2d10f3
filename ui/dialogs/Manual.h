// The user's guide, in Russian, in the program's own help window: the guide
// is built into the program, so it is there wherever the program is. One
// window, raised again when asked for again; it is not modal, so the guide
// can stay open beside the window it describes.
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

class TManualForm : public QWidget {
    Q_OBJECT
public:
    explicit TManualForm(QWidget *parent = nullptr);

    QTextBrowser *Text;
};

// Shows the help window over parent's window, made the first time.
TManualForm &ShowManual(QWidget *parent);

// The target of a link to the guide (the About box's «Описание программы»):
// a link to it opened anywhere in the program shows the help window.
QUrl ManualUrl();
void InstallManualLinks();
