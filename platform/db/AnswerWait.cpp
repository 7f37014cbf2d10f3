/*
 * Lets a wait pass unseen until it has lasted long enough, then leaves each answer to the
 * installed display.
 */
#include "platform/db/AnswerWait.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace {
AnswerWait::Shown &installed()
{
    // Built on first use, so Install() may run even during static initialisation.
    static AnswerWait::Shown shown;
    return shown;
}
} // namespace

void AnswerWait::Install(Shown shown)
{
    installed() = std::move(shown);
}

AnswerWait::AnswerWait(QString what) : m_what(std::move(what))
{
    m_since.start();
}

AnswerWait::~AnswerWait() = default;

bool AnswerWait::goOn()
{
    if (!m_shown) {
        const QCoreApplication *application = QCoreApplication::instance();
        if (m_since.elapsed() < UnseenMs || !installed() || !application
            || QThread::currentThread() != application->thread())
            return true;
        // Kept for later calls, which then skip the time and thread tests.
        m_shown = installed()(m_what);
    }
    return m_shown();
}
