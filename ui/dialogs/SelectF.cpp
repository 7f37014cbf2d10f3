#include "ui/dialogs/SelectF.h"

#include "data/DataAccess.h"
#include "data/FilmQueries.h"
#include "platform/db/Reopen.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

TSelectFForm *SelectFForm = nullptr;

namespace {

constexpr int ConditionLine = 2;
constexpr int OrderLine = 3;

const QString WholeList = u"WHERE toBox=0"_s;

// The columns the list sorts by.
const QStringList SortKeys = {u"IndFilm"_s, u"NameR"_s, u"NameE"_s, u"Prim"_s};

void closeList()
{
    if (DA->ListQuery.Active())
        DA->ListQuery.Close();
}

} // namespace

TSelectFForm::TSelectFForm(QWidget *parent)
    : TSelectForm(u"Выбор фильма"_s,
                  {{u"IndFilm", u"№ диска", 79},
                   {u"NameR", u"Название", 198},
                   {u"NameE", u"Name", 184},
                   {u"Prim", u"Примечание", 215}},
                  &DA->ListSource, QPalette::Button, parent)
{
    DBGrid->setSearchField(u"NameR"_s); // letters typed find a film by its title
    connect(DBGrid, &::DBGrid::titleClick, this, Reporting(this, &TSelectFForm::DBGridTitleClick));
}

TSelectFForm::~TSelectFForm()
{
    // Freed while still shown: the slot must not call into a dead form.
    if (m_ownsIdle)
        Application.OnIdle = nullptr;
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
    enableSearch(false);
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
    enableSearch(true);
    OkBitBtn->setEnabled(false);
}

void TSelectFForm::RB3Click()
{
    enableSearch(false);
    // Also from a pending search, whose list is closed: "Весь список" shows it.
    WaitCursor wait(crHourGlass);
    Query &list = DA->ListQuery;
    closeList();
    list.SQL[ConditionLine] = WholeList;
    list.Open();
}

void TSelectFForm::FiltrBitBtnClick()
{
    if (EditStr->text().isEmpty())
        return;
    WaitCursor wait(crHourGlass);
    Query &list = DA->ListQuery;
    closeList();
    // Every film, in a box or not; the text is bound, as typed, wildcards and all.
    list.SQL[ConditionLine] = u"WHERE NameR LIKE :Pattern"_s;
    list.Parameters.ParamByName(u"Pattern"_s).Value = searchPattern();
    list.Open();
}

void TSelectFForm::DBGridTitleClick(TColumn &Column)
{
    const QString order = FilmOrderText(Column.FieldName, SortKeys);
    WaitCursor wait(crSQLWait);
    Query &list = DA->ListQuery;
    if (!order.isEmpty())
        list.SQL[OrderLine] = order;
    // Opens also a list closed by a pending search, with its present condition.
    Reopen(list);
}

void TSelectFForm::OkBitBtnClick()
{
    Query &list = DA->ListQuery;
    if (!list.Active() || list.RecNo() <= 0)
        return; // nothing current: nothing to choose
    SelInd = list.FieldByName(u"IndFilm"_s).AsLargeInt();
    closeList();
    accept();
}

void TSelectFForm::CancBitBtnClick()
{
    closeList();
    reject();
}
