/*
 * Edits the number and note of a box record in a modal dialog. The constructor builds the controls
 * and then connects them; EditBox fills the fields from the caller's record, runs the dialog and
 * copies the texts back only on OK. Typed keys and text changes both lead to applyOkRule, which
 * keeps OK disabled while the number is empty.
 */
#include "ui/dialogs/EdBox.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TFormEBox *FormEBox = nullptr;

TFormEBox::TFormEBox(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    setWindowTitle(u"Редактирование"_s);
    createControls();
    // Must follow createControls: the connections use the control pointers set there.
    wireHandlers();

    PlaceDialogForm(this, {250, 101});
}

void TFormEBox::createControls()
{
    Label1 = MakeLabel(this, u"№ коробки:"_s, 16, 8);
    Label2 = MakeLabel(this, u"Примечание:"_s, 8, 36);

    // Made in tab order.
    EditNP = MakeEdit(this, QRect(80, 4, 161, 21), decltype(TBoxRec::Nomer)::capacity);
    EditPrim = MakeEdit(this, QRect(80, 32, 161, 21), decltype(TBoxRec::Prim)::capacity);
    // Neither button is a default one: Enter belongs to EditNPKeyPress alone.
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(32, 66, 85, 27));
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(128, 66, 85, 27));
}

void TFormEBox::wireHandlers()
{
    RouteKeyPresses({EditNP, EditPrim}, [this](QObject *sender, QChar &key) { EditNPKeyPress(sender, key); });
    // Pastes, cuts and deletes change the number without a character typed.
    connect(EditNP, &QLineEdit::textChanged, this, &TFormEBox::applyOkRule);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEBox::EditBox(TBoxRec &rec)
{
    EditNP->setText(rec.Nomer);
    EditPrim->setText(rec.Prim);
    for (QLineEdit *edit : {EditNP, EditPrim})
        edit->home(false); // a long text shows its start, not its end
    // textChanged stays silent when setText leaves the text as it was, for example empty on empty,
    // so the rule is run here in any case.
    applyOkRule();
    if (ShowModal(this) != mrOk)
        return false;
    rec.Nomer = EditNP->text();
    rec.Prim = EditPrim->text();
    return true;
}

void TFormEBox::applyOkRule()
{
    OkBitBtn->setEnabled(!EditNP->text().isEmpty());
}

void TFormEBox::EditNPKeyPress(QObject * /*Sender*/, QChar &Key)
{
    // Brings the button up to date first, since Enter confirms only while OK is enabled.
    applyOkRule();
    ConfirmOnEnter(this, OkBitBtn, Key);
}
