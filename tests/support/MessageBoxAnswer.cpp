/*
 * Answers message boxes from a timer, which still fires in a modal box's own event loop while the
 * code that showed it waits. Each box found takes the next answer, and the timer stops with the
 * last: given Yes and No, a third box stays unanswered.
 */
#include "tests/support/MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>

#include "platform/report/Report.h"

MessageBoxAnswer::MessageBoxAnswer(QList<QMessageBox::StandardButton> buttons) : m_answers(std::move(buttons))
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
    m_timer.start();
}

void MessageBoxAnswer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || m_answers.isEmpty())
        return;
    if (!answered) {
        answered = true;
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            buttons.append(b->text());
        defaultButton = box->standardButton(box->defaultButton());
    }
    texts.append(box->text());
    const QMessageBox::StandardButton answer = m_answers.takeFirst();
    if (m_answers.isEmpty())
        m_timer.stop();
    // A box without the wanted button is rejected, not left open to block its caller.
    if (QAbstractButton *b = box->button(answer))
        b->click();
    else
        box->reject();
}

// Empty also when the log cannot be opened.
QString logged()
{
    QFile log(Report::LogFile());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
