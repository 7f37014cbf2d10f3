#include "tests/support/MainWindowFixture.h"

#include <QTest>

MainWindowFixture::MainWindowFixture(bool seeded)
{
    if (seeded)
        catalogue.seed();
    window = new TFReg;
    catalogue.open();
    window->BindDataSources();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");
}

MainWindowFixture::~MainWindowFixture()
{
    delete window;
    catalogue.close();
}

int MainWindowFixture::rowOfFilm(int key)
{
    return DA->Film.Locate(QStringLiteral("IndFilm"), key) ? DA->Film.RecNo() - 1 : -1;
}
