// filmcat: the catalogue of a home film collection.
#include "app/Program.h"
#include "export/DBToExcel.h"
#include "platform/widgets/Application.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets; // the export's start, and its end when the program ends
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    return RunProgram(u"films.mdb"_s);
}
