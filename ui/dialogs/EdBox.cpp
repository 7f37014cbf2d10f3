#include "ui/dialogs/EdBox.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

TFormEBox *FormEBox = nullptr;

TFormEBox::TFormEBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(u"Редактирование"_s);
    createControls();
    wireHandlers();

    setFixedSize(250, 101);
    move(screen()->availableGeometry().center() - rect().center());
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
    EditNP->installEventFilter(this);
    EditPrim->installEventFilter(this);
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
    applyOkRule();
    if (Key == QChar(13)) {
        if (OkBitBtn->isEnabled())
            accept();
        Key = QChar(); // Enter is never the control's own
    }
}

bool TFormEBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *press = static_cast<QKeyEvent *>(event);
    QChar key;
    if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
        key = QChar(13);
    else if (!press->text().isEmpty())
        key = press->text().front();
    else
        return QDialog::eventFilter(watched, event); // no character: arrows, Delete and the like
    EditNPKeyPress(watched, key);
    return key.isNull();
}
