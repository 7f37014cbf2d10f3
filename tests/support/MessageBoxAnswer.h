// Answers the message boxes the program shows next, as the user would click
// their buttons, one answer for each box in turn, and keeps what they said.
// A modal box that no answer waits for fails the test that shows it and is
// closed, so that the test goes on rather than waiting for ever (in every GUI
// test that links the test support).
#pragma once

#include <QMessageBox>
#include <QTimer>

class MessageBoxAnswer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) : MessageBoxAnswer(QList{button}) {}
    explicit MessageBoxAnswer(QList<QMessageBox::StandardButton> buttons);
    ~MessageBoxAnswer() override;

    // The first box's.
    bool answered = false;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;                                               // their texts, as shown
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // the one Enter presses
    // Every box's text, in order.
    QStringList texts;

private:
    void poll();
    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

// What a refused write says: the first line, then why.
inline QString refusal(const QString &firstLine, const QString &reason)
{
    return firstLine + QStringLiteral("\n\n") + reason;
}
// Why, when another program changed or deleted the row after it was read.
inline const QString ChangedReason =
    QStringLiteral("Запись изменена другой программой после того, как была прочитана. Ваши изменения не сохранены; "
                   "список показывает запись такой, какая она теперь.");
inline const QString DeletedReason =
    QStringLiteral("Запись удалена другой программой после того, как была прочитана. Ваши изменения не сохранены.");
// Why, when a rule of the file (a trigger) refused the row.
inline const QString RuleReason = QStringLiteral("Изменение запрещено правилом, записанным в файле каталога.");

// What the log holds so far.
QString logged();
