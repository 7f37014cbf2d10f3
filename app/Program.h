// One run of the program over a catalogue file: the main window first, then
// the data module over the file, then the window shown until it is closed.
#pragma once

#include <QString>

// The run's exit status: 1 when the file cannot serve as the catalogue (the
// user is told why and the file is left as it was).
int RunProgram(const QString &catalogue);
