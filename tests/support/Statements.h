// A statement's rows and error through each engine's own interface (SQLite's
// and libpq), in one shape, for the tests that hold the two engines side by side.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

struct sqlite3;
struct pg_conn;

// How an SQL NULL stands among the rows.
extern const QString Null;

struct Outcome {
    QStringList rows; // first column of each row; Null for SQL NULL
    QString error;    // empty when the statement ran through
};

// The parameters are bound as text, by their bytes: ?1, ?2... on SQLite, $1,
// $2... on the server.
Outcome run(sqlite3 *db, const QByteArray &sql, const QList<QByteArray> &parameters = {});
Outcome run(pg_conn *connection, const QByteArray &sql, const QList<QByteArray> &parameters = {});

// Rows as a test expects them, from UTF-8 literals.
QStringList names(std::initializer_list<const char *> titles);
