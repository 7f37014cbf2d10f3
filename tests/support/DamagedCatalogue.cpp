/*
 * Grows a fixture's catalogue to many pages, then overwrites one page with pseudo-random bytes
 * directly in the file, past SQLite. The page is found by running one of the Page statements when
 * the damage is done, so the catalogue has to be filled before.
 */
#include "tests/support/DamagedCatalogue.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString leafOf(const QString &table, const QString &which)
{
    return u"SELECT pageno FROM dbstat WHERE name = '"_s + table + u"' AND pagetype = 'leaf' ORDER BY path "_s + which;
}

} // namespace

namespace Page {
// The count takes in inner pages too: with one root and 100 leaves, 101 / 2 skips 50 leaves and
// picks the 51st.
const QString FilmMiddleLeaf =
    leafOf(u"Film"_s, u"LIMIT 1 OFFSET (SELECT count(*) / 2 FROM dbstat WHERE name = 'Film')"_s);
const QString FilmLastLeaf = leafOf(u"Film"_s, u"DESC LIMIT 1"_s);
const QString FilmRoot = u"SELECT rootpage FROM sqlite_schema WHERE name = 'Film'"_s;
const QString ListActLeaf = leafOf(u"ListAct"_s, u"LIMIT 1 OFFSET 3"_s);
} // namespace Page

void fillCatalogue(const CatalogueFixture &fixture)
{
    // Needs seed() first: the new links use its actors 1 to 3 (film 6 gets 1, film 7 gets 2, film
    // 8 gets 3), and films up to 5 keep their own.
    fixture.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 u"INSERT INTO Film (NameR, NameE, Prim) SELECT 'Фильм ' || i, 'Film ' || i, "
                 u"'примечание к фильму номер ' || i FROM n;"
                 u"INSERT INTO ListAct (toFilm, toAct) SELECT IndFilm, 1 + IndFilm % 3 FROM Film WHERE IndFilm > 5;"_s);
}

void addLongFilms(const CatalogueFixture &fixture, int films)
{
    fixture.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                 u"INSERT INTO Film (NameR, NameE, Prim) SELECT "
                 u"'Очень длинное русское название фильма, номер ' || i, "
                 u"'A very long English title of the film, number ' || i, "
                 u"'Примечание к фильму: где куплен, кто смотрел, что понравилось, номер ' || i FROM n"_s.arg(films));
}

void damagePage(const CatalogueFixture &fixture, const QString &findPage)
{
    const qint64 page = fixture.scalar(findPage).toLongLong();
    const qint64 pageSize = fixture.scalar(u"PRAGMA page_size"_s).toLongLong();
    // A statement that finds nothing gives 0 and stops here. Page 1 is refused too, as it holds
    // the file header and the schema.
    QVERIFY2(page > 1, qPrintable(u"no such page: "_s + findPage));
    QByteArray garbage(pageSize, '\0');
    QRandomGenerator(quint32(page)).fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
    QFile file(fixture.path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // SQLite counts pages from 1: with 4096-byte pages, page 3 starts at 8192.
    QVERIFY(file.seek((page - 1) * pageSize));
    QCOMPARE(file.write(garbage), pageSize);
}
