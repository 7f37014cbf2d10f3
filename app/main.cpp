// filmcat: the catalogue of a home film collection.
#include "data/DataAccess.h"
#include "export/DBToExcel.h"
#include "platform/widgets/Application.h"
#include "ui/main/FMain.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets; // the export's start, and its end when the program ends
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;

    TFReg FReg; // created first: the main window

    try {
        DA = new TDA(u"films.mdb"_s, &app);
    } catch (const CatalogueError &error) {
        Application.MessageBox(error.message(), Application.Title, MB_OK | MB_ICONERROR);
        return 1;
    }
    FReg.BindDataSources();
    FReg.show();
    return app.exec();
}
