#include "ui/dialogs/SelectF.h"

#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

using namespace Qt::StringLiterals;

TSelectFForm *SelectFForm = nullptr;

namespace {

constexpr int ConditionLine = 2;
constexpr int OrderLine = 3;

const QString WholeList = u"WHERE toBox=0"_s;

// One role's colour as the edit's background in every state, enabled or not.
void paintEdit(QLineEdit *edit, QPalette::ColorRole role)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QApplication::palette(edit).color(QPalette::Active, role));
    edit->setPalette(palette);
}

QString orderText(const QString &field)
{
    static const QHash<QString, QString> orders = {
        {u"IndFilm"_s, u"ORDER BY IndFilm"_s},
        {u"NameR"_s, u"ORDER BY NameR, NameE"_s},
        {u"NameE"_s, u"ORDER BY NameE, NameR"_s},
        {u"Prim"_s, u"ORDER BY Prim, NameR, NameE"_s},
    };
    return orders.value(field);
}

void closeList()
{
    if (DA->ListQuery.Active())
        DA->ListQuery.Close();
}

} // namespace

TSelectFForm::TSelectFForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"Выбор фильма"_s);
    setWindowFlags(DialogFormFlags);
    createControls();
    wireHandlers();
    PlaceDialogForm(this, {518, 325});
}

TSelectFForm::~TSelectFForm()
{
    // Freed while still shown: the slot must not call into a dead form.
    if (m_ownsIdle)
        Application.OnIdle = nullptr;
}

void TSelectFForm::createControls()
{
    DBGrid = new ::DBGrid(this);
    DBGrid->setGeometry(8, 8, 501, 237);
    DBGrid->AddColumn(u"IndFilm"_s, u"№ диска"_s, 79);
    DBGrid->AddColumn(u"NameR"_s, u"Название"_s, 198);
    DBGrid->AddColumn(u"NameE"_s, u"Name"_s, 184);
    DBGrid->AddColumn(u"Prim"_s, u"Примечание"_s, 215);
    // After the columns: adding one resets the grid, which would lose the current row.
    DBGrid->setDataSource(&DA->ListSource);

    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, {333, 290, 85, 27});
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, {425, 290, 85, 27});
    FiltrBitBtn = MakeBitBtn(this, u"  Поиск   "_s, u"find"_s, {333, 254, 85, 27});
    EditStr = MakeEdit(this, {8, 272, 145, 21}, 20);
    paintEdit(EditStr, QPalette::Button);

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

void TSelectFForm::wireHandlers()
{
    connect(OkBitBtn, &QPushButton::clicked, this, &TSelectFForm::OkBitBtnClick);
    connect(CancBitBtn, &QPushButton::clicked, this, &TSelectFForm::CancBitBtnClick);
    connect(FiltrBitBtn, &QPushButton::clicked, this, &TSelectFForm::FiltrBitBtnClick);
    connect(RB1, &QRadioButton::clicked, this, &TSelectFForm::RB1Click);
    connect(RB2, &QRadioButton::clicked, this, &TSelectFForm::RB1Click);
    connect(RB3, &QRadioButton::clicked, this, &TSelectFForm::RB3Click);
    connect(DBGrid, &::DBGrid::dblClick, this, &TSelectFForm::DBGridDblClick);
    connect(DBGrid, &::DBGrid::titleClick, this, &TSelectFForm::DBGridTitleClick);
}

void TSelectFForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSelectFForm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TSelectFForm::FormShow()
{
    WaitCursor wait(crHourGlass);
    Query &list = DA->ListQuery;
    closeList();
    list.SQL.Clear();
    list.SQL.Add(u"SELECT *"_s);
    list.SQL.Add(u"FROM Film"_s);
    list.SQL.Add(WholeList);
    list.SQL.Add(u"ORDER BY NameR, NameE"_s);
    list.Open();
    DBGrid->setFocus();
    EditStr->setEnabled(false);
    FiltrBitBtn->setEnabled(false);
    Application.OnIdle = [this](QObject *sender, bool &done) { MyIdleHandler(sender, done); };
    m_ownsIdle = true;
}

void TSelectFForm::FormClose()
{
    Application.OnIdle = nullptr;
    m_ownsIdle = false;
}

void TSelectFForm::MyIdleHandler(QObject *, bool &)
{
    // A closed list (search pending) leaves OK as RB1Click set it.
    if (DA->ListQuery.Active())
        OkBitBtn->setEnabled(DA->ListQuery.RecNo() > 0);
}

void TSelectFForm::RB1Click()
{
    {
        WaitCursor wait(crHourGlass);
        closeList(); // the grid stays empty until the user searches
    }
    EditStr->setEnabled(true);
    FiltrBitBtn->setEnabled(true);
    OkBitBtn->setEnabled(false);
    paintEdit(EditStr, QPalette::Base);
}

void TSelectFForm::RB3Click()
{
    EditStr->setEnabled(false);
    FiltrBitBtn->setEnabled(false);
    paintEdit(EditStr, QPalette::Button);
    // Also from a pending search, whose list is closed: "Весь список" shows it.
    WaitCursor wait(crHourGlass);
    Query &list = DA->ListQuery;
    closeList();
    list.SQL[ConditionLine] = WholeList;
    list.Open();
}

void TSelectFForm::FiltrBitBtnClick()
{
    const QString text = EditStr->text();
    if (text.isEmpty())
        return;
    WaitCursor wait(crHourGlass);
    Query &list = DA->ListQuery;
    closeList();
    // Every film, in a box or not; the text is bound, as typed, wildcards and all.
    list.SQL[ConditionLine] = u"WHERE NameR LIKE :Pattern"_s;
    list.Parameters.ParamByName(u"Pattern"_s).Value = RB1->isChecked() ? QString(text + u'%') : QString(u'%' + text + u'%');
    list.Open();
}

void TSelectFForm::DBGridTitleClick(TColumn &Column)
{
    const QString order = orderText(Column.FieldName);
    WaitCursor wait(crSQLWait);
    Query &list = DA->ListQuery;
    DisabledControls disabled(list);
    closeList();
    if (!order.isEmpty())
        list.SQL[OrderLine] = order;
    // Opens also a list closed by a pending search, with its present condition.
    list.Open();
}

void TSelectFForm::OkBitBtnClick()
{
    Query &list = DA->ListQuery;
    if (!list.Active() || list.RecNo() <= 0)
        return; // nothing current: nothing to choose
    SelInd = list.FieldByName(u"IndFilm"_s).AsInteger();
    closeList();
    accept();
}

void TSelectFForm::DBGridDblClick()
{
    if (OkBitBtn->isEnabled())
        OkBitBtnClick();
}

void TSelectFForm::CancBitBtnClick()
{
    closeList();
    reject();
}
