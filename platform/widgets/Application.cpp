#include "platform/widgets/Application.h"

#include "platform/db/AnswerWait.h"
#include "platform/report/Report.h"
#include "platform/widgets/Progress.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

using namespace Qt::StringLiterals;

TApplication Application;
TScreen Screen;

void TApplication::Initialize()
{
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    // Dates and times follow the user's regional settings; where there are
    // none (the C locale), the program's own Russian ones.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // Every form is laid out by pixel for "MS Sans Serif", 8 points; Arial's
    // metrics come closest to it.
    QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"Liberation Sans"_s, u"Arial"_s, u"DejaVu Sans"_s});
    QApplication::setFont(QFont(u"MS Sans Serif"_s, 8));

    // A server slow to answer shows as the program's other long steps do, and may be stopped.
    AnswerWait::Install([](const QString &what) {
        auto progress = std::make_shared<WorkProgress>(Application.Title);
        return std::function<bool()>([progress, what] {
            try {
                progress->busy(what, 0);
                return true;
            } catch (const WorkCancelled &) {
                return false;
            }
        });
    });

    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        // A copy: the handler may empty or replace the slot while it runs.
        if (TIdleEvent handler = Application.OnIdle) {
            bool done = true;
            ReportErrors([&] { handler(qApp, done); });
        }
    });
}

namespace {

QWidget *ownerOfBoxes()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

} // namespace

int TApplication::MessageBox(const QString &text, const QString &caption, int flags)
{
    lastMessage = Message{text, caption, flags};
    ++messageCount;

    const QMessageBox::Icon icon = (flags & MB_ICONERROR)      ? QMessageBox::Critical
                                   : (flags & MB_ICONQUESTION) ? QMessageBox::Question
                                                               : QMessageBox::NoIcon;
    const bool yesNo = (flags & MB_YESNO) == MB_YESNO;
    QMessageBox box(icon, caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, ownerOfBoxes());
    if (yesNo && (flags & MB_DEFBUTTON2))
        box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal); // task-modal: nothing else of the program takes input meanwhile
    // The wait cursor of the work that failed must not hang over the question.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int pressed = box.exec();
    QApplication::restoreOverrideCursor();
    if (!yesNo)
        return IDOK;
    return pressed == QMessageBox::Yes ? IDYES : IDNO;
}

void TApplication::Notify(const QString &text, const QString &caption)
{
    lastMessage = Message{text, caption, MB_OK};
    ++messageCount;
    auto *box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, ownerOfBoxes());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

TApplication::TApplication()
{
    Report::SetPresenter(
        [this](const QString &text, const std::exception &) { MessageBox(text, Title, MB_OK | MB_ICONERROR); });
}

void TApplication::ShowException(const std::exception &error)
{
    Report::Failure(QString(), error);
}

GuiApplication::GuiApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool GuiApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        Application.ShowException(error);
    }
    return false;
}

int ShowModal(QDialog *form)
{
    return form->exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TScreen::setCursor(TCursor cursor)
{
    if (cursor == m_cursor)
        return;
    const TCursor was = m_cursor;
    m_cursor = cursor;
    const QCursor shape(cursor == crSQLWait ? Qt::BusyCursor : Qt::WaitCursor);
    if (cursor == crDefault)
        QApplication::restoreOverrideCursor();
    else if (was == crDefault)
        QApplication::setOverrideCursor(shape);
    else
        QApplication::changeOverrideCursor(shape);
}
