// filmcat: the catalogue of a home film collection.
#include "data/DataAccess.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QMainWindow>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;

    QMainWindow FReg;
    FReg.setWindowTitle(Application.Title);
    FReg.resize(739, 569);

    try {
        DA = new TDA(u"films.mdb"_s, &app);
    } catch (const CatalogueError &error) {
        Application.MessageBox(error.message(), Application.Title, MB_OK | MB_ICONERROR);
        return 1;
    }
    FReg.show();
    return app.exec();
}
