#include "tests/support/MessageBoxAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "platform/report/Report.h"

namespace {

// The boxes that answers made and not yet gone still wait for.
qsizetype awaited = 0;

// Looks at every box as it shows, rather than on a timer of its own, which
// would wake the event loop and change when the program's idle work runs.
class UnexpectedBoxes : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
        // Tools that answer boxes too (the benchmarks) run no test to fail.
        if (!box || !box->isModal() || awaited > 0 || !QTest::currentAppName())
            return false;
        const QByteArray told = "a message box that no test expected: " + box->text().toUtf8();
        QTimer::singleShot(0, box, [box] { box->reject(); });
        QTest::qFail(told.constData(), __FILE__, __LINE__);
        return false;
    }
};

void watchForUnexpectedBoxes()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!qobject_cast<QApplication *>(application))
        return;
    auto *watch = new UnexpectedBoxes;
    watch->setParent(application);
    application->installEventFilter(watch);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForUnexpectedBoxes)

MessageBoxAnswer::MessageBoxAnswer(QList<QMessageBox::StandardButton> buttons) : m_answers(std::move(buttons))
{
    awaited += m_answers.size();
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswer::poll);
    m_timer.start();
}

MessageBoxAnswer::~MessageBoxAnswer()
{
    awaited -= m_answers.size();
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
    --awaited;
    if (m_answers.isEmpty())
        m_timer.stop();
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
