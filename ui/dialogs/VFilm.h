// The film viewer: the film editor's fields, read only, and one way out.
#pragma once

#include "data/Service.h"

#include <QDialog>

class ProfDateTimePicker;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormVFilm : public QDialog {
    Q_OBJECT
public:
    explicit TFormVFilm(QWidget *parent = nullptr);

    // Shows the film modally and returns when the user closes it.
    void ViewFilm(const TFilmRec &rec);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QPushButton *OkBitBtn;
    QLineEdit *EditNR, *EditPrim, *EditNE;
    ProfDateTimePicker *ProfDT;

private:
    void createControls();
};

extern TFormVFilm *FormVFilm;
