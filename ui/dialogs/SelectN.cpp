#include "ui/dialogs/SelectN.h"

#include "data/DataAccess.h"
#include "platform/db/Reopen.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

TSelectNForm *SelectNForm = nullptr;

namespace {

qint64 currentBox(Query &boxes)
{
    return boxes.Active() && boxes.RecNo() > 0 ? boxes.FieldByName(u"IndBox"_s).AsLargeInt() : 0;
}

void locateBox(Query &boxes, qint64 key)
{
    if (key != 0)
        boxes.Locate(u"IndBox"_s, key);
}

} // namespace

// The light grey inactive-border colour marks the edit while the search is off.
TSelectNForm::TSelectNForm(QWidget *parent)
    : TSelectForm(u"Выбор коробки"_s, {{u"Nomer", u"№ коробки", 98}, {u"Prim", u"Примечание", 370}}, &DA->BoxSource,
                  QPalette::Midlight, parent)
{
}

void TSelectNForm::FormShow()
{
    WaitCursor wait(crHourGlass);
    // The main window's box list is read where it is not yet: the box the
    // user leaves here becomes current there.
    if (!DA->Boxis.Active())
        DA->Boxis.Open();
    const qint64 key = currentBox(DA->Boxis);
    m_searched = false;
    Reopen(DA->BoxQuery, [key] { locateBox(DA->BoxQuery, key); });
    DBGrid->setFocus();
    enableSearch(false);
}

void TSelectNForm::FormClose()
{
    const qint64 key = leftCurrent();
    putBackWholeLines();
    // The main window's list is left on that box; it is read again where it
    // may not hold it, since a search, or this list when shown, read the boxes
    // after it did.
    Query &boxes = DA->Boxis;
    if (m_searched || (key != 0 && !boxes.Locate(u"IndBox"_s, key))) {
        WaitCursor wait(crHourGlass);
        Reopen(boxes, [&] { locateBox(boxes, key); });
    }
}

void TSelectNForm::OkBitBtnClick()
{
    // A search that found nothing chose nothing: the film must not leave its box for it.
    if (m_filtered && DA->BoxQuery.IsEmpty())
        return;
    SelInd = currentBox(DA->BoxQuery);
    accept();
}

void TSelectNForm::RB3Click()
{
    enableSearch(false);
    if (!m_filtered)
        return;
    const qint64 key = leftCurrent();
    putBackWholeLines();
    WaitCursor wait(crHourGlass);
    Reopen(DA->BoxQuery, [key] { locateBox(DA->BoxQuery, key); });
}

void TSelectNForm::RB1Click()
{
    // The list stays as it is until the user searches.
    enableSearch(true);
}

void TSelectNForm::FiltrBitBtnClick()
{
    if (EditStr->text().isEmpty())
        return;
    WaitCursor wait(crHourGlass);
    Query &boxes = DA->BoxQuery;
    if (!m_filtered) {
        m_wholeLines.clear();
        for (int i = 0; i < boxes.SQL.Count(); ++i)
            m_wholeLines.append(boxes.SQL[i]);
        m_keyBeforeSearch = currentBox(boxes);
    }
    WithControlsDisabled(boxes, [&] {
        if (boxes.Active())
            boxes.Close();
        boxes.SQL.Clear();
        boxes.SQL.Add(u"SELECT *"_s);
        boxes.SQL.Add(u"FROM Box"_s);
        boxes.SQL.Add(u"WHERE Nomer LIKE :Pattern"_s);
        boxes.SQL.Add(u"ORDER BY Nomer"_s);
        boxes.Parameters.ParamByName(u"Pattern"_s).Value = searchPattern();
        m_filtered = true; // from here on a failed open still leaves lines to put back
        m_searched = true;
        boxes.Open();
    });
}

qint64 TSelectNForm::leftCurrent()
{
    const qint64 current = currentBox(DA->BoxQuery);
    return current != 0 || !m_filtered ? current : m_keyBeforeSearch;
}

// The list's own lines back, for the whole list; it is read by whoever shows it next.
void TSelectNForm::putBackWholeLines()
{
    if (!m_filtered)
        return;
    Query &boxes = DA->BoxQuery;
    boxes.SQL.Clear();
    for (const QString &line : std::as_const(m_wholeLines))
        boxes.SQL.Add(line);
    m_filtered = false;
}
