// The catalogue at a glance, at the foot of the main window: how many films,
// boxes and discs on loan it holds, and how many of those are late where the
// catalogue keeps due dates, kept up as the lists change, as the program
// writes, as other programs' changes are followed and as the day turns. A catalogue
// made new and empty at the start is said so, until it holds a film.
#pragma once

#include <QLabel>
#include <QTimer>

class TFReg;

class StatusCounts : public QLabel {
    Q_OBJECT
public:
    explicit StatusCounts(TFReg &window, QWidget *parent);

    // Binds to the data module's lists, once DA exists.
    void Bind();

signals:
    // The date changed: lendings due yesterday are late now.
    void dayTurned();

private:
    void tell();
    // The discs out that are late today, counted once at every read of them.
    void countLate();
    // After a write of this program, the discs out are counted again.
    void followWrites();
    static constexpr int LookEveryMs = 300;

    qint64 m_writesSeen = 0;
    int m_late = 0;
    double m_today = 0; // the day m_late was counted for
    bool m_madeNew = false;
    QTimer m_look;
};
