// The box editor: the number and the note of one box record. It never touches
// the database; the caller reads and writes the record.
#pragma once

#include "data/Service.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormEBox : public QDialog {
    Q_OBJECT
public:
    explicit TFormEBox(QWidget *parent = nullptr);

    // Shows the box modally; true when the user confirmed, and only then are
    // Nomer and Prim of rec replaced.
    bool EditBox(TBoxRec &rec);

    // Every character typed into the two fields; Enter confirms while OK is
    // enabled. Setting key to null keeps it from the control.
    void EditNPKeyPress(QObject *Sender, QChar &Key);

    QLabel *Label1, *Label2;
    QLineEdit *EditNP, *EditPrim;
    QPushButton *OkBitBtn, *CancBitBtn;

private:
    void createControls();
    void wireHandlers();
    // A box needs a number; letters will do.
    void applyOkRule();
};

extern TFormEBox *FormEBox;
