#include "ui/dialogs/SelectN.h"

#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

TSelectNForm *SelectNForm = nullptr;

namespace {

qint64 currentBox()
{
    Query &boxes = DA->Boxis;
    return boxes.Active() && boxes.RecNo() > 0 ? boxes.FieldByName(u"IndBox"_s).AsLargeInt() : 0;
}

} // namespace

// The light grey inactive-border colour marks the edit while the search is off.
TSelectNForm::TSelectNForm(QWidget *parent)
    : TSelectForm(u"Выбор коробки"_s, {{u"Nomer", u"№ коробки", 98}, {u"Prim", u"Примечание", 370}}, &DA->DSBoxis,
                  QPalette::Midlight, parent)
{
}

void TSelectNForm::FormShow()
{
    WaitCursor wait(crHourGlass);
    // An open list keeps its order and current row: the main window's box
    // grid shows the same one.
    if (!DA->Boxis.Active())
        DA->Boxis.Open();
    DBGrid->setFocus();
    enableSearch(false);
}

void TSelectNForm::FormClose()
{
    // The main window's box list must never stay narrowed by our search.
    restoreWholeList();
}

void TSelectNForm::OkBitBtnClick()
{
    // A search that found nothing chose nothing: the film must not leave its box for it.
    if (m_filtered && DA->Boxis.IsEmpty())
        return;
    SelInd = currentBox();
    accept();
}


void TSelectNForm::RB3Click()
{
    enableSearch(false);
    restoreWholeList();
}

void TSelectNForm::RB1Click()
{
    // The list stays as it is until the user searches: it is shared, and
    // emptying it would empty the main window's box tab too.
    enableSearch(true);
}

void TSelectNForm::FiltrBitBtnClick()
{
    if (EditStr->text().isEmpty())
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
    boxes.Parameters.ParamByName(u"Pattern"_s).Value = searchPattern();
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
    const qint64 current = currentBox();
    const qint64 key = current != 0 ? current : m_keyBeforeSearch;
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
