// Films from a CSV file (a spreadsheet's, another catalogue program's) added
// to the catalogue beside the films it holds. The file is read whole and
// checked before anything is written: every row that cannot be loaded is
// named with its line and why, and then the films go in in one transaction,
// all or none. A film the catalogue already holds (the same title and
// English title, compared by the catalogue's text rules) is named and left
// out unless the caller asks for it too.
#pragma once

#include "data/Service.h"
#include "platform/db/DatabaseError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace CsvImport {

// Why a file cannot be read or its films loaded, for the user; nothing was written.
class CsvError : public ReasonedError {
public:
    using ReasonedError::ReasonedError;
};

// Done of all; all 0 while the count is not known yet. What it throws stops
// the work, nothing written.
using Progress = std::function<void(qint64 done, qint64 total)>;

// Beyond these a file is no list of films (the catalogue's longest text holds
// 100 characters): it is refused before it takes the memory it would need.
constexpr qint64 MostFileBytes = qint64(64) << 20;
constexpr qsizetype MostFieldBytes = 8192;
constexpr qsizetype MostColumns = 64;
constexpr qsizetype MostFilms = 100000;

// A file's records as read: RFC 4180, the separator a comma or a semicolon
// (whichever the first line has more of outside quotes), UTF-8 with or
// without its mark. Each cell is trimmed and its line breaks made spaces (the
// catalogue's texts are one line each); the quote a spreadsheet puts before a
// cell that would read as a formula ('=, '+, '-, '@) is taken away, and the
// rest is text as it stands.
struct Sheet {
    QString file;
    QChar separator;
    QStringList titles; // the first record
    struct Row {
        qint64 line = 0; // where the record begins, the titles' being line 1
        QStringList cells;
    };
    QList<Row> rows; // blank lines left out
};

// Opens the file as the program opens every outside file (a regular file
// only, never waiting) and reads it; throws CsvError naming the line of what
// it cannot take (bytes that are not UTF-8, a NUL, a quote not closed, a field
// or a file too long).
Sheet Read(const QString &file, const Progress &progress = {});

// What a column of the file goes into.
enum class Column { None, Title, EnglishTitle, Time, Note, Box, Actors, Categories };
// Every choice, in the order a list offers them, and what each is called.
const QList<Column> &Columns();
QString Caption(Column column);
// The column each title names, in Russian or in English, in any letter case
// ("Название", "Title", "Актеры"...); None for a title it does not know.
QList<Column> Recognise(const QStringList &titles);

// A row of the file and what is said of it.
struct Note {
    qint64 line = 0;
    QString text;
};
// "Строка 5: нет коробки «A7»."
QString Shown(const Note &note);
// Each on a line of its own.
QString Shown(const QList<Note> &notes);

// A row that can be loaded.
struct Film {
    qint64 line = 0;
    TFilmRec rec;                   // its box's key, or 0
    QStringList actors, categories; // as the file names them, each once
    bool present = false;           // the catalogue or an earlier row holds this film already
};

struct Checked {
    QList<Note> refused; // rows that cannot be loaded, and why
    QList<Note> present; // films loaded only when asked for
    QList<Film> films;   // the rest, present ones included
    qsizetype toAdd(bool alsoPresent) const { return films.size() - (alsoPresent ? 0 : present.size()); }
};

// The dry run: every row checked against the catalogue (DA) as it is now
// (the box must be there; texts must fit their columns; a running time is
// H:MM, H:MM:SS or minutes), nothing written. Throws CsvError when the
// columns do not say where a film's title is, or name one thing twice.
Checked Check(const Sheet &sheet, const QList<Column> &columns);

// Checks again and writes the films in one transaction, new actors and
// categories made on the way, those already there linked; gives how many
// films were added. Throws CsvError, nothing written, when a row is refused
// now (another program changed the catalogue since the dry run), and what
// the catalogue or progress throws.
qsizetype Write(const Sheet &sheet, const QList<Column> &columns, bool alsoPresent, const Progress &progress = {});

} // namespace CsvImport
