// Pictures of the program as a person sees it, for looking at and for the
// README: run under Xvfb (xvfb-run), it opens the catalogue in FOLDER in the
// real main window and saves a picture of the screen for each tab in OUT.
// FOLDER may be a server's address (postgresql://...) in place of a folder.
#include "app/Program.h"
#include "data/ServerCatalogue.h"
#include "platform/widgets/Application.h"
#include "tools/ToolLine.h"
#include "ui/main/FMain.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const ToolLine line =
        ReadToolLine(argc, argv, {.name = "screenshots", .arguments = "FOLDER OUT", .fewest = 2, .most = 2});
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    const QString out = QDir(QString::fromLocal8Bit(line.names[1])).absolutePath();
    QDir().mkpath(out);
    const QString catalogue = QString::fromLocal8Bit(line.names[0]);
    const bool onServer = ServerCatalogue::IsAddress(catalogue);
    if (!onServer && !QDir::setCurrent(catalogue)) {
        std::fprintf(stderr, "no folder %s\n", line.names[0]);
        return 2;
    }
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;

    const ProgramWindow program(onServer ? catalogue : u"films.mdb"_s);
    TFReg &FReg = program.window();
    settle(800);
    for (int tab = 0; tab < FReg.PageControl->count(); ++tab) {
        FReg.PageControl->setCurrentIndex(tab);
        settle(400);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + u"/tab"_s + QString::number(tab + 1) + u".png"_s);
    }
    return 0;
}
