// The program's run in a process of its own, for the tests: the program's
// command line read as the program reads it, then RunProgram on the file it
// names (or the settings' server), what the program reports printed on standard output instead of shown
// in a box, and the window closed as soon as it is up; then the most memory
// the process took. The exit status is the run's. A question is closed as
// Escape does, or answered «Да» where STARTER_ANSWER=yes.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "ui/main/FMain.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class NoPainting : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine line = ParseCommandLine(ArgumentsOf(argc, argv));
    if (line.endsAtOnce())
        return EndAtOnce(line);
    GuiApplication app(argc, argv);
    // Nothing is painted: under a limit of the address space Qt's painting
    // hands its work to threads of a pool and waits for ever for one it
    // could not make, and the run's subject is the program's own data.
    NoPainting noPainting;
    app.installEventFilter(&noPainting);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    Report::SetPresenter([](const QString &text, const std::exception &) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    // Whatever the run shows is closed as soon as it is up, the main window
    // last, once its film list is read whole; the progress of a step of the
    // start is left to run.
    QTimer closer;
    closer.setInterval(10);
    const bool yes = qgetenv("STARTER_ANSWER") == "yes";
    QObject::connect(&closer, &QTimer::timeout, [&closer, yes] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || qobject_cast<QProgressDialog *>(window)
                || (qobject_cast<TFReg *>(window) && DA && DA->Film.Reading()))
                continue;
            auto *box = qobject_cast<QMessageBox *>(window);
            if (QAbstractButton *button = box && yes ? box->button(QMessageBox::Yes) : nullptr) {
                button->click();
                continue;
            }
            window->close();
            if (qobject_cast<TFReg *>(window))
                closer.stop();
        }
    });
    closer.start();
    SettingsOnlyFromAFile();
    const int status = RunProgram(line.named ? line.catalogue : SavedCatalogue(line.catalogue));
    // The most memory the run held, for tests that set a limit: "peak <kB>".
    QFile process(u"/proc/self/status"_s);
    if (process.open(QIODevice::ReadOnly))
        for (const QByteArray &line : process.readAll().split('\n'))
            if (line.startsWith("VmPeak:"))
                std::printf("peak %lld\n", line.mid(7).trimmed().split(' ').value(0).toLongLong());
    return status;
}
