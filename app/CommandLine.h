// The program's command line: the catalogue to open (a file, or a database
// on a server), an Access catalogue to
// convert, a CSV file's films to add, a catalogue to copy to or from a
// server, or what to print and the
// status to end with (the help, the version, a wrong command line). It is read
// before the application object exists, so that these need no display and
// touch no file; Qt's own options are left for the application object.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    // The file to open, or the server's address; empty when the run ends at once.
    QString catalogue;
    bool named = false; // the catalogue was named, not films.mdb by default
    // An Access catalogue to convert into a new catalogue, without a window.
    QString importFrom;
    QString importTo;
    // A CSV file whose films are added to the catalogue file csvInto, without
    // a window; also those the catalogue already holds when alsoExisting.
    QString importCsv;
    QString csvInto;
    bool alsoExisting = false;
    // A catalogue file copied to a PostgreSQL server's database, or from
    // one into a new file, without a window: the server's address and the file.
    QString copyTo;
    QString copyFrom;
    QString copyFile;
    QString output; // for standard output: the help, the version
    QString error;  // for standard error: what is wrong with the command line
    int status = 0; // the exit status of a run that ends at once

    bool endsAtOnce() const
    {
        return catalogue.isEmpty() && importFrom.isEmpty() && importCsv.isEmpty() && copyTo.isEmpty()
               && copyFrom.isEmpty();
    }
};

// The exit status of a command line the program does not understand.
constexpr int WrongCommandLine = 2;

// arguments: as in argv, the program's own name first.
CommandLine ParseCommandLine(const QStringList &arguments);
// argv as text, file names decoded as the system encodes them.
QStringList ArgumentsOf(int argc, char *argv[]);
// Prints what a command line that ends the run at once has to say; gives
// the status to end with.
int EndAtOnce(const CommandLine &line);
