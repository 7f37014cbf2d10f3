// The film editor: the Russian and English titles, the note and the running
// time of one film record. It never touches the database; the caller reads
// and writes the record.
#pragma once

#include "data/Service.h"

#include <QDialog>

class ProfDateTimePicker;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormEFilm : public QDialog {
    Q_OBJECT
public:
    explicit TFormEFilm(QWidget *parent = nullptr);

    // Shows the film modally; true when the user confirmed, and only then are
    // NameR, NameE, Prim and STime of rec replaced.
    bool EditFilm(TFilmRec &rec);

    // Every character typed into the four fields; Enter confirms while OK is
    // enabled. Setting key to null keeps it from the control.
    void EditNRKeyPress(QObject *Sender, QChar &Key);

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *EditNR, *EditNE, *EditPrim;
    ProfDateTimePicker *ProfDT;
    QPushButton *OkBitBtn, *CancBitBtn;

private:
    void createControls();
    void wireHandlers();
    // A film needs a title, Russian or English.
    void applyOkRule();
};

extern TFormEFilm *FormEFilm;
