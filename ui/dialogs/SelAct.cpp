/*
 * Describes the actor list as data for the shared name-list form, which does all the work.
 */
#include "ui/dialogs/SelAct.h"

#include "data/DataAccess.h"

using namespace Qt::StringLiterals;

TFormSelAct *FormSelAct = nullptr;

namespace {

// The form keeps a reference to this table, so it needs static lifetime.
const TNameList ActorList = {
    .Caption = u"Список актеров"_s,
    .Source = &TDA::DSActor,
    .ColumnTitle = u"Актер"_s,
    .KeyField = u"IndAct"_s,
    .Table = u"Actor"_s,
    .LinkTable = u"ListAct"_s,
    .LinkField = u"toAct"_s,
    .Links = &TDA::ListAct,
    .AddCaption = u"Добавление актера"_s,
    .EditCaption = u"Коррекция актера"_s,
};

} // namespace

TFormSelAct::TFormSelAct(QWidget *parent) : TFormSelNameList(ActorList, parent)
{
}
