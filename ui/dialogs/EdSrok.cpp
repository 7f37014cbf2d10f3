/*
 * Edits an optional due day in a small modal form: EditDueDate loads the date field and the check
 * box, shows the form and writes to its argument only after OK. Each call sets both inputs afresh,
 * so nothing chosen earlier carries over. The signal wired from the box to the field greys the
 * date out while the box is ticked.
 */
#include "ui/dialogs/EdSrok.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>

#include <cmath>

using namespace Qt::StringLiterals;

TFormEdSrok *FormEdSrok = nullptr;

TFormEdSrok::TFormEdSrok(QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    setWindowTitle(u"Срок возврата"_s);
    setWindowIcon(Glyph(u"due"_s));
    createControls();
    wireHandlers();

    PlaceDialogForm(this, {293, 69});
}

void TFormEdSrok::createControls()
{
    // Made in tab order.
    QLabel *label = MakeLabel(this, u"Вернуть до:"_s, 8, 8);
    EditSrok = new QDateEdit(this);
    Place(EditSrok, QRect(76, 4, 101, 21));
    EditSrok->setCalendarPopup(true);
    EditSrok->setDisplayFormat(u"dd.MM.yyyy"_s);
    EditSrok->calendarWidget()->setLocale(QLocale(QLocale::Russian));
    EditSrok->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
    label->setBuddy(EditSrok);
    NoSrok = new QCheckBox(u"Без срока"_s, this);
    Place(NoSrok, QRect(192, 6, 93, 17));
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(8, 34, 85, 27));
    OkBitBtn->setDefault(true);
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(104, 34, 85, 27));
}

void TFormEdSrok::wireHandlers()
{
    connect(NoSrok, &QCheckBox::toggled, EditSrok, &QWidget::setDisabled);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEdSrok::EditDueDate(std::optional<TDateTime> &due)
{
    // Counted in calendar days: opened on 20 January, the form offers 3 February.
    const QDate offered = OleDate::toDateTime(OleDate::today()).date().addDays(OfferedDays);
    EditSrok->setDate(due ? OleDate::toDateTime(std::floor(*due)).date() : offered);
    // A tick left from an earlier call would make this one's OK clear the day.
    NoSrok->setChecked(false);
    EditSrok->setEnabled(true);
    EditSrok->setFocus();
    if (ShowModal(this) != mrOk)
        return false;
    // The greyed field still holds a date, so the box decides first.
    if (NoSrok->isChecked())
        due.reset();
    else
        due = OleDate::fromDateTime(EditSrok->date().startOfDay());
    return true;
}
