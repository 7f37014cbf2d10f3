// The About box: a picture, what the program is for, its version, a copyright
// line, the support e-mail and the program's site, and OK. It reads and
// writes no data.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class WebLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // With the addresses the program was built with.
    explicit TAboutBox(QWidget *parent = nullptr);
    // An empty email leaves the e-mail line out; an empty web makes the site
    // link «Описание программы», which opens the guide in the help window.
    TAboutBox(const QString &email, const QString &web, QWidget *parent = nullptr);

    // The addresses the program was built with; empty unless the build set them.
    static QString builtEmail();
    static QString builtWeb();

    // Bound to the show event.
    void FormShow(QObject *Sender);

    QFrame *Panel1;
    QLabel *Image1, *ProductName, *Version, *Copyright;
    WebLabel *sWebLabel1, *sWebLabel2;
    QPushButton *OKButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createControls(const QString &email, const QString &web);
};

extern TAboutBox *AboutBox;
