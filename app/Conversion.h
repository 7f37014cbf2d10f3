// The earlier Windows program's Access catalogue brought along: offered when
// the program starts on one, and run from the command line without a window;
// a catalogue copied between a file and a PostgreSQL server, and the films
// of a CSV file added to a catalogue, from the command line too.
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

// filmcat --import-csv CSV CATALOGUE: the films of a CSV file added to a
// catalogue file that is there, nothing written when a row is refused (each
// named); also those the catalogue holds already when alsoExisting. As RunImport.
int RunImportCsv(const QString &csv, const QString &catalogue, bool alsoExisting);

// filmcat --copy-to URL FILE and filmcat --copy-from URL NEW, as RunImport.
int RunCopyTo(const QString &url, const QString &file);
int RunCopyFrom(const QString &url, const QString &newFile);
