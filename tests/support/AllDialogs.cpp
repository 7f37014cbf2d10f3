/*
 * Pairs a short name with a factory for each dialog listed, so that a caller can go through them
 * without knowing their classes. Making the list constructs no form: one comes into being when its
 * factory is called with a parent.
 */
#include "tests/support/AllDialogs.h"

#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/EdLica.h"
#include "ui/dialogs/EdProk.h"
#include "ui/dialogs/EdSrok.h"
#include "ui/dialogs/FAbout.h"
#include "ui/dialogs/ImportCsv.h"
#include "ui/dialogs/SelAct.h"
#include "ui/dialogs/SelCat.h"
#include "ui/dialogs/SelLic.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"
#include "ui/dialogs/VBox.h"
#include "ui/dialogs/VFilm.h"

namespace {

// Form must be constructible from a parent alone; a dialog that needs data as well gets a maker of
// its own, as importCsv() is.
template <typename Form>
MadeDialog dialog(const char *name)
{
    return {name, [](QWidget *parent) -> QDialog * { return new Form(parent); }};
}

// The CSV import's dialog over a small file's rows, as it is read.
MadeDialog importCsv()
{
    return {"ImportCsv", [](QWidget *parent) -> QDialog * {
                CsvImport::Sheet sheet;
                sheet.file = QStringLiteral("films.csv");
                sheet.separator = u';';
                sheet.titles = {QStringLiteral("Название"), QStringLiteral("Коробка"), QStringLiteral("Актёры")};
                // Cells follow the order of the titles: «Брат» falls under «Название», «A1» under
                // «Коробка».
                sheet.rows = {{2, {QStringLiteral("Брат"), QStringLiteral("A1"), QStringLiteral("Сергей Бодров")}}};
                return new TFormImportCsv(sheet, parent);
            }};
}

} // namespace

const std::vector<MadeDialog> &AllDialogs()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const std::vector<MadeDialog> dialogs = {
        dialog<TFormEBox>("EdBox"),
        dialog<TFormEFilm>("EdFilm"),
        dialog<TFormEdLica>("EdLica"),
        dialog<TFormEdProk>("EdProk"),
        dialog<TFormEdSrok>("EdSrok"),
        dialog<TAboutBox>("FAbout"),
        dialog<TFormSelAct>("SelAct"),
        dialog<TFormSelCat>("SelCat"),
        dialog<TFormSelLic>("SelLic"),
        dialog<TSelectFForm>("SelectF"),
        dialog<TSelectNForm>("SelectN"),
        dialog<TFormVBox>("VBox"),
        dialog<TFormVFilm>("VFilm"),
        importCsv(),
    };
    return dialogs;
}
