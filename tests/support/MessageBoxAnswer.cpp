#include "tests/support/MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxAnswer::MessageBoxAnswer(QMessageBox::StandardButton button) : m_button(button)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
    m_timer.start();
}

void MessageBoxAnswer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    m_timer.stop();
    answered = true;
    text = box->text();
    caption = box->windowTitle();
    icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        buttons.append(b->text());
    if (QAbstractButton *b = box->button(m_button))
        b->click();
    else
        box->reject();
}
