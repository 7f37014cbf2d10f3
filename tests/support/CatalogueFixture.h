// A fresh catalogue file in a temporary folder, optionally filled with a small
// known data set, and the data module over it as the global DA.
#pragma once

#include "data/DataAccess.h"

#include <QTemporaryDir>
#include <QVariant>

#include <source_location>

class CatalogueFixture {
public:
    CatalogueFixture();
    ~CatalogueFixture();

    QString path() const { return m_dir.filePath(QStringLiteral("films.mdb")); }
    QString dirPath() const { return m_dir.path(); }

    // Creates the catalogue file (empty) without the program's data module.
    void create();
    // Creates it as the schema's first version made it, before the later
    // versions' steps (an empty file; seed() fills it the same).
    void createFirstVersion();
    // The known data set below, written with plain SQL.
    void seed();
    // Creates DA over the file (which it makes if missing) and returns it.
    TDA &open();
    void close();

    // Statements and single values through a connection of the test's own;
    // a statement the engine refuses fails the test with its message. A
    // single value is invalid where the statement gives no row.
    void exec(const QString &sql) const;
    QVariant scalar(const QString &sql, std::source_location where = std::source_location::current()) const;
    // How many rows of a table have one of these keys.
    qlonglong countOfKeys(const QString &table, const QString &keyColumn, const QList<qint64> &keys) const;

    // Takes write permission from the catalogue file, its folder, or both
    // (the folder keeps read and search); given back when the fixture goes.
    void protect(bool file, bool folder) const;

    // What seed() writes, for the tests to name.
    static const char *const SeedSql;

private:
    QTemporaryDir m_dir;
};

// Makes this process bound by file permissions as any user is, also when it
// runs as root (who may otherwise write to a read-only file): for the tests of
// read-only and unreadable catalogues.
void obeyFilePermissions();

// A single value of any SQLite file, as CatalogueFixture::scalar gives it;
// the file is opened read-only, so that nothing is written beside it.
QVariant valueIn(const QString &file, const QString &sql, std::source_location where = std::source_location::current());

// Every row's value of one field, as text, in the dataset's order.
QStringList columnValues(Query &query, const QString &field);

// A write through the data module: a new person in Lica.
void addPerson();

// A scoped data module over a fixture's catalogue.
struct OpenCatalogue {
    explicit OpenCatalogue(CatalogueFixture &fixture) : fixture(fixture) { fixture.open(); }
    ~OpenCatalogue() { fixture.close(); }
    CatalogueFixture &fixture;
};
