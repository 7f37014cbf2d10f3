// One export of the film list of a catalogue into a folder, for measuring the
// whole process from outside (peak memory by /usr/bin/time -v):
//
//   filmcat_exportrun CATALOGUE FOLDER
//
// Prints the export's seconds, the memory resident before it and at the
// most, and the file it wrote.
#include "app/Program.h"
#include "bench/Memory.h"
#include "export/DBToExcel.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/MessageBoxAnswer.h"
#include "tools/ToolLine.h"
#include "ui/main/FMain.h"
#include "ui/main/GridExport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    const ToolLine line = ReadToolLine(
        argc, argv, {.name = "filmcat_exportrun", .arguments = "CATALOGUE FOLDER", .fewest = 2, .most = 2});
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets;
    Application.Initialize();
    const QString folder = QString::fromLocal8Bit(line.names[1]);
    SpreadsheetClasses::Register(ExcelProgId, [&folder] {
        auto sheet = std::make_shared<XlsxSpreadsheet>(folder);
        sheet->OpenFile = [](const QString &) { return true; }; // saved, not shown
        return sheet;
    });
    const ProgramWindow program(QString::fromLocal8Bit(line.names[0]));
    const MessageBoxAnswer yes(QMessageBox::Yes); // "more than 1000 rows: go on?"
    const double before = residentMB();
    QElapsedTimer timer;
    timer.start();
    const ExportResult result = GridToExcel(*program.window().GridFilm);
    const double seconds = timer.elapsed() / 1000.0;
    if (result.outcome != ExportDone) {
        std::fprintf(stderr, "the export failed: %s\n", qPrintable(result.reason));
        return 1;
    }
    std::printf("%.2f s, %.0f MB resident before, %.0f MB at the most, %s\n", seconds, before, peakResidentMB(),
                qPrintable(result.file.path));
    return 0;
}
