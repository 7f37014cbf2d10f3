// The name editor: one string, an actor's or a category's name; it writes nothing.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TFormEdProk : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdProk(QWidget *parent = nullptr);

    // True when the user confirmed; Name then holds the edited text, else it stays as it was.
    bool EditEntryName(QString &Name);

    void MyIdleHandler(QObject *Sender, bool &Done);
    void EditNPKeyPress(QObject *Sender, QChar &Key);

    QLineEdit *EditNP;
    QPushButton *OkBitBtn, *CancBitBtn, *HelpBitBtn;

private:
    void createControls();
    void wireHandlers();
    void applyOkRule();
};

extern TFormEdProk *FormEdProk;
