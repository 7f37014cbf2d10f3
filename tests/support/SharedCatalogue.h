// The catalogue the tests of several programs work on: a fixture's seeded
// file as it is, or the same catalogue copied into a throwaway server of the
// test's own. The test reads its values back from outside the program.
#pragma once

#include "tests/support/CatalogueFixture.h"
#include "tests/support/PgCluster.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace Pg {
class Connection;
}

class SharedCatalogue {
public:
    // Seeds the fixture's file, and on a server copies it there.
    SharedCatalogue(CatalogueFixture &fixture, bool onServer);
    ~SharedCatalogue();

    // Empty when the catalogue is there; else why not (the server could not
    // be started, or PostgreSQL is not installed: serverMissing()).
    QString failure() const { return m_failure; }
    bool serverMissing() const { return m_cluster && !m_cluster->installed(); }

    // What the program is given: the file's name or the server's address.
    QString name() const { return m_name; }
    bool onServer() const { return m_cluster != nullptr; }

    // A single value, a count as an integer; how many rows of a table have one of these keys.
    QVariant scalar(const QString &sql) const;
    qlonglong countOfKeys(const QString &table, const QString &keyColumn, const QList<qint64> &keys) const;

private:
    CatalogueFixture &m_fixture;
    std::unique_ptr<PgCluster> m_cluster;
    std::unique_ptr<Pg::Connection> m_db;
    QString m_name;
    QString m_failure;
};
