#include "ui/dialogs/VBox.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TFormVBox *FormVBox = nullptr;

TFormVBox::TFormVBox(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    setWindowTitle(u"Просмотр названия коробки"_s);
    createControls();
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);

    PlaceDialogForm(this, {350, 101});
}

void TFormVBox::createControls()
{
    Label1 = MakeLabel(this, u"№ коробки:"_s, 16, 8);
    Label2 = MakeLabel(this, u"Примечание:"_s, 8, 36);

    // Made in tab order: the way out first.
    OkBitBtn = MakeBitBtn(this, u" Выход     "_s, u"exit"_s, QRect(128, 66, 85, 27));
    // The viewer opens with the focus on its only button; Enter leaves, as Space does.
    OkBitBtn->setDefault(true);
    EditNP = MakeEdit(this, QRect(80, 4, 261, 21), decltype(TBoxRec::Nomer)::capacity);
    EditPrim = MakeEdit(this, QRect(80, 32, 261, 21), decltype(TBoxRec::Prim)::capacity);
    MakeShowOnly(EditNP);
    MakeShowOnly(EditPrim);
}

void TFormVBox::ViewBox(const TBoxRec &rec)
{
    EditNP->setText(rec.Nomer);
    EditPrim->setText(rec.Prim);
    for (QLineEdit *edit : {EditNP, EditPrim})
        edit->home(false); // a long text shows its start, not its end
    ShowModal(this);
}
