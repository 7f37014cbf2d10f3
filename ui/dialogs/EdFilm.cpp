#include "ui/dialogs/EdFilm.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ProfDateTimePicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using namespace Qt::StringLiterals;

TFormEFilm *FormEFilm = nullptr;

TFormEFilm::TFormEFilm(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    setWindowTitle(u"Редактирование названия фильма"_s);
    createControls();
    wireHandlers();

    PlaceDialogForm(this, {446, 137});
}

void TFormEFilm::createControls()
{
    Label1 = MakeLabel(this, u"Название:"_s, 20, 8);
    Label3 = MakeLabel(this, u"Name:"_s, 44, 40);
    Label2 = MakeLabel(this, u"Примечание:"_s, 8, 72);
    Label4 = MakeLabel(this, u"Длительность:"_s, 360, 8);

    // Made in tab order.
    EditNR = MakeEdit(this, QRect(80, 4, 261, 21), decltype(TFilmRec::NameR)::capacity);
    EditNE = MakeEdit(this, QRect(80, 36, 261, 21), decltype(TFilmRec::NameE)::capacity);
    EditPrim = MakeEdit(this, QRect(80, 68, 357, 21), decltype(TFilmRec::Prim)::capacity);
    // The dialog is its Qt parent and deletes it.
    ProfDT = new ProfDateTimePicker(this);
    Place(ProfDT, {360, 36, 77, 21});
    // Neither button is a default one: Enter belongs to EditNRKeyPress alone.
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(140, 102, 85, 27));
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(236, 102, 85, 27));
}

void TFormEFilm::wireHandlers()
{
    RouteKeyPresses({EditNR, EditNE, EditPrim, ProfDT},
                    [this](QObject *sender, QChar &key) { EditNRKeyPress(sender, key); });
    // Pastes, cuts and deletes change the titles without a character typed.
    connect(EditNR, &QLineEdit::textChanged, this, &TFormEFilm::applyOkRule);
    connect(EditNE, &QLineEdit::textChanged, this, &TFormEFilm::applyOkRule);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEFilm::EditFilm(TFilmRec &rec)
{
    EditNR->setText(rec.NameR);
    EditNE->setText(rec.NameE);
    ProfDT->setTime(rec.STime);
    // The picker holds whole seconds on a date of its own: a time the user
    // leaves as it is goes back to the last bit when it was read from the
    // catalogue (another program's check of the row then finds it unchanged),
    // or when the picker cannot show it exactly.
    const TDateTime shownTime = ProfDT->Time();
    const double seconds = OleDate::timeOfDay(rec.STime) * 86400;
    const bool keepStored = !rec.Stored.isEmpty() || std::fabs(seconds - std::round(seconds)) > 1e-5;
    EditPrim->setText(rec.Prim);
    for (QLineEdit *edit : {EditNR, EditNE, EditPrim})
        edit->home(false); // a long text shows its start, not its end
    applyOkRule();
    if (ShowModal(this) != mrOk)
        return false;
    rec.NameR = EditNR->text();
    rec.NameE = EditNE->text();
    if (!keepStored || ProfDT->Time() != shownTime)
        rec.STime = ProfDT->Time();
    rec.Prim = EditPrim->text();
    return true;
}

void TFormEFilm::applyOkRule()
{
    OkBitBtn->setEnabled(!EditNR->text().isEmpty() || !EditNE->text().isEmpty());
}

void TFormEFilm::EditNRKeyPress(QObject * /*Sender*/, QChar &Key)
{
    applyOkRule();
    ConfirmOnEnter(this, OkBitBtn, Key);
}
