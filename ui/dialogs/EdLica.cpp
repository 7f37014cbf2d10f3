#include "ui/dialogs/EdLica.h"

#include "data/DataAccess.h"
#include "data/Service.h"
#include "platform/db/Reopen.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "ui/dialogs/SelList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

using namespace Qt::StringLiterals;

TFormEdLica *FormEdLica = nullptr;

namespace {

// Every text column of Lica holds 50 characters; the edits take no more.
constexpr int LicaTextSize = 50;

} // namespace

TFormEdLica::TFormEdLica(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    // The caption is the caller's: "Добавление" or "Коррекция".
    setWindowIcon(Glyph(u"sheetpencil"_s));
    createControls();
    wireHandlers();

    PlaceDialogForm(this, {293, 218});
}

void TFormEdLica::createControls()
{
    Label1 = MakeLabel(this, u"ФИО:"_s, 8, 4);
    Label2 = MakeLabel(this, u"Телефон:"_s, 8, 48);
    Label3 = MakeLabel(this, u"Адрес:"_s, 8, 92);
    Label4 = MakeLabel(this, u"Примечание:"_s, 8, 136);

    // Made in tab order.
    EditName = MakeEdit(this, QRect(8, 20, 277, 21), LicaTextSize);
    EditTel = MakeEdit(this, QRect(8, 64, 277, 21), LicaTextSize);
    EditAdr = MakeEdit(this, QRect(8, 108, 277, 21), LicaTextSize);
    EditPrim = MakeEdit(this, QRect(8, 152, 277, 21), LicaTextSize);
    // Neither button is a default one: Enter belongs to EditNameKeyPress alone.
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(56, 182, 85, 27));
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(152, 182, 85, 27));
}

void TFormEdLica::wireHandlers()
{
    RouteKeyPresses({EditName, EditTel, EditAdr, EditPrim},
                    [this](QObject *sender, QChar &key) { EditNameKeyPress(sender, key); });
    // The idle handler alone would leave OK behind an Enter that comes in the
    // same burst of keys as the name.
    connect(EditName, &QLineEdit::textChanged, this, &TFormEdLica::applyOkRule);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEdLica::EditPerson()
{
    if (LicInd > 0)
        fillFromCurrentRow();
    for (QLineEdit *edit : {EditName, EditTel, EditAdr, EditPrim})
        edit->home(false); // a long text shows its start, not its end
    applyOkRule();

    const IdleSlot idle([this](QObject *s, bool &d) { MyIdleHandler(s, d); });
    if (ShowModal(this) != mrOk)
        return false;
    writePerson();
    // Confirmed: the caller goes on as after a write, even a refused one.
    return true;
}

// The caller has made the person the current row; no lookup by key here.
void TFormEdLica::fillFromCurrentRow()
{
    try {
        Query &lica = DA->Lica;
        EditName->setText(lica.FieldByName(u"Name"_s).AsString());
        EditTel->setText(lica.FieldByName(u"Tel"_s).AsString());
        EditAdr->setText(lica.FieldByName(u"Adr"_s).AsString());
        EditPrim->setText(lica.FieldByName(u"Prim"_s).AsString());
    } catch (const std::exception &) {
        // The editor opens with what could be read.
    }
}

void TFormEdLica::writePerson()
{
    Query &lica = DA->Lica;
    const WaitCursor wait(crSQLWait);
    const std::exception_ptr failure = WithControlsDisabled(lica, [&]() -> std::exception_ptr {
        try {
            LicInd > 0 ? lica.Edit() : lica.Append();
            lica.FieldByName(u"Name"_s).setAsString(EditName->text());
            lica.FieldByName(u"Tel"_s).setAsString(EditTel->text());
            lica.FieldByName(u"Adr"_s).setAsString(EditAdr->text());
            lica.FieldByName(u"Prim"_s).setAsString(EditPrim->text());
            lica.Post();
            LicInd = lica.FieldByName(u"IndLic"_s).AsLargeInt();
            // Read again so that the lists see the row as the table holds it.
            Reopen(lica);
            return nullptr;
        } catch (const std::exception &) {
            const std::exception_ptr failure = std::current_exception();
            lica.Cancel();
            RereadAfterRefusal(lica, u"IndLic"_s, LicInd);
            return failure;
        }
    });
    // The controls are back before the box, so the list behind it redraws.
    if (failure)
        ShowWriteError(u"Lica"_s, failure);
}

void TFormEdLica::applyOkRule()
{
    OkBitBtn->setEnabled(!EditName->text().isEmpty());
}

void TFormEdLica::MyIdleHandler(QObject * /*Sender*/, bool & /*Done*/)
{
    applyOkRule();
}

void TFormEdLica::EditNameKeyPress(QObject * /*Sender*/, QChar &Key)
{
    ConfirmOnEnter(this, OkBitBtn, Key);
}
