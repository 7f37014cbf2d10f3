// Answers the message boxes the program shows next, as the user would click
// their buttons, one answer for each box in turn, and keeps what they said.
#pragma once

#include <QMessageBox>
#include <QTimer>

class MessageBoxAnswer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) : MessageBoxAnswer(QList{button}) {}
    explicit MessageBoxAnswer(QList<QMessageBox::StandardButton> buttons);

    // The first box's.
    bool answered = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // their texts, as shown
    // Every box's text, in order.
    QStringList texts;

private:
    void poll();
    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};
