/*
 * Lays out a picker, a grid with search controls, and routes its signals to handlers that a
 * derived form overrides to run the queries. Showing the form calls FormShow, and closing it
 * through done calls FormClose, so a derived form can pair its setup with its cleanup there. The
 * derived handlers use enableSearch to switch the search controls and searchPattern to read them.
 */
#include "ui/dialogs/SelectForm.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Forms.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace {

// One role's colour as the edit's background in every state, enabled or not.
void paintEdit(QLineEdit *edit, QPalette::ColorRole role)
{
    // The colour is read from the application's palette, not from the edit's own, whose Base
    // earlier calls have already replaced. setColor without a group sets the active, inactive and
    // disabled colours together.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QApplication::palette(edit).color(QPalette::Active, role));
    edit->setPalette(palette);
}

} // namespace

TSelectForm::TSelectForm(const QString &caption, std::initializer_list<Column> columns, DataSource *source,
                         QPalette::ColorRole idleRole, QWidget *parent)
    : QDialog(parent, DialogFormFlags), m_idleRole(idleRole)
{
    setWindowTitle(caption);
    DBGrid = new ::DBGrid(this);
    Place(DBGrid, {8, 8, 501, 237});
    for (const Column &column : columns)
        DBGrid->AddColumn(QString::fromUtf16(column.field), QString::fromUtf16(column.title), column.width);
    // After the columns: adding one resets the grid, which would lose the current row.
    DBGrid->setDataSource(source);

    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, {333, 290, 85, 27});
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, {425, 290, 85, 27});
    FiltrBitBtn = MakeBitBtn(this, u"  Поиск   "_s, u"find"_s, {333, 254, 85, 27});
    EditStr = MakeEdit(this, {8, 272, 145, 21}, 20);
    paintEdit(EditStr, m_idleRole);

    // Siblings with auto-exclusion: the three form one group.
    RB1 = new QRadioButton(u"АБВГ*"_s, this);
    Place(RB1, {188, 276, 65, 17});
    RB2 = new QRadioButton(u"*АБВГ*"_s, this);
    Place(RB2, {188, 296, 85, 17});
    RB3 = new QRadioButton(u"Весь список"_s, this);
    Place(RB3, {188, 256, 113, 17});
    RB3->setChecked(true);
    Label1 = MakeLabel(this, u"Строка поиска:"_s, 8, 256);

    connect(OkBitBtn, &QPushButton::clicked, this, Reporting(this, &TSelectForm::OkBitBtnClick));
    connect(CancBitBtn, &QPushButton::clicked, this, Reporting(this, &TSelectForm::CancBitBtnClick));
    connect(FiltrBitBtn, &QPushButton::clicked, this, Reporting(this, &TSelectForm::FiltrBitBtnClick));
    connect(RB1, &QRadioButton::clicked, this, Reporting(this, &TSelectForm::RB1Click));
    // Both search modes share one handler; which of them applies is read only later, in
    // searchPattern.
    connect(RB2, &QRadioButton::clicked, this, Reporting(this, &TSelectForm::RB1Click));
    connect(RB3, &QRadioButton::clicked, this, Reporting(this, &TSelectForm::RB3Click));
    connect(DBGrid, &::DBGrid::dblClick, this, Reporting(this, &TSelectForm::DBGridDblClick));
    PlaceDialogForm(this, {518, 325});
}

void TSelectForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; running FormShow again then would reset the list under the user.
    if (!event->spontaneous())
        ReportErrors([this] { FormShow(); });
}

void TSelectForm::done(int result)
{
    ReportErrors([this] { FormClose(); }); // closed all the same
    QDialog::done(result);
}

void TSelectForm::DBGridDblClick()
{
    // The handler is called directly, not through the button's click, so the enabled state has to
    // be tested here.
    if (OkBitBtn->isEnabled())
        OkBitBtnClick();
}

void TSelectForm::CancBitBtnClick()
{
    reject();
}

void TSelectForm::enableSearch(bool on)
{
    EditStr->setEnabled(on);
    FiltrBitBtn->setEnabled(on);
    paintEdit(EditStr, on ? QPalette::Base : m_idleRole);
}

QString TSelectForm::searchPattern() const
{
    const QString text = EditStr->text();
    // RB1 anchors the text to the start of the value: "аб" gives "аб%". With either other button
    // checked it may stand anywhere: "%аб%".
    return RB1->isChecked() ? QString(text + u'%') : QString(u'%' + text + u'%');
}
