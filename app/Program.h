// One run of the program over a catalogue file: the main window first, then
// the data module over the file, then the window shown until it is closed. A
// damaged file is told of, with the program's copy beside it offered in its
// place.
#pragma once

#include "platform/report/Report.h"

#include <QString>

#include <memory>

class TFReg;

// How the window comes up: as laid out (the tools, the benchmarks), or with
// the size, place and columns it had when it last closed, kept again
// when it closes (the program's run; ui/main/MainSettings.h).
enum class WindowLayout { AsLaidOut, Remembered };

// The program up: the main window made, the data module (DA) over the
// catalogue, the window bound to it and shown with its first lists read.
// Throws CatalogueError when the file cannot serve as the catalogue, and
// whatever else the start met (too little memory); nothing stays made then.
// Going, it takes the window down first, then the data module.
class ProgramWindow {
public:
    explicit ProgramWindow(const QString &catalogue, WindowLayout layout = WindowLayout::AsLaidOut);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    TFReg &window() const { return *m_window; }
    // Where the damaged file is to be kept when, damage found while the
    // program ran, the user chose the copy in its place (the run ends then);
    // empty otherwise.
    QString keepDamagedAs() const { return m_keepDamagedAs; }

private:
    void damageFound();
    void takeDown();

    std::unique_ptr<TFReg> m_window;
    Report::Presenter m_presenter; // the one it stands in front of while it is up
    bool m_damageTold = false;
    QString m_keepDamagedAs;
};

// The run, its window remembered between runs. The exit status: 1 when the
// file cannot serve as the catalogue or the start failed (the user is told
// why and the file is left as it was), and when the file was found damaged
// while the program ran and the copy put in its place (the user is told to
// start the program again).
int RunProgram(const QString &catalogue);
// Sees to it that the settings are read only from a regular file: in place
// of anything else the run keeps settings of its own, and the log says why.
// Before anything reads them.
void SettingsOnlyFromAFile();
// The catalogue the settings name (Catalogue/server: a server's address, as
// a URL or a libpq connection string), as the URL of it; else otherwise,
// the user told when the address there is wrong.
QString SavedCatalogue(const QString &otherwise);
