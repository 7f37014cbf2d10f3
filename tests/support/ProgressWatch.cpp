/*
 * Polls from the event loop for a modal progress dialog, copies what it shows into public fields
 * that outlive it, and cancels it once at the chosen step.
 */
#include "tests/support/ProgressWatch.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

ProgressWatch::ProgressWatch(const QString &cancelAt) : m_cancelAt(cancelAt)
{
    connect(&m_timer, &QTimer::timeout, this, &ProgressWatch::poll);
    // A zero interval fires on passes of the event loop, so poll() also runs while a modal dialog
    // processes events.
    m_timer.start(0);
}

void ProgressWatch::poll()
{
    auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    caption = dialog->windowTitle();
    modal = dialog->windowModality() == Qt::ApplicationModal;
    const QStringList lines = dialog->labelText().split(u'\n');
    if (!steps.contains(lines.first()))
        steps.append(lines.first());
    if (lines.size() > 1)
        counts.append(lines[1]);
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        cancelText = button->text();
    if (!cancelled && !m_cancelAt.isEmpty() && lines.first() == m_cancelAt) {
        cancelled = true;
        dialog->cancel();
    }
}
