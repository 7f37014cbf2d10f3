#include "ui/dialogs/SelectN.h"

#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace Qt::StringLiterals;

TSelectNForm *SelectNForm = nullptr;

namespace {

// One role's colour as the edit's background in every state, enabled or not.
void paintEdit(QLineEdit *edit, QPalette::ColorRole role)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QApplication::palette(edit).color(QPalette::Active, role));
    edit->setPalette(palette);
}

// The light grey the edit has while the search is off.
constexpr QPalette::ColorRole InactiveBorder = QPalette::Midlight;

int currentBox()
{
    Query &boxes = DA->Boxis;
    return boxes.Active() && boxes.RecNo() > 0 ? boxes.FieldByName(u"IndBox"_s).AsInteger() : 0;
}

} // namespace

TSelectNForm::TSelectNForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"Выбор коробки"_s);
    setWindowFlags(DialogFormFlags);
    createControls();
    wireHandlers();
    PlaceDialogForm(this, {518, 325});
}

void TSelectNForm::createControls()
{
    DBGrid = new ::DBGrid(this);
    DBGrid->setGeometry(8, 8, 501, 237);
    DBGrid->AddColumn(u"Nomer"_s, u"№ коробки"_s, 98);
    DBGrid->AddColumn(u"Prim"_s, u"Примечание"_s, 370);
    // After the columns: adding one resets the grid, which would lose the current row.
    DBGrid->setDataSource(&DA->DSBoxis);

    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, {333, 290, 85, 27});
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, {425, 290, 85, 27});
    FiltrBitBtn = MakeBitBtn(this, u"  Поиск   "_s, u"find"_s, {333, 254, 85, 27});
    EditStr = MakeEdit(this, {8, 272, 145, 21}, 20);
    paintEdit(EditStr, InactiveBorder);

    // Siblings with auto-exclusion: the three form one group.
    RB1 = new QRadioButton(u"АБВГ*"_s, this);
    RB1->setGeometry(188, 276, 65, 17);
    RB2 = new QRadioButton(u"*АБВГ*"_s, this);
    RB2->setGeometry(188, 296, 85, 17);
    RB3 = new QRadioButton(u"Весь список"_s, this);
    RB3->setGeometry(188, 256, 113, 17);
    RB3->setChecked(true);

    Label1 = MakeLabel(this, u"Строка поиска:"_s, 8, 256);
}

void TSelectNForm::wireHandlers()
{
    connect(OkBitBtn, &QPushButton::clicked, this, &TSelectNForm::OkBitBtnClick);
    connect(CancBitBtn, &QPushButton::clicked, this, &TSelectNForm::CancBitBtnClick);
    connect(FiltrBitBtn, &QPushButton::clicked, this, &TSelectNForm::FiltrBitBtnClick);
    connect(RB1, &QRadioButton::clicked, this, &TSelectNForm::RB1Click);
    connect(RB2, &QRadioButton::clicked, this, &TSelectNForm::RB1Click);
    connect(RB3, &QRadioButton::clicked, this, &TSelectNForm::RB3Click);
    connect(DBGrid, &::DBGrid::dblClick, this, &TSelectNForm::DBGridDblClick);
}

void TSelectNForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSelectNForm::done(int result)
{
    try {
        FormClose();
    } catch (...) {
        QDialog::done(result);
        throw;
    }
    QDialog::done(result);
}

void TSelectNForm::FormShow()
{
    WaitCursor wait(crHourGlass);
    // An open list keeps its order and current row: the main window's box
    // grid shows the same one.
    if (!DA->Boxis.Active())
        DA->Boxis.Open();
    DBGrid->setFocus();
    EditStr->setEnabled(false);
    FiltrBitBtn->setEnabled(false);
}

void TSelectNForm::FormClose()
{
    // The main window's box list must never stay narrowed by our search.
    restoreWholeList();
}

void TSelectNForm::OkBitBtnClick()
{
    SelInd = currentBox();
    accept();
}

void TSelectNForm::DBGridDblClick()
{
    if (OkBitBtn->isEnabled())
        OkBitBtnClick();
}

void TSelectNForm::CancBitBtnClick()
{
    reject();
}

void TSelectNForm::RB3Click()
{
    EditStr->setEnabled(false);
    FiltrBitBtn->setEnabled(false);
    paintEdit(EditStr, InactiveBorder);
    restoreWholeList();
}

void TSelectNForm::RB1Click()
{
    // The list stays as it is until the user searches: it is shared, and
    // emptying it would empty the main window's box tab too.
    EditStr->setEnabled(true);
    FiltrBitBtn->setEnabled(true);
    paintEdit(EditStr, QPalette::Base);
}

void TSelectNForm::FiltrBitBtnClick()
{
    const QString text = EditStr->text();
    if (text.isEmpty())
        return;
    WaitCursor wait(crHourGlass);
    Query &boxes = DA->Boxis;
    if (!m_filtered) {
        m_wholeLines.clear();
        for (int i = 0; i < boxes.SQL.Count(); ++i)
            m_wholeLines.append(boxes.SQL[i]);
        m_keyBeforeSearch = currentBox();
    }
    DisabledControls disabled(boxes);
    if (boxes.Active())
        boxes.Close();
    boxes.SQL.Clear();
    boxes.SQL.Add(u"SELECT *"_s);
    boxes.SQL.Add(u"FROM Box"_s);
    boxes.SQL.Add(u"WHERE Nomer LIKE :Pattern"_s);
    boxes.SQL.Add(u"ORDER BY Nomer"_s);
    boxes.Parameters.ParamByName(u"Pattern"_s).Value = RB1->isChecked() ? QString(text + u'%') : QString(u'%' + text + u'%');
    m_filtered = true; // from here on a failed open still leaves lines to put back
    boxes.Open();
}

// Puts the box list's own lines back and reads it whole, on the box that was
// current in the narrowed list (or, when that was empty, before the search).
void TSelectNForm::restoreWholeList()
{
    if (!m_filtered)
        return;
    Query &boxes = DA->Boxis;
    const int current = currentBox();
    const int key = current != 0 ? current : m_keyBeforeSearch;
    WaitCursor wait(crHourGlass);
    DisabledControls disabled(boxes);
    if (boxes.Active())
        boxes.Close();
    boxes.SQL.Clear();
    for (const QString &line : std::as_const(m_wholeLines))
        boxes.SQL.Add(line);
    m_filtered = false;
    boxes.Open();
    if (key != 0)
        boxes.Locate(u"IndBox"_s, key);
}
