#include "ui/main/CatalogueWatch.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

int CatalogueWatch::EveryMs = 1000;

namespace {

// In the order they are read again: the lists others look their names up in,
// then the masters (their details follow them), then the lists of their own.
std::vector<Query *> shownLists()
{
    return {&DA->Box, &DA->Lica, &DA->Film, &DA->Boxis, &DA->Find, &DA->View, &DA->Lent};
}

} // namespace

CatalogueWatch::CatalogueWatch(TFReg &window) : QObject(&window), m_window(window)
{
    auto *refresh = new QShortcut(QKeySequence::Refresh, &window);
    connect(refresh, &QShortcut::activated, this, Reporting([this] { RefreshAll(); }));
    // From the lists' first reading on, every change of another program counts.
    // (A server starts telling of them at the first look.)
    connect(&window, &TFReg::firstShown, this, [] {
        if (DA && !DA->ADOCn.server())
            DA->ADOCn.ChangedElsewhere();
    });
    connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
    m_timer.start(EveryMs);
}

bool CatalogueWatch::idle() const
{
    if (!DA || !DA->ADOCn.Connected() || DA->ADOCn.Busy() || m_refreshing || !m_window.isVisible())
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    // A command of the window's is reading or writing: this look may come
    // from inside its progress.
    for (Query *list : shownLists())
        if (list->ControlsDisabled() || list->Reading())
            return false;
    return true;
}

void CatalogueWatch::look()
{
    if (m_timer.interval() != EveryMs)
        m_timer.setInterval(EveryMs);
    if (!DA || !DA->ADOCn.Connected())
        return;
    // A change seen while a dialog is open waits for it to close.
    m_pending.add(DA->ADOCn.ChangedElsewhere());
    if (!m_pending || !idle())
        return;
    const Changes changes = std::exchange(m_pending, {});
    try {
        Follow(changes);
    } catch (const std::exception &error) {
        // Not asked for: the next command tells of it, if it lasts.
        Report::Log(u"Списки не прочитаны заново после изменения другой программой"_s, Report::Reason(error));
    }
}

void CatalogueWatch::keepingScroll(const std::function<void()> &reading)
{
    if (!DA || std::exchange(m_refreshing, true))
        return;
    struct Scrolled {
        DBGrid *grid;
        int vertical, horizontal;
    };
    std::vector<Scrolled> scrolled;
    for (DBGrid *grid : m_window.findChildren<DBGrid *>())
        scrolled.push_back({grid, grid->verticalScrollBar()->value(), grid->horizontalScrollBar()->value()});
    const auto done = qScopeGuard([&] {
        for (const Scrolled &was : scrolled) {
            was.grid->verticalScrollBar()->setValue(was.vertical);
            was.grid->horizontalScrollBar()->setValue(was.horizontal);
            // A list's names looked up in another (a box's number, a person's name) may have changed.
            was.grid->viewport()->update();
        }
        m_refreshing = false;
    });
    WaitCursor wait(crSQLWait);
    reading();
}

void CatalogueWatch::RefreshAll()
{
    keepingScroll([] {
        for (Query *list : shownLists())
            if (list->Active())
                list->Refresh();
    });
}

namespace {

// The film lists, which follow a changed film by its row alone.
std::vector<Query *> filmLists()
{
    return {&DA->Film, &DA->Films, &DA->Find};
}

// The other lists that show a table's rows; their details follow them.
std::vector<Query *> listsOf(const QString &table)
{
    const QString name = table.toLower();
    if (name == u"box")
        return {&DA->Box, &DA->Boxis};
    if (name == u"lica")
        return {&DA->Lica};
    if (name == u"dvij")
        return {&DA->Dvij, &DA->View, &DA->Lent};
    if (name == u"listact" || name == u"actor")
        return {&DA->ListAct};
    if (name == u"listcat" || name == u"category")
        return {&DA->ListCat};
    if (name == u"director")
        return {&DA->Director};
    return {};
}

// The film rows read again in the list, its current film kept (where that
// has gone, the one after it); false when the list cannot read one row.
bool followFilms(Query &list, const std::vector<qint64> &films)
{
    const int at = list.RecNo();
    const qint64 current = at > 0 ? list.FieldByName(u"IndFilm"_s).AsLargeInt() : 0;
    for (const qint64 film : films)
        if (!list.RefreshRow(film))
            return false;
    if (current > 0 && !list.Locate(u"IndFilm"_s, current) && list.RecordCount() > 0)
        list.setRecNo(std::min(at, list.RecordCount()));
    return true;
}

} // namespace

void CatalogueWatch::Follow(const Changes &changes)
{
    if (!changes)
        return;
    if (changes.whole || changes.rows.size() > MostRowsOneByOne) {
        RefreshAll();
        return;
    }
    keepingScroll([&changes] {
        std::vector<qint64> films;
        std::vector<Query *> lists;
        for (const ChangedRow &row : changes.rows) {
            if (row.table.compare(u"film"_s, Qt::CaseInsensitive) == 0
                && !std::count(films.begin(), films.end(), row.key))
                films.push_back(row.key);
            for (Query *list : listsOf(row.table))
                if (!std::count(lists.begin(), lists.end(), list))
                    lists.push_back(list);
        }
        for (Query *list : lists)
            if (list->Active())
                list->Refresh();
        if (!films.empty())
            for (Query *list : filmLists())
                if (list->Active() && !followFilms(*list, films))
                    list->Refresh();
    });
}
