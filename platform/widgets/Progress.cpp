/*
 * Keeps the window responsive during long work and lets the user stop it. Called between pieces of
 * work, rows() and busy() update the dialog when due, handle pending events and turn a pressed
 * Cancel into WorkCancelled. whole() instead gives the work to a second thread while the calling
 * one handles events.
 */
#include "platform/widgets/Progress.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

int WorkProgress::ShowAfterMs = 500;

namespace {
// Often enough for the window to repaint and Cancel to answer at once.
constexpr int PumpEveryMs = 40;
} // namespace

WorkProgress::WorkProgress(const QString &caption)
{
    QWidget *owner =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    m_dialog = std::make_unique<QProgressDialog>(owner);
    m_dialog->setWindowTitle(caption);
    m_dialog->setCancelButtonText(u"Отмена"_s);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Otherwise reaching the maximum would reset and hide the dialog, which a later step may still
    // use.
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    // Shown by pump() alone: Qt's own timing starts afresh with every step at zero.
    m_dialog->setMinimumDuration(std::numeric_limits<int>::max());
    m_dialog->setMinimumWidth(360);
    // Never restarted: the delay before showing counts from construction, across all steps.
    m_started.start();
    m_sincePump.start();
}

WorkProgress::~WorkProgress() = default;

void WorkProgress::rows(const QString &what, qint64 done, qint64 total)
{
    // The last row is reported even when not due, so the count ends at the total.
    if (!due() && done < total)
        return;
    const QLocale locale;
    report(what + u'\n' + u"Строк: %1 из %2"_s.arg(locale.toString(done), locale.toString(total)), done, total);
}

void WorkProgress::busy(const QString &what, qint64 done)
{
    if (!due())
        return;
    report(done > 0 ? what + u'\n' + u"Прочитано строк: %1"_s.arg(QLocale().toString(done)) : what, 0, 0);
}

void WorkProgress::whole(const QString &what, const std::function<void()> &work)
{
    show(what, 0, 0);
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });
    while (!finished) {
        // Nothing here throws on a cancel: destroying a std::thread not yet joined would end the
        // program.
        pump();
        QThread::msleep(10);
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    throwIfCancelled();
}

bool WorkProgress::due() const
{
    // A ShowAfterMs below PumpEveryMs shortens this interval too, or the dialog would show late.
    return m_sincePump.elapsed() >= std::min(ShowAfterMs, PumpEveryMs);
}

void WorkProgress::report(const QString &label, qint64 done, qint64 total)
{
    show(label, done, total);
    pump();
    throwIfCancelled();
}

void WorkProgress::show(const QString &label, qint64 done, qint64 total)
{
    m_dialog->setLabelText(label);
    // QProgressDialog counts in int; a busy indicator has no maximum.
    constexpr qint64 Scale = 1 << 30;
    const int maximum = int(std::min(total, Scale));
    m_dialog->setMaximum(maximum);
    // With 2^31 rows the maximum is 2^30, so 2^30 rows done give 2^29, half the bar.
    m_dialog->setValue(total > 0 ? int(done * maximum / total) : 0);
}

void WorkProgress::pump()
{
    // Cancel hides the dialog; without the wasCanceled() check it would reopen while whole() still
    // waits for its worker.
    if (!m_dialog->isVisible() && !m_dialog->wasCanceled() && m_started.elapsed() >= ShowAfterMs)
        m_dialog->show();
    // Until the dialog shows, nothing modal holds the user's clicks and keys back from the window.
    QCoreApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_sincePump.restart();
}

void WorkProgress::throwIfCancelled() const
{
    if (m_dialog->wasCanceled())
        throw WorkCancelled();
}
