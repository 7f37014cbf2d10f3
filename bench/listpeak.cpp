// The whole process at its peak with the film list read whole in the window,
// over a catalogue file or over the same catalogue on a PostgreSQL server:
//
//   filmcat_listpeak FILE [--on=file|server]
//
// On a server (a server of the tool's own, on a local socket) the catalogue
// is first copied there by a child process, so that the copy's memory is
// not this process's. Prints the peak resident memory and the films held.
#include "app/Program.h"
#include "bench/Memory.h"
#include "data/DataAccess.h"
#include "data/ServerCatalogue.h"
#include "platform/widgets/Application.h"
#include "tests/support/PgCluster.h"
#include "tools/ToolLine.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    const ToolUsage usage{.name = "filmcat_listpeak", .arguments = "FILE", .fewest = 1, .most = 1, .options = {"on"}};
    const ToolLine line = ReadToolLine(argc, argv, usage);
    if (line.endWith >= 0)
        return line.endWith;
    const auto on = line.options.find("on");
    const bool onServer = on != line.options.end() && on->second == "server";
    if (on != line.options.end() && !onServer && on->second != "file")
        return WrongToolLine(usage, "--on takes file or server");
    const QString file = QString::fromLocal8Bit(line.names[0]);
    std::unique_ptr<PgCluster> server;
    QString catalogue = file;
    if (onServer) {
        server = std::make_unique<PgCluster>();
        if (!server->failure().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(server->failure()));
            return 1;
        }
        catalogue = server->url();
        const pid_t child = fork();
        if (child == 0) {
            try {
                ServerCatalogue::CopyTo(file, catalogue, [](qint64, qint64) {});
                _exit(0);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "the catalogue was not copied to the server: %s\n", error.what());
                _exit(1);
            }
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    GuiApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    {
        const ProgramWindow program(catalogue);
        DA->Film.FinishReading();
        std::printf("%s: %d films held, %.0f MB resident at the most\n", onServer ? "server" : "file",
                    DA->Film.RecordCount(), peakResidentMB());
    }
    return 0;
}
