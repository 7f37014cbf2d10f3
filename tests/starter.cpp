// The program's run in a process of its own, for the tests: the program's
// command line read as the program reads it, then RunProgram on the file it
// names, what the program reports printed on standard output instead of shown
// in a box, and the window closed as soon as it is up; then the most memory
// the process took. The exit status is the run's.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "data/DataAccess.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "ui/main/FMain.h"

#include <QFile>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    const CommandLine line = ParseCommandLine(ArgumentsOf(argc, argv));
    if (line.endsAtOnce())
        return EndAtOnce(line);
    // Qt paints large areas on threads of a pool as large as the machine has
    // cores, each with a stack of the process's default size, and waits for
    // ever for a thread it could not start: under a limit of the address
    // space the threads take small stacks, so that the limit bites the
    // program's own data.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 1 << 20);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
    GuiApplication app(argc, argv);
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
    QObject::connect(&closer, &QTimer::timeout, [&closer] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || qobject_cast<QProgressDialog *>(window)
                || (qobject_cast<TFReg *>(window) && DA && DA->Film.Reading()))
                continue;
            window->close();
            if (qobject_cast<TFReg *>(window))
                closer.stop();
        }
    });
    closer.start();
    const int status = RunProgram(line.catalogue);
    // The most memory the run held, for tests that set a limit: "peak <kB>".
    QFile process(u"/proc/self/status"_s);
    if (process.open(QIODevice::ReadOnly))
        for (const QByteArray &line : process.readAll().split('\n'))
            if (line.startsWith("VmPeak:"))
                std::printf("peak %lld\n", line.mid(7).trimmed().split(' ').value(0).toLongLong());
    return status;
}
