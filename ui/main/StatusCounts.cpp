#include "ui/main/StatusCounts.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QLocale>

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
    for (Query *list : {&DA->Film, &DA->Boxis, &DA->Lent})
        connect(list, &Query::dataSetChanged, this, &StatusCounts::tell);
    connect(&DA->Film, &Query::rowsArrived, this, &StatusCounts::tell);
    tell();
}

void StatusCounts::followWrites()
{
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
    m_madeNew = m_madeNew && !(DA->Film.Active() && DA->Film.RowsHeld() > 0);
    if (m_madeNew)
        text = u"Создан новый пустой каталог «"_s + DA->ADOCn.Title() + u"».    "_s + text;
    setText(text);
}
