// Watches a step's progress dialog while it is up: what it said, and a click
// on its Cancel once it says the step named.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(const QString &cancelAt);
    QStringList steps;  // each label's first line, once
    QStringList counts; // the lines of rows done, as shown
    QString caption;
    QString cancelText;
    bool modal = false;
    bool cancelled = false;

private:
    void poll();
    QString m_cancelAt;
    QTimer m_timer;
};
