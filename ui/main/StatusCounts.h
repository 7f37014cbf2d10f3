// The catalogue at a glance, at the foot of the main window: how many films,
// boxes and discs on loan it holds, kept up as the lists change, as the
// program writes and as other programs' changes are followed. A catalogue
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

private:
    void tell();
    // After a write of this program, the discs out are counted again.
    void followWrites();
    static constexpr int LookEveryMs = 300;

    qint64 m_writesSeen = 0;
    bool m_madeNew = false;
    QTimer m_look;
};
