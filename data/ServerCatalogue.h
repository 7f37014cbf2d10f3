// The catalogue on a PostgreSQL server: the same nine tables and columns as
// a catalogue file, with the same limits on the texts, and the copies
// between a file and a server. A copy either puts the whole catalogue in
// place or leaves the target as it was: on the server it is one
// transaction, on the disc a new file put in place only once whole. Both
// compare every table's rows and keys on the two sides before they succeed.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Server;

namespace ServerCatalogue {

// Whether a catalogue's name is the address of a server's database
// ("postgresql://..." or "postgres://...") rather than a file's.
bool IsAddress(const QString &catalogue);
// The server's database as the user is shown it, with no password.
QString Shown(const QString &url);

// Progress in rows done of all; what it throws stops the copy, nothing changed.
using Progress = std::function<void(qint64 done, qint64 total)>;

struct Copied {
    QString server; // the server's database as the user is shown it
    qint64 rows = 0;
};

// Copies every row of the catalogue file into the server's database at url,
// under the keys they have; each table's key sequence goes on after its
// highest key. The database must hold none of the catalogue's tables: one
// that does is refused before anything is written. Throws DatabaseError.
Copied CopyTo(const QString &file, const QString &url, const Progress &progress);

// Copies the catalogue on the server at url into a new catalogue file
// newFile, which must not exist. Throws DatabaseError.
Copied CopyFrom(const QString &url, const QString &newFile, const Progress &progress);

// The catalogue on the server at url, for the program to work on: in a
// database that holds none of the catalogue's tables an empty catalogue is
// made first; one that lacks any of its tables or columns is refused, naming
// what is missing, with nothing changed. Throws DatabaseError.
std::unique_ptr<Server> Open(const QString &url);

} // namespace ServerCatalogue
