/*
 * Supplies the category list's texts, tables and keys to the shared name-list form.
 */
#include "ui/dialogs/SelCat.h"

#include "data/DataAccess.h"

using namespace Qt::StringLiterals;

TFormSelCat *FormSelCat = nullptr;

namespace {

// Source and Links are member pointers, applied to DA only when a form uses them.
const TNameList CategoryList = {
    .Caption = u"Список категорий"_s,
    .Source = &TDA::DSCategory,
    .ColumnTitle = u"Категория"_s,
    .KeyField = u"IndCat"_s,
    .Table = u"Category"_s,
    .LinkTable = u"ListCat"_s,
    .LinkField = u"toCat"_s,
    .Links = &TDA::ListCat,
    .AddCaption = u"Добавление категории"_s,
    .EditCaption = u"Коррекция категории"_s,
};

} // namespace

TFormSelCat::TFormSelCat(QWidget *parent) : TFormSelNameList(CategoryList, parent)
{
}
