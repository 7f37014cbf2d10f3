#include "ui/dialogs/EdProk.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TFormEdProk *FormEdProk = nullptr;

namespace {

// The Name columns of Actor and Category hold 50 characters.
constexpr int NameSize = 50;

} // namespace

TFormEdProk::TFormEdProk(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    // The caption is the caller's: it says whose name is being edited.
    setWindowIcon(Glyph(u"edit"_s));
    createControls();
    wireHandlers();

    PlaceDialogForm(this, {293, 69});
}

void TFormEdProk::createControls()
{
    // Made in tab order.
    EditNP = MakeEdit(this, QRect(8, 4, 277, 21), NameSize);
    // Neither button is a default one: Enter belongs to EditNPKeyPress alone.
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(8, 34, 85, 27));
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(104, 34, 85, 27));
    // There is no help for so small a form: the button stays disabled.
    HelpBitBtn = MakeBitBtn(this, u"Помощь"_s, u"help"_s, QRect(200, 34, 85, 27));
    HelpBitBtn->setEnabled(false);
}

void TFormEdProk::wireHandlers()
{
    RouteKeyPresses({EditNP}, [this](QObject *sender, QChar &key) { EditNPKeyPress(sender, key); });
    // The idle handler alone would leave OK behind an Enter that comes in the
    // same burst of keys as the name.
    connect(EditNP, &QLineEdit::textChanged, this, &TFormEdProk::applyOkRule);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEdProk::EditEntryName(QString &Name)
{
    EditNP->setText(Name);
    EditNP->home(false); // a long text shows its start, not its end
    applyOkRule();

    const IdleSlot idle([this](QObject *s, bool &d) { MyIdleHandler(s, d); });
    if (ShowModal(this) != mrOk)
        return false;
    Name = EditNP->text();
    return true;
}

void TFormEdProk::applyOkRule()
{
    OkBitBtn->setEnabled(!EditNP->text().isEmpty());
}

void TFormEdProk::MyIdleHandler(QObject * /*Sender*/, bool & /*Done*/)
{
    applyOkRule();
}

void TFormEdProk::EditNPKeyPress(QObject * /*Sender*/, QChar &Key)
{
    ConfirmOnEnter(this, OkBitBtn, Key);
}
