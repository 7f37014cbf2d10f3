#include "ui/dialogs/SelList.h"

#include "data/DataAccess.h"
#include "data/Service.h"
#include "platform/db/Reopen.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/FormLifetime.h"
#include "platform/widgets/Forms.h"
#include "ui/dialogs/EdProk.h"

#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr int ButtonWidth = 85;
constexpr int ButtonHeight = 27;

} // namespace

void RereadAfterRefusal(Query &list, const QString &keyField, qint64 key) noexcept
{
    try {
        Reopen(list, [&] {
            if (key > 0)
                list.Locate(keyField, key);
        });
    } catch (const std::exception &) {
    }
}

TFormSelList::TFormSelList(const TListShape &shape, QWidget *parent) : QDialog(parent), m_keyField(shape.KeyField)
{
    setWindowTitle(shape.Caption);
    setWindowFlags(DialogFormFlags);
    createControls(shape);
    wireHandlers();
    PlaceDialogForm(this, shape.ClientSize);
}

TFormSelList::~TFormSelList()
{
    // Freed while still shown: the slot must not call into a dead form.
    if (m_ownsIdle)
        Application.OnIdle = nullptr;
}

void TFormSelList::createControls(const TListShape &shape)
{
    const auto button = [this](const QString &caption, const QString &glyph, int left, int top) {
        return MakeBitBtn(this, caption, glyph, {left, top, ButtonWidth, ButtonHeight});
    };
    // Made in tab order.
    OkBitBtn = button(u"ОК         "_s, u"ok"_s, shape.OkLeft, 254);
    CancBitBtn = button(u"Отмена"_s, u"cancel"_s, shape.OkLeft, 290);

    DBGrid = new ::DBGrid(this);
    Place(DBGrid, {8, 8, shape.GridWidth, 309});
    for (const TListColumn &column : shape.Columns)
        DBGrid->AddColumn(column.FieldName, column.Title, column.Width);
    // After the columns: adding one resets the grid, which would lose the current row.
    DBGrid->setDataSource(shape.Source);

    AddBitBtn = button(u"Добавить"_s, u"plus"_s, shape.ToolLeft, 8);
    EditBitBtn = button(u"Изменить"_s, u"sheetpencil"_s, shape.ToolLeft, 44);
    DelBitBtn = button(u"Удалить"_s, u"minus"_s, shape.ToolLeft, 80);
}

void TFormSelList::wireHandlers()
{
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid, &::DBGrid::dblClick, this, Reporting(this, &TFormSelList::DBGridDblClick));
    connect(AddBitBtn, &QPushButton::clicked, this, Reporting(this, &TFormSelList::AddBitBtnClick));
    connect(EditBitBtn, &QPushButton::clicked, this, Reporting(this, &TFormSelList::EditBitBtnClick));
    connect(DelBitBtn, &QPushButton::clicked, this, Reporting(this, &TFormSelList::DelBitBtnClick));
}

Query &TFormSelList::dataSet() const
{
    return *DBGrid->dataSet();
}

qint64 TFormSelList::currentKey() const
{
    Query &list = dataSet();
    return list.RecNo() > 0 ? list.FieldByName(m_keyField).AsLargeInt() : 0;
}

int TFormSelList::showList()
{
    {
        const WaitCursor wait(crHourGlass);
        // An open list is neither read again nor moved: the row current when
        // the list was last closed is current again.
        if (!dataSet().Active())
            dataSet().Open();
        takeIdleSlot();
    }
    // The buttons are right from the first picture, before the first idle moment.
    bool done = true;
    MyIdleHandler(this, done);
    DBGrid->setFocus();
    return ShowModal(this);
}

void TFormSelList::takeIdleSlot()
{
    Application.OnIdle = [this](QObject *sender, bool &done) { MyIdleHandler(sender, done); };
    m_ownsIdle = true;
}

void TFormSelList::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFormSelList::FormClose()
{
    Application.OnIdle = nullptr;
    m_ownsIdle = false;
}

void TFormSelList::MyIdleHandler(QObject * /*Sender*/, bool & /*Done*/)
{
    const bool rows = !dataSet().IsEmpty();
    AddBitBtn->setEnabled(true);
    OkBitBtn->setEnabled(rows);
    EditBitBtn->setEnabled(rows);
    DelBitBtn->setEnabled(rows);
}

void TFormSelList::DBGridDblClick()
{
    if (OkBitBtn->isEnabled())
        OkBitBtn->click();
}

void TFormSelList::DelBitBtnClick()
{
    const IdleSlotBack back(*this);
    if (Application.MessageBox(u"Вы действительно хотите удалить запись?"_s, u"Удаление текущей записи"_s,
                               MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO)
        != IDYES)
        return;
    const qint64 key = currentKey();
    // No guard of its own: a refused statement reaches the general error
    // report, and what follows it is not done.
    const WaitCursor wait(crSQLWait);
    deleteEntry(key);
}

TFormSelNameList::TFormSelNameList(const TNameList &list, QWidget *parent)
    : TFormSelList({.Caption = list.Caption,
                    .ClientSize = {433, 325},
                    .GridWidth = 325,
                    .OkLeft = 340,
                    .ToolLeft = 341,
                    .Source = &(DA->*list.Source),
                    .KeyField = list.KeyField,
                    .Columns = {{u"Name"_s, list.ColumnTitle, 291}}},
                   parent),
      m_list(list)
{
}

qint64 TFormSelNameList::Select()
{
    if (showList() != mrOk)
        return 0;
    SelName = dataSet().FieldByName(u"Name"_s).AsString();
    return currentKey();
}

void TFormSelNameList::AddBitBtnClick()
{
    editName(m_list.AddCaption, QString(), true);
}

void TFormSelNameList::EditBitBtnClick()
{
    editName(m_list.EditCaption, dataSet().FieldByName(u"Name"_s).AsString(), false);
}

void TFormSelNameList::editName(const QString &caption, QString name, bool append)
{
    WithForm(FormEdProk, [&](TFormEdProk &editor) {
        const IdleSlotBack back(*this);
        editor.setWindowTitle(caption);
        if (!editor.EditEntryName(name))
            return;
        if (const std::exception_ptr failure = writeName(name, append))
            ShowWriteError(m_list.Table, failure);
    });
}

// Appends or renames through the list's own dataset and reads it again, so
// the first row is current; the database's refusal when it refused the row.
std::exception_ptr TFormSelNameList::writeName(const QString &name, bool append)
{
    Query &list = dataSet();
    const WaitCursor wait(crSQLWait);
    return WithControlsDisabled(list, [&]() -> std::exception_ptr {
        try {
            append ? list.Append() : list.Edit();
            list.FieldByName(u"Name"_s).setAsString(name);
            list.Post();
            Reopen(list);
            return nullptr;
        } catch (const std::exception &) {
            const std::exception_ptr failure = std::current_exception();
            const qint64 key = append ? 0 : currentKey();
            list.Cancel();
            RereadAfterRefusal(list, m_list.KeyField, key);
            return failure;
        }
    });
}

void TFormSelNameList::deleteEntry(qint64 key)
{
    // With its links, so that no link is ever left pointing at a missing entry.
    DeleteEntryAndLinks(m_list.Table, m_list.KeyField, m_list.LinkTable, m_list.LinkField, key);
    Reopen(dataSet());
    Reopen(DA->*m_list.Links);
}
