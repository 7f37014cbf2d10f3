#include "app/Program.h"

#include "data/DataAccess.h"
#include "platform/widgets/Application.h"
#include "ui/main/FMain.h"

#include <QApplication>

ProgramWindow::ProgramWindow(const QString &catalogue) : m_window(std::make_unique<TFReg>())
{
    DA = new TDA(catalogue);
    m_window->BindDataSources();
    m_window->show();
}

ProgramWindow::~ProgramWindow()
{
    m_window.reset(); // the window first: it shows the data module to the end
    delete DA;
    DA = nullptr;
}

int RunProgram(const QString &catalogue)
{
    std::unique_ptr<ProgramWindow> program;
    try {
        program = std::make_unique<ProgramWindow>(catalogue);
    } catch (const CatalogueError &error) {
        Application.MessageBox(error.message(), Application.Title, MB_OK | MB_ICONERROR);
        return 1;
    }
    return QApplication::exec();
}
