// The box viewer: the box editor's fields, read only, and one way out.
#pragma once

#include "data/Service.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormVBox : public QDialog {
    Q_OBJECT
public:
    explicit TFormVBox(QWidget *parent = nullptr);

    // Shows the box modally and returns when the user closes it.
    void ViewBox(const TBoxRec &rec);

    QLabel *Label1, *Label2;
    QPushButton *OkBitBtn;
    QLineEdit *EditNP, *EditPrim;

private:
    void createControls();
};

extern TFormVBox *FormVBox;
