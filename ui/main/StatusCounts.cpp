#include "ui/main/StatusCounts.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

StatusCounts::StatusCounts(TFReg &window, QWidget *parent) : QLabel(parent)
{
    setObjectName(u"StatusCounts"_s);
    setTextFormat(Qt::PlainText);
    // The discs out are read with the start's first lists (a server sends
    // them in the same round trip) and opened once the window is shown.
    connect(&window, &TFReg::firstShown, this, [this] {
        ReportErrors([] {
            if (DA && !DA->Lent.Active())
                DA->Lent.Open();
        });
        tell();
    });
    // A look at the count of writes costs nothing; the count of discs is read again only after one.
    connect(&m_look, &QTimer::timeout, this, [this] { followWrites(); });
    m_look.start(LookEveryMs);
}

void StatusCounts::Bind()
{
    m_madeNew = DA->ADOCn.MadeNew();
    m_writesSeen = DA->ADOCn.Writes();
    connect(&DA->Lent, &Query::dataSetChanged, this, &StatusCounts::countLate);
    for (Query *list : {&DA->Film, &DA->Boxis, &DA->Lent})
        connect(list, &Query::dataSetChanged, this, &StatusCounts::tell);
    connect(&DA->Film, &Query::rowsArrived, this, &StatusCounts::tell);
    tell();
}

void StatusCounts::countLate()
{
    m_today = OleDate::today();
    m_late = 0;
    const Field *due = DA && DA->DueDates() && DA->Lent.Active() ? DA->Lent.FindField(u"Srok"_s) : nullptr;
    for (int row = 0; due && row < DA->Lent.RowsHeld(); ++row)
        if (const QVariant day = DA->Lent.valueAt(row, *due); !day.isNull() && std::floor(day.toDouble()) < m_today)
            ++m_late;
}

void StatusCounts::followWrites()
{
    // At midnight the discs due yesterday become late (once they were counted for a day at all).
    if (m_today != 0 && DA && DA->DueDates() && OleDate::today() != m_today) {
        countLate();
        tell();
        emit dayTurned();
    }
    if (!DA || !DA->Lent.Active() || DA->ADOCn.Writes() == m_writesSeen || DA->ADOCn.Busy()
        || QApplication::activePopupWidget())
        return;
    m_writesSeen = DA->ADOCn.Writes();
    try {
        DA->Lent.Refresh();
    } catch (const std::exception &error) {
        // A count is no command: the next command tells of the failure, if it lasts.
        Report::Log(u"Число дисков на руках не прочитано"_s, Report::Reason(error));
    }
}

void StatusCounts::tell()
{
    if (!DA)
        return;
    const QLocale locale;
    const auto count = [&locale](const Query &list) {
        return list.Active() ? locale.toString(list.RowsHeld()) + (list.Reading() ? u"…"_s : QString()) : u"—"_s;
    };
    QString text = u"Фильмов: "_s + count(DA->Film) + u"    Коробок: "_s + count(DA->Boxis) + u"    На руках: "_s
                   + count(DA->Lent);
    if (DA->DueDates())
        text += u"    Просрочено: "_s + (DA->Lent.Active() ? locale.toString(m_late) : u"—"_s);
    m_madeNew = m_madeNew && !(DA->Film.Active() && DA->Film.RowsHeld() > 0);
    if (m_madeNew)
        text = u"Создан новый пустой каталог «"_s + DA->ADOCn.Title() + u"».    "_s + text;
    setText(text);
}
