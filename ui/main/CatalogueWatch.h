// Keeps the main window's lists as the catalogue now is. While the program
// is idle it looks every so often whether another program has committed a
// change; then, and on F5 at once, every list the window shows is read
// again, each on its current row (where that has gone, the next one),
// scrolled as it was. An open dialog is left alone: the lists follow once it
// has closed.
#pragma once

#include <QObject>
#include <QTimer>

class TFReg;

class CatalogueWatch : public QObject {
    Q_OBJECT
public:
    explicit CatalogueWatch(TFReg &window);

    // How often it looks; tests lower it.
    static int EveryMs;

    // Reads every list the window shows again.
    void RefreshAll();

private:
    void look();
    // Nothing else is going on that a read would disturb.
    bool idle() const;

    TFReg &m_window;
    QTimer m_timer;
    bool m_refreshing = false;
    bool m_pending = false; // a change seen, the lists not read again yet
};
