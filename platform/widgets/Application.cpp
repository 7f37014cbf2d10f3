#include "platform/widgets/Application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

using namespace Qt::StringLiterals;

TApplication Application;

void TApplication::Initialize()
{
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int TApplication::MessageBox(const QString &text, const QString &caption, int flags)
{
    lastMessage = Message{text, caption, flags};
    ++messageCount;

    const QMessageBox::Icon icon = (flags & MB_ICONERROR)      ? QMessageBox::Critical
                                   : (flags & MB_ICONQUESTION) ? QMessageBox::Question
                                                               : QMessageBox::NoIcon;
    const bool yesNo = (flags & MB_YESNO) == MB_YESNO;
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox box(icon, caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal); // task-modal: nothing else of the program takes input meanwhile
    const int pressed = box.exec();
    if (!yesNo)
        return IDOK;
    return pressed == QMessageBox::Yes ? IDYES : IDNO;
}
