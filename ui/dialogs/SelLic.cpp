#include "ui/dialogs/SelLic.h"

#include "data/DataAccess.h"
#include "data/Service.h"
#include "platform/db/Reopen.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "ui/dialogs/EdLica.h"

#include <exception>

using namespace Qt::StringLiterals;

TFormSelLic *FormSelLic = nullptr;

TFormSelLic::TFormSelLic(QWidget *parent)
    : TFormSelList({.Caption = u"Список людей"_s,
                    .ClientSize = {632, 325},
                    .GridWidth = 521,
                    .OkLeft = 537,
                    .ToolLeft = 537,
                    .Source = &DA->DSLica,
                    .KeyField = u"IndLic"_s,
                    .Columns = {{u"Name"_s, u"ФИО"_s, 146},
                                {u"Tel"_s, u"Телефон"_s, 92},
                                {u"Adr"_s, u"Адрес"_s, 172},
                                {u"Prim"_s, u"Примечание"_s, 183}}},
                   parent)
{
}

qint64 TFormSelLic::Select()
{
    return showList() == mrOk ? currentKey() : 0;
}

void TFormSelLic::AddBitBtnClick()
{
    WithForm(FormEdLica, [this](TFormEdLica &editor) {
        const IdleSlotBack back(*this);
        editor.LicInd = 0;
        editor.setWindowTitle(u"Добавление"_s);
        if (editor.EditPerson())
            showPerson(editor.LicInd);
    });
}

void TFormSelLic::EditBitBtnClick()
{
    WithForm(FormEdLica, [this](TFormEdLica &editor) {
        const IdleSlotBack back(*this);
        editor.LicInd = currentKey();
        editor.setWindowTitle(u"Коррекция"_s);
        // The editor writes the current row and reads the list again itself,
        // which leaves the first row current.
        editor.EditPerson();
    });
}

// After a refused write the key is still 0 and the first row stays current.
void TFormSelLic::showPerson(qint64 key)
{
    Query &lica = DA->Lica;
    const WaitCursor wait(crSQLWait);
    try {
        Reopen(lica, [&] { lica.Locate(u"IndLic"_s, key); }); // one redraw, on the person
    } catch (const std::exception &) {
        // Ignored: whatever the editor wrote is written; the list shows what it could read.
    }
}

void TFormSelLic::deleteEntry(qint64 key)
{
    // Lendings keep naming the person: their name columns show empty from now on.
    DeleteWhere(u"Lica"_s, u"IndLic"_s, key);
    Reopen(DA->Lica);
}
