#include "platform/widgets/Progress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

int WorkProgress::ShowAfterMs = 500;

namespace {
// Often enough for the window to repaint and Cancel to answer at once.
constexpr int PumpEveryMs = 40;
} // namespace

namespace {

// Keys for a window, handed to its focused control once it is the active
// window again (the window manager's doing, after the dialog over it went);
// a window that does not come back soon does not get them.
class KeysForWindow : public QObject {
public:
    KeysForWindow(QWidget &window, std::vector<std::unique_ptr<QKeyEvent>> keys)
        : m_window(&window), m_keys(std::move(keys))
    {
        if (window.isActiveWindow()) {
            hand();
            return;
        }
        window.installEventFilter(this);
        QTimer::singleShot(KeptForMs, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowActivate)
            QMetaObject::invokeMethod(
                this, [this] { hand(); }, Qt::QueuedConnection);
        return false;
    }

private:
    static constexpr int KeptForMs = 3000;

    void hand()
    {
        if (m_window && m_window->isActiveWindow()) {
            QWidget *target = m_window->focusWidget() ? m_window->focusWidget() : m_window.data();
            for (std::unique_ptr<QKeyEvent> &key : m_keys)
                QCoreApplication::postEvent(target, key.release());
        }
        m_keys.clear();
        deleteLater();
    }

    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<QKeyEvent>> m_keys;
};

} // namespace

// While the dialog shows, the keys that come to it are kept, but those that
// cancel or press its button; once the step ends they go to the window the
// user works in: the active one then, else the one active when the step
// began, else the one shown that is not a dialog.
class WorkProgress::KeptKeys : public QObject {
public:
    explicit KeptKeys(QProgressDialog &dialog) : m_dialog(dialog), m_windowBefore(QApplication::activeWindow())
    {
        qApp->installEventFilter(this);
    }
    ~KeptKeys() override
    {
        qApp->removeEventFilter(this);
        if (m_kept.empty())
            return;
        if (QWidget *window = userWindow())
            new KeysForWindow(*window, std::move(m_kept));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != &m_dialog || answers(*static_cast<QKeyEvent *>(event)))
            return false;
        // Once, where it first arrives; it then goes no further.
        QWidget *first = QApplication::focusWidget() ? QApplication::focusWidget() : &m_dialog;
        if (type != QEvent::ShortcutOverride && watched == first)
            m_kept.emplace_back(static_cast<QKeyEvent *>(event)->clone());
        return true;
    }

private:
    static bool answers(const QKeyEvent &key)
    {
        switch (key.key()) {
        case Qt::Key_Escape:
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return key.modifiers() == Qt::NoModifier || key.modifiers() == Qt::KeypadModifier;
        default:
            return false;
        }
    }

    QWidget *userWindow() const
    {
        const auto usable = [this](QWidget *window) { return window && window != &m_dialog && window->isVisible(); };
        if (usable(QApplication::activeWindow()))
            return QApplication::activeWindow();
        if (usable(m_windowBefore))
            return m_windowBefore;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (usable(window) && !qobject_cast<QDialog *>(window) && window->windowType() != Qt::Popup)
                return window;
        return nullptr;
    }

    QProgressDialog &m_dialog;
    QPointer<QWidget> m_windowBefore;
    std::vector<std::unique_ptr<QKeyEvent>> m_kept;
};

WorkProgress::WorkProgress(const QString &caption)
{
    QWidget *owner =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    m_dialog = std::make_unique<QProgressDialog>(owner);
    m_dialog->setWindowTitle(caption);
    m_dialog->setCancelButtonText(u"Отмена"_s);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    // Shown by pump() alone: Qt's own timing starts afresh with every step at zero.
    m_dialog->setMinimumDuration(std::numeric_limits<int>::max());
    m_dialog->setMinimumWidth(360);
    m_keys = std::make_unique<KeptKeys>(*m_dialog);
    m_started.start();
    m_sincePump.start();
    // A dialog that closed just before the step leaves the screen now, not
    // after it: the keys typed meanwhile go to the window under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

WorkProgress::~WorkProgress()
{
    m_dialog->hide(); // the kept keys go to the window the dialog stood over
    m_keys.reset();
}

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

std::function<bool(int)> WorkProgress::reading(const QString &what)
{
    return [this, what](int rowsRead) {
        try {
            busy(what, rowsRead);
            return true;
        } catch (const WorkCancelled &) {
            return false;
        }
    };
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
