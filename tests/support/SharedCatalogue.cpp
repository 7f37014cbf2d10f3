/*
 * Seeds a catalogue file and, when asked, copies it to a throwaway PostgreSQL server. Reads go to
 * the server once a connection exists, else to the file. A server that did not start or a copy
 * that threw is kept as text in m_failure, so callers look at failure() before they use a value.
 */
#include "tests/support/SharedCatalogue.h"

#include "data/ServerCatalogue.h"
#include "platform/pg/PgConnection.h"

using namespace Qt::StringLiterals;

SharedCatalogue::SharedCatalogue(CatalogueFixture &fixture, bool onServer) : m_fixture(fixture), m_name(fixture.path())
{
    fixture.seed();
    if (!onServer)
        return;
    m_cluster = std::make_unique<PgCluster>();
    m_failure = m_cluster->failure();
    if (!m_failure.isEmpty())
        return;
    m_name = m_cluster->url();
    try {
        ServerCatalogue::CopyTo(fixture.path(), m_name, [](qint64, qint64) {});
        m_db = std::make_unique<Pg::Connection>(m_name);
    } catch (const std::exception &error) {
        m_failure = QString::fromUtf8(error.what());
    }
}

// Defined here because the header only forward-declares Pg::Connection, which unique_ptr must see
// whole to delete.
SharedCatalogue::~SharedCatalogue() = default;

QVariant SharedCatalogue::scalar(const QString &sql) const
{
    if (!m_db)
        return m_fixture.scalar(sql);
    const Pg::Result result = m_db->exec(sql);
    if (result.rows() == 0 || result.isNull(0, 0))
        return {};
    bool number = false;
    const qlonglong value = result.value(0, 0).toLongLong(&number);
    return number ? QVariant(value) : QVariant(QString::fromUtf8(result.value(0, 0)));
}

qlonglong SharedCatalogue::countOfKeys(const QString &table, const QString &keyColumn, const QList<qint64> &keys) const
{
    if (!m_db)
        return m_fixture.countOfKeys(table, keyColumn, keys);
    QStringList texts;
    for (qint64 key : keys)
        texts.append(QString::number(key));
    // Keys 3 and 7 become '{3,7}'; an empty list becomes '{}', which matches no row and counts 0.
    return scalar(u"SELECT count(*) FROM "_s + table + u" WHERE "_s + keyColumn + u" = ANY ('{"_s + texts.join(u',')
                  + u"}'::bigint[])"_s)
        .toLongLong();
}
