// The earlier Windows program's Access catalogue brought along: offered when
// the program starts on one, and run from the command line without a window.
#pragma once

#include <QString>

enum class Offered {
    NotAccess, // the file is no Access database: the start goes on as ever
    Converted, // it is now a catalogue, to be opened
    Ended      // the user was told why not, or declined: the run ends
};

// At the start, before the catalogue is opened.
Offered OfferConversion(const QString &catalogue);

// filmcat --import FROM TO: progress and messages on standard error; gives
// the exit status.
int RunImport(const QString &from, const QString &to);
