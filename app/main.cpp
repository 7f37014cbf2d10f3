// filmcat: the catalogue of a home film collection.
#include "app/CommandLine.h"
#include "app/Conversion.h"
#include "app/Program.h"
#include "export/DBToExcel.h"
#include "platform/widgets/Application.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // The help, the version and a wrong command line end here: no display
    // is needed and no file is touched.
    const CommandLine line = ParseCommandLine(ArgumentsOf(argc, argv));
    if (line.endsAtOnce())
        return EndAtOnce(line);
    if (!line.importFrom.isEmpty()) {
        QCoreApplication app(argc, argv); // no display: the conversion has no window
        return RunImport(line.importFrom, line.importTo);
    }
    if (!line.importCsv.isEmpty()) {
        QCoreApplication app(argc, argv); // no display: the films are added without a window
        return RunImportCsv(line.importCsv, line.csvInto, line.alsoExisting);
    }
    if (!line.copyTo.isEmpty() || !line.copyFrom.isEmpty()) {
        QCoreApplication app(argc, argv); // no display: the copy has no window
        return line.copyTo.isEmpty() ? RunCopyFrom(line.copyFrom, line.copyFile)
                                     : RunCopyTo(line.copyTo, line.copyFile);
    }
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets; // the export's start, and its end when the program ends
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    SettingsOnlyFromAFile();
    return RunProgram(line.named ? line.catalogue : SavedCatalogue(line.catalogue));
}
