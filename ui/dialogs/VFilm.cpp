/*
 * Shows one film's record in a modal window that changes nothing. The constructor builds the
 * controls once, and each ViewFilm call refills them from the record it is given, so one form can
 * serve film after film. Nothing is read back from the controls.
 */
#include "ui/dialogs/VFilm.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ProfDateTimePicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

// Starts null, and the constructor does not set it.
TFormVFilm *FormVFilm = nullptr;

TFormVFilm::TFormVFilm(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    setWindowTitle(u"Просмотр названия фильма"_s);
    createControls();
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);

    PlaceDialogForm(this, {446, 137});
}

void TFormVFilm::createControls()
{
    Label1 = MakeLabel(this, u"Название:"_s, 20, 8);
    Label3 = MakeLabel(this, u"Name:"_s, 44, 40);
    Label2 = MakeLabel(this, u"Примечание:"_s, 8, 72);
    Label4 = MakeLabel(this, u"Длительность:"_s, 360, 8);

    // Made in tab order: the way out first.
    OkBitBtn = MakeBitBtn(this, u" Выход     "_s, u"exit"_s, QRect(188, 102, 85, 27));
    // The viewer opens with the focus on its only button; Enter leaves, as Space does.
    OkBitBtn->setDefault(true);
    // The capacity comes from the record's own field, so a resized field needs no change here.
    EditNR = MakeEdit(this, QRect(80, 4, 261, 21), decltype(TFilmRec::NameR)::capacity);
    EditPrim = MakeEdit(this, QRect(80, 68, 357, 21), decltype(TFilmRec::Prim)::capacity);
    EditNE = MakeEdit(this, QRect(80, 36, 261, 21), decltype(TFilmRec::NameE)::capacity);
    for (QLineEdit *edit : {EditNR, EditPrim, EditNE})
        MakeShowOnly(edit);
    ProfDT = new ProfDateTimePicker(this);
    Place(ProfDT, {360, 36, 77, 21});
    // Disabled, the picker takes neither focus nor input, so the time cannot be altered.
    ProfDT->setEnabled(false);
    QPalette palette = ProfDT->palette();
    // Set without a colour group, the button colour covers the disabled state too.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    ProfDT->setPalette(palette);
}

void TFormVFilm::ViewFilm(const TFilmRec &rec)
{
    EditNR->setText(rec.NameR);
    EditNE->setText(rec.NameE);
    ProfDT->setTime(rec.STime);
    EditPrim->setText(rec.Prim);
    for (QLineEdit *edit : {EditNR, EditNE, EditPrim})
        edit->home(false); // a long text shows its start, not its end
    // Comes last: it returns only once the window is closed.
    ShowModal(this);
}
