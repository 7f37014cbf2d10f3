// One run of the program over a catalogue file: the main window first, then
// the data module over the file, then the window shown until it is closed.
#pragma once

#include <QString>

#include <memory>

class TFReg;

// The program up: the main window made, the data module (DA) over the
// catalogue, the window bound to it and shown. Throws CatalogueError when
// the file cannot serve as the catalogue; nothing stays made then. Going, it
// takes the window down first, then the data module.
class ProgramWindow {
public:
    explicit ProgramWindow(const QString &catalogue);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    TFReg &window() const { return *m_window; }

private:
    std::unique_ptr<TFReg> m_window;
};

// The run's exit status: 1 when the file cannot serve as the catalogue (the
// user is told why and the file is left as it was).
int RunProgram(const QString &catalogue);
