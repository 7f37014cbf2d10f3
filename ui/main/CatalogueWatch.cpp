#include "ui/main/CatalogueWatch.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QScrollBar>
#include <QShortcut>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

int CatalogueWatch::EveryMs = 1000;

namespace {

// In the order they are read again: the lists others look their names up in,
// then the masters (their details follow them), then the lists of their own.
std::vector<Query *> shownLists()
{
    return {&DA->Box, &DA->Lica, &DA->Film, &DA->Boxis, &DA->Find, &DA->View};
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
    m_pending = DA->ADOCn.ChangedElsewhere() || m_pending;
    if (!m_pending || !idle())
        return;
    m_pending = false;
    try {
        RefreshAll();
    } catch (const std::exception &error) {
        // Not asked for: the next command tells of it, if it lasts.
        Report::Log(u"Списки не прочитаны заново после изменения другой программой"_s, Report::Reason(error));
    }
}

void CatalogueWatch::RefreshAll()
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
    const auto done = [&] {
        for (const Scrolled &was : scrolled) {
            was.grid->verticalScrollBar()->setValue(was.vertical);
            was.grid->horizontalScrollBar()->setValue(was.horizontal);
        }
        m_refreshing = false;
    };
    try {
        WaitCursor wait(crSQLWait);
        for (Query *list : shownLists())
            if (list->Active())
                list->Refresh();
    } catch (...) {
        done();
        throw;
    }
    done();
}
