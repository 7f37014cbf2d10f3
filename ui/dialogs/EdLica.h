// The person editor: one row of the people table, written by the editor
// itself through DA.Lica when the user confirms.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormEdLica : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdLica(QWidget *parent = nullptr);

    // The person's IndLic; 0 or less: a new person. After a write, the written row's key.
    qint64 LicInd = 0;
    // True when the user confirmed, whether or not the write then succeeded.
    bool EditPerson();

    void MyIdleHandler(QObject *Sender, bool &Done);
    void EditNameKeyPress(QObject *Sender, QChar &Key);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *EditName, *EditTel, *EditAdr, *EditPrim;
    QPushButton *OkBitBtn, *CancBitBtn;

private:
    void createControls();
    void wireHandlers();
    // A person needs a name; the other fields may stay empty.
    void applyOkRule();
    void fillFromCurrentRow();
    void writePerson();
};

extern TFormEdLica *FormEdLica;
