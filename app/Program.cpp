#include "app/Program.h"

#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "ui/main/FMain.h"

#include <QApplication>

int RunProgram(const QString &catalogue)
{
    // Declared first, so the data module outlives the window that shows it.
    struct DataModule {
        ~DataModule()
        {
            delete DA;
            DA = nullptr;
        }
    } dataModule;
    TFReg FReg; // created first: the main window

    try {
        DA = new TDA(catalogue);
    } catch (const CatalogueError &error) {
        Application.MessageBox(error.message(), Application.Title, MB_OK | MB_ICONERROR);
        return 1;
    }
    FReg.BindDataSources();
    FReg.show();
    return QApplication::exec();
}
