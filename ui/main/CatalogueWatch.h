// Keeps the main window's lists as the catalogue now is. While the program
// is idle it looks every so often whether another program has committed a
// change; then the lists that show what changed are read again (a film list,
// where the rows are told, only those rows), and on F5 every list at once;
// each stays on its current row (where that has gone, the next one),
// scrolled as it was. An open dialog is left alone: the lists follow once it
// has closed.
#pragma once

#include "platform/db/Changes.h"

#include <QObject>
#include <QTimer>

#include <functional>

class TFReg;

class CatalogueWatch : public QObject {
    Q_OBJECT
public:
    explicit CatalogueWatch(TFReg &window);

    // How often it looks; tests lower it.
    static int EveryMs;

    // Reads every list the window shows again.
    void RefreshAll();
    // Reads again what the changes touched.
    void Follow(const Changes &changes);

    // More changed rows than this are read with their lists whole.
    static constexpr size_t MostRowsOneByOne = 100;

private:
    void look();
    // Runs the reading, the grids scrolled as they were afterwards.
    void keepingScroll(const std::function<void()> &reading);
    // Nothing else is going on that a read would disturb.
    bool idle() const;

    TFReg &m_window;
    QTimer m_timer;
    bool m_refreshing = false;
    Changes m_pending; // seen, the lists not read again yet
};
