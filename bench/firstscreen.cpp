// filmcat_firstscreen FILE: starts the program over a catalogue as its
// command line would and prints how long it took, from the process's start
// and from main(), until the film grid first painted rows; then quits.
#include "app/Program.h"
#include "export/DBToExcel.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tools/ToolLine.h"
#include "ui/main/FMain.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>

#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Seconds since the process started, as the kernel counts it (to a clock tick).
double sinceProcessStart()
{
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; the start time is field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &sinceMain) : m_sinceMain(sinceMain) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_told)
            return false;
        auto *grid = qobject_cast<DBGrid *>(watched->parent());
        auto *window = grid ? qobject_cast<TFReg *>(grid->window()) : nullptr;
        if (!window || grid != window->GridFilm || grid->viewport() != watched || grid->model()->rowCount() == 0)
            return false;
        m_told = true;
        const qint64 main = m_sinceMain.elapsed();
        std::printf("first painted films: %.3f s since the process started, %.3f s since main(); rows then %d\n",
                    sinceProcessStart(), double(main) / 1000, grid->model()->rowCount());
        std::fflush(stdout);
        QApplication::exit(0);
        return false;
    }

private:
    const QElapsedTimer &m_sinceMain;
    bool m_told = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    const ToolLine line =
        ReadToolLine(argc, argv, {.name = "filmcat_firstscreen", .arguments = "FILE", .fewest = 1, .most = 1});
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets;
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    FirstPaint watch(sinceMain);
    app.installEventFilter(&watch);
    return RunProgram(QFile::decodeName(line.names[0]));
}
