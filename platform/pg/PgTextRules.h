// The catalogue's text rules (platform/db/TextRules) on a PostgreSQL server:
// the function a server database needs so that its statements compare, sort
// and match text as the SQLite catalogue does, and how those statements are
// written. The database's encoding must be UTF8.
//
// One letter cannot agree: the server's lower() turns "İ" (U+0130) into "i",
// where the catalogue's folding leaves it as it is; so on the server "İ"
// equals "i" and "I" and sorts with them. Text with a NUL character or bytes
// that are not UTF-8 is refused by the server before any rule applies.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

struct pg_conn;

namespace PgTextRules {

// The statements that install filmcat_fold(text) on a database, run once by
// a role that may create functions and extensions there; running them again
// changes nothing. They also install pg_trgm where the server has it. The
// function is written from Qt's Unicode tables: after a Qt with a newer
// Unicode has installed it anew, the indexes on it want a REINDEX.
QStringList InstallSql();

// Runs InstallSql() on the connection; a statement the server refuses is
// thrown as DatabaseError with the server's message.
void install(pg_conn *connection);

// An expression's text folded and in code point order: compare two of them
// with =, <, GROUP BY or DISTINCT as NOCASE compares on SQLite.
QString Folded(const QString &expression);

// An ORDER BY item that sorts as SQLite sorts a NOCASE column: by the folded
// text, with NULL before every text.
QString OrderBy(const QString &expression);

// expression LIKE pattern as on SQLite: "%" and "_" are wildcards, letters
// match by the folding, and every other character stands for itself unless
// an escape is given (a character that folding leaves alone, such as "\").
// Unlike SQLite, the server refuses a pattern that ends in the escape.
QString Like(const QString &expression, const QString &pattern, QChar escape = {});

// The indexes that keep a column's ORDER BY, = and LIKE "%...%" fast on a
// large table: a btree on OrderBy(column), and a trigram index where pg_trgm
// is installed. The table and column are the program's own names, as its
// statements write them; running them again changes nothing.
QStringList IndexSql(const QString &table, const QString &column);

} // namespace PgTextRules
