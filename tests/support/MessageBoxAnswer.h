// Answers the next message box the program shows, as the user would click
// its button, and keeps what the box said.
#pragma once

#include <QMessageBox>
#include <QTimer>

class MessageBoxAnswer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button);

    bool answered = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // their texts, as shown

private:
    void poll();
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};
