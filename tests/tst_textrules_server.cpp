// The catalogue's text rules on both engines: the same orders, comparisons
// and LIKE searches through TextRules on a catalogue file and through
// PgTextRules on a PostgreSQL server of the test's own, which must give the
// same answers; the few cases where the server cannot agree, each with its
// reason; and the indexes the server's statements are written to use.
#include "platform/db/DatabaseError.h"
#include "platform/db/TextRules.h"
#include "platform/pg/PgTextRules.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/PgCluster.h"
#include "tests/support/Statements.h"

#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using PgTextRules::Folded;
using PgTextRules::Like;
using PgTextRules::OrderBy;

namespace {

// PgTextRules hands out its SQL as QString pieces, while run() is given bytes, so each joined
// server statement passes through here as UTF-8.
QByteArray sql(const QString &text)
{
    return text.toUtf8();
}

// Three-way comparison of ?1 with ?2: -1, 0 or 1.
const QByteArray SqliteCompare = "SELECT CASE WHEN ?1 = ?2 COLLATE NOCASE THEN 0 "
                                 "WHEN ?1 < ?2 COLLATE NOCASE THEN -1 ELSE 1 END";
// Both operands go through Folded, so the server compares folded texts with its plain = and <. The
// statement gives the same -1, 0 or 1 as SqliteCompare, and one expected value serves both
// engines.
const QByteArray ServerCompare =
    sql(u"SELECT CASE WHEN "_s + Folded(u"$1"_s) + u" = "_s + Folded(u"$2"_s) + u" THEN 0 WHEN "_s + Folded(u"$1"_s)
        + u" < "_s + Folded(u"$2"_s) + u" THEN -1 ELSE 1 END"_s);

// Whether the text ?2 is LIKE the pattern ?1: 1 or 0.
QByteArray sqliteLike(bool escaped)
{
    // The four backslash-and-quote characters of the C++ literal reach SQLite as ESCAPE '\', a
    // single backslash. The text is ?2 and the pattern ?1, so the list {pattern, text} fits this
    // statement and the server's alike.
    return escaped ? "SELECT ?2 LIKE ?1 ESCAPE '\\'" : "SELECT ?2 LIKE ?1";
}

// A null QChar asks Like for a match without an escape character. The cast to int makes the server
// answer 1 or 0 as SQLite does; a bare boolean would come back as t or f and never equal the
// expected row.
QByteArray serverLike(bool escaped)
{
    return sql(u"SELECT ("_s + Like(u"$2"_s, u"$1"_s, escaped ? u'\\' : QChar()) + u")::int"_s);
}

// Not through QString::fromUcs4, which takes U+FEFF for a byte order mark.
QByteArray utf8(char32_t codePoint)
{
    // A code point above U+FFFF becomes two UTF-16 units here, which the view passes on together,
    // so toUtf8 writes one four-byte character.
    return QStringView(QChar::fromUcs4(codePoint)).toUtf8();
}

// A null title stands for SQL NULL.
QByteArray null()
{
    // A default-made QByteArray is null, while "" is empty but not null. fill() tells the two
    // apart with isNull(), so an empty title must not be written this way.
    return {};
}

// Films of the searches, in key order.
const QByteArrayList Titles = {"Матрица",    "The Matrix", "Ёлки",
                               "ЕЛКИ",       "Брат",       "брат 2",
                               "100% любви", "1000 лет",   "Д'Артаньян и три мушкетёра",
                               "Чук_и_Гек",  "Чук и Гек",  "AC\\DC",
                               null(),       "Амели"};

// Rows and an error share one string, so a test row can expect either: a result such as "0", or
// "error: " followed by the engine's message.
QString shown(const Outcome &outcome)
{
    return outcome.error.isEmpty() ? outcome.rows.join(u'\n') : u"error: "_s + outcome.error;
}

} // namespace

// Qt Test finds the private slots by name and pairs each test with its _data slot. The class is
// declared in a .cpp file, so the .moc include at the end has to stay for Q_OBJECT to link.
class TestTextRulesServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this before each row of a data-driven test, not just once per test function,
    // so titles filled in for one row are gone before the next.
    void init();

    void ordersTitles_data();
    void ordersTitles();
    void comparesTexts_data();
    void comparesTexts();
    void matchesLike_data();
    void matchesLike();
    void searchesAsTyped_data();
    void searchesAsTyped();
    void everyCharacterOrdersAlike();
    void knownDifferences_data();
    void knownDifferences();

    void indexesServeTheStatements();
    void serverIsPrivateAndGoesAway();

private:
    // Film on both engines holds these titles, keys from 1 in their order.
    void fill(const QByteArrayList &titles);
    // The statement on each engine gives the rows expected.
    void expectOnBoth(const QByteArray &onSqlite, const QByteArray &onServer, const QList<QByteArray> &parameters,
                      const QStringList &expected);

    // Members are destroyed in reverse order, so the connections close before what they depend on
    // goes: m_pg before m_server, and m_sqlite before m_catalogue. Keep each owner declared above
    // its connection.
    std::unique_ptr<PgCluster> m_server;
    PgConnection m_pg;
    CatalogueFixture m_catalogue;
    // With a function pointer as its deleter, unique_ptr cannot be default-constructed, so the
    // closing function is given here with an empty handle.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> m_sqlite{nullptr, &sqlite3_close};
};

// A skip or failure here keeps the other tests from running, so they may rely on both connections,
// both Film tables and the installed rules.
void TestTextRulesServer::initTestCase()
{
    m_server = std::make_unique<PgCluster>();
    // This is asked before the general failure check: a machine without PostgreSQL skips the
    // tests, while a server that is installed but will not start fails them.
    if (!m_server->installed())
        QSKIP(qPrintable(m_server->failure()));
    QVERIFY2(m_server->failure().isEmpty(), qPrintable(m_server->failure()));
    m_pg = m_server->connect();
    QVERIFY2(PQstatus(m_pg.get()) == CONNECTION_OK, PQerrorMessage(m_pg.get()));
    try {
        PgTextRules::install(m_pg.get());
        // Installing again changes nothing.
        PgTextRules::install(m_pg.get());
    } catch (const DatabaseError &error) {
        // The failing statement is reported with the message, because install hides from the test
        // which SQL it was running.
        QFAIL(qPrintable(error.message() + u" in "_s + error.statement()));
    }
    QCOMPARE(run(m_pg.get(), "CREATE TABLE Film (IndFilm integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                             "NameR text)")
                 .error,
             QString());
    // The statements of IndexSql run one by one, and each must succeed. indexesServeTheStatements
    // later looks for two of the resulting indexes by name.
    for (const QString &statement : PgTextRules::IndexSql(u"Film"_s, u"NameR"_s))
        QCOMPARE(run(m_pg.get(), sql(statement)).error, QString());

    // The catalogue's own Film table, through a connection with the rules.
    m_catalogue.create();
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_catalogue.path()).constData(), &db), SQLITE_OK);
    // From here m_sqlite owns the handle and closes it. The rules are installed on this very
    // handle because SQLite registers functions and collations per connection, not in the file.
    m_sqlite.reset(db);
    QCOMPARE(TextRules::install(db), SQLITE_OK);
}

void TestTextRulesServer::init()
{
    QCOMPARE(run(m_sqlite.get(), "DELETE FROM Film").error, QString());
    // SQLite keeps the last AUTOINCREMENT key in sqlite_sequence, and deleting the films does not
    // reset it. Without this line the next film would not get key 1, as RESTART IDENTITY gives it
    // on the server.
    QCOMPARE(run(m_sqlite.get(), "DELETE FROM sqlite_sequence WHERE name = 'Film'").error, QString());
    QCOMPARE(run(m_pg.get(), "TRUNCATE Film RESTART IDENTITY").error, QString());
}

void TestTextRulesServer::fill(const QByteArrayList &titles)
{
    // Each title goes into both engines before the next one, so the same film has the same key on
    // both, and ordering by IndFilm means the same thing in either.
    for (const QByteArray &title : titles) {
        // A null title is written as a literal NULL, so the test does not depend on how run()
        // would bind a null QByteArray. An empty title takes the other branch and is stored as an
        // empty text.
        if (title.isNull()) {
            QCOMPARE(run(m_sqlite.get(), "INSERT INTO Film (NameR) VALUES (NULL)").error, QString());
            QCOMPARE(run(m_pg.get(), "INSERT INTO Film (NameR) VALUES (NULL)").error, QString());
        } else {
            QCOMPARE(run(m_sqlite.get(), "INSERT INTO Film (NameR) VALUES (?1)", {title}).error, QString());
            QCOMPARE(run(m_pg.get(), "INSERT INTO Film (NameR) VALUES ($1)", {title}).error, QString());
        }
    }
}

void TestTextRulesServer::expectOnBoth(const QByteArray &onSqlite, const QByteArray &onServer,
                                       const QList<QByteArray> &parameters, const QStringList &expected)
{
    // Both engines run before anything is checked. Errors are compared ahead of rows, so a refused
    // statement shows the engine's message instead of a puzzling empty result.
    const Outcome sqlite = run(m_sqlite.get(), onSqlite, parameters);
    const Outcome server = run(m_pg.get(), onServer, parameters);
    QCOMPARE(sqlite.error, QString());
    QCOMPARE(server.error, QString());
    // Both engines are held to the same list, and the order of rows counts. Callers make this
    // helper their last step, since a failed QCOMPARE returns from the helper only and not from
    // the test.
    QCOMPARE(sqlite.rows, expected);
    QCOMPARE(server.rows, expected);
}

void TestTextRulesServer::ordersTitles_data()
{
    QTest::addColumn<QByteArrayList>("titles");
    QTest::addColumn<QStringList>("sorted"); // ties by key
    // With ё folded to е, "ёж" stands before "елка" because ж comes before л. "Ёлки" and "ЕЛКИ"
    // fold to the same text, so their keys 1 and 10 decide.
    QTest::newRow("Russian, mixed case, ё as е")
        << QByteArrayList{"Ёлки",    "жук",   "Ель",  "ёж",   "Дом",  "Арбуз",
                          "абрикос", "ЯГОДА", "елка", "ЕЛКИ", "Зима", "вишня"}
        << names({"абрикос", "Арбуз", "вишня", "Дом", "ёж", "елка", "Ёлки", "ЕЛКИ", "Ель", "жук", "Зима", "ЯГОДА"});
    // Folded letters sort by code point: z is U+007A and а is U+0430, so "Zorro" still comes
    // before "Аватар".
    QTest::newRow("Latin and Cyrillic") << QByteArrayList{"Zorro",      "Аватар", "avatar",  "Back to the Future",
                                                          "casablanca", "Casino", "Матрица", "matrix",
                                                          "The Matrix"}
                                        << names({"avatar", "Back to the Future", "casablanca", "Casino", "matrix",
                                                  "The Matrix", "Zorro", "Аватар", "Матрица"});
    // Digits are characters here, not numbers, so "12 стульев" precedes "9 рота". "100% любви"
    // precedes "1000 лет" since % (U+0025) is below 0 (U+0030), and the space in "Чук и Гек" is
    // below the underscore.
    QTest::newRow("digits and punctuation")
        << QByteArrayList{"9 рота",
                          "12 стульев",
                          "100% любви",
                          "1000 лет",
                          "(500) дней лета",
                          "«Кин-дза-дза!»",
                          "\"Чапаев\"",
                          "Д'Артаньян и три мушкетёра",
                          "Чук_и_Гек",
                          "Чук и Гек",
                          "...А зори здесь тихие",
                          "-Брат-",
                          "Брат 2",
                          "Брат"}
        << names({"\"Чапаев\"", "(500) дней лета", "-Брат-", "...А зори здесь тихие", "100% любви", "1000 лет",
                  "12 стульев", "9 рота", "«Кин-дза-дза!»", "Брат", "Брат 2", "Д'Артаньян и три мушкетёра", "Чук и Гек",
                  "Чук_и_Гек"});
    // Only case is folded, not accents: é stays above e, so "Amelie" comes before "Amélie". ß
    // stays one letter above s, so "STRASSE" comes before "Straße". The micro sign and mu fold
    // together, and the key settles that tie.
    QTest::newRow("other scripts") << QByteArrayList{"οδυσσευς", "Їжак",   "ΟΔΥΣΣΕΥΣ", "Straße", "STRASSE",
                                                     "Amélie",   "Amelie", "ÉCOLE",    "école",  "Ігор",
                                                     "Єнот",     "µ-Zeit", "μ-ZEIT"}
                                   << names({"Amelie", "Amélie", "STRASSE", "Straße", "ÉCOLE", "école", "µ-Zeit",
                                             "μ-ZEIT", "οδυσσευς", "ΟΔΥΣΣΕΥΣ", "Єнот", "Ігор", "Їжак"});
    // SQLite puts NULL first in ascending order and PostgreSQL by default puts it last, so this
    // row fails if OrderBy stops placing NULL first. The empty text follows the NULLs and is not
    // mixed with them.
    QTest::newRow("NULL and empty") << QByteArrayList{"Б", null(), "", "а", null()}
                                    << QStringList{Null, Null, QString(), u"а"_s, u"Б"_s};
}

void TestTextRulesServer::ordersTitles()
{
    QFETCH(QByteArrayList, titles);
    QFETCH(QStringList, sorted);
    fill(titles);
    // The key as second sort column fixes the place of titles that fold alike. Without it either
    // engine could return "Ёлки" and "ЕЛКИ" in any order.
    expectOnBoth("SELECT NameR FROM Film ORDER BY NameR, IndFilm",
                 sql(u"SELECT NameR FROM Film ORDER BY "_s + OrderBy(u"NameR"_s) + u", IndFilm"_s), {}, sorted);
}

void TestTextRulesServer::comparesTexts_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("ё equals е") << QByteArray("ёлка") << QByteArray("елка") << 0;
    QTest::newRow("Ё equals Е") << QByteArray("Ёлка") << QByteArray("ЕЛКА") << 0;
    QTest::newRow("Cyrillic case") << QByteArray("МАТРИЦА") << QByteArray("матрица") << 0;
    QTest::newRow("Latin case") << QByteArray("The Matrix") << QByteArray("THE MATRIX") << 0;
    QTest::newRow("quote and ё") << QByteArray("Д'АРТАНЬЯН И ТРИ МУШКЕТЕРА") << QByteArray("Д'Артаньян и три мушкетёра")
                                 << 0;
    QTest::newRow("another letter") << QByteArray("Брат") << QByteArray("Брак") << 1;
    // When one folded text begins the other, the shorter comes first: "брат" runs out where "брат
    // 2" goes on with a space, so the answer is -1.
    QTest::newRow("the whole text") << QByteArray("Брат") << QByteArray("брат 2") << -1;
    QTest::newRow("ё sorts as е") << QByteArray("ёж") << QByteArray("ель") << -1;
    // Unfolded, ё is U+0451 and lies after я, U+044F. The answer -1 holds only if ё is really
    // compared as е, U+0435.
    QTest::newRow("ё before я") << QByteArray("ёж") << QByteArray("я") << -1;
    QTest::newRow("Latin before Cyrillic") << QByteArray("Zorro") << QByteArray("Аватар") << -1;
    QTest::newRow("digits before letters") << QByteArray("9 рота") << QByteArray("Аватар") << -1;
    QTest::newRow("% is plain") << QByteArray("100%") << QByteArray("1000") << -1;
    QTest::newRow("empty first") << QByteArray("") << QByteArray("а") << -1;
    QTest::newRow("Ukrainian") << QByteArray("ЇЖАК ЄНОТ ІГОР") << QByteArray("їжак єнот ігор") << 0;
    QTest::newRow("final sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QByteArray("οδυσσευς") << 0;
    QTest::newRow("micro sign is mu") << QByteArray("µ") << QByteArray("Μ") << 0;
    QTest::newRow("long s is s") << QByteArray("ſ") << QByteArray("S") << 0;
    QTest::newRow("Cherokee folds to upper case") << QByteArray("ꭰ") << QByteArray("Ꭰ") << 0;
    // Cherokee folds upwards: ꭰ is U+AB70 and becomes U+13A0, just below Ꭱ at U+13A1, hence -1.
    // Left as it is, or with both sides lowered only in part, it would sort after.
    QTest::newRow("Cherokee order") << QByteArray("ꭰ") << QByteArray("Ꭱ") << -1;
    QTest::newRow("rounded ve is ве") << QByteArray("ᲀ") << QByteArray("В") << 0;
    // Folding is one character to one character, so ß never becomes two letters. It is compared as
    // U+00DF with s, U+0073, and comes out greater.
    QTest::newRow("ß is not ss") << QByteArray("ß") << QByteArray("SS") << 1;
    QTest::newRow("capital ß is ß") << QByteArray("ẞ") << QByteArray("ß") << 0;
    QTest::newRow("dotless ı is not i") << QByteArray("ı") << QByteArray("I") << 1;
}

void TestTextRulesServer::comparesTexts()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, order);
    expectOnBoth(SqliteCompare, ServerCompare, {a, b}, {QString::number(order)});
}

void TestTextRulesServer::matchesLike_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("escaped"); // by a backslash
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("prefix, other case") << QByteArray("мат%") << false << QByteArray("Матрица") << true;
    QTest::newRow("inside, upper case") << QByteArray("%МАТ%") << false << QByteArray("Математика") << true;
    QTest::newRow("Latin") << QByteArray("%matrix%") << false << QByteArray("The MATRIX") << true;
    QTest::newRow("е finds Ё") << QByteArray("елка") << false << QByteArray("Ёлка") << true;
    QTest::newRow("ё finds Е") << QByteArray("ёлка") << false << QByteArray("Елка") << true;
    QTest::newRow("е does not find ж") << QByteArray("е") << false << QByteArray("ж") << false;
    QTest::newRow("whole text") << QByteArray("брат") << false << QByteArray("Брат 2") << false;
    QTest::newRow("_ is one Cyrillic letter") << QByteArray("_") << false << QByteArray("я") << true;
    // я takes two bytes in UTF-8, so a matcher that counted bytes would wrongly accept two
    // underscores.
    QTest::newRow("_ is not one byte") << QByteArray("__") << false << QByteArray("я") << false;
    QTest::newRow("_ is a four-byte character") << QByteArray("_") << false << QByteArray("😀") << true;
    QTest::newRow("_ needs a character") << QByteArray("_") << false << QByteArray("") << false;
    QTest::newRow("_ inside a word") << QByteArray("М_трица") << false << QByteArray("Матрица") << true;
    QTest::newRow("pieces in order") << QByteArray("a%b%c") << false << QByteArray("aXbYc") << true;
    // After "a" the only "b" is the last character, so nothing is left in which to find "c". Each
    // piece must be found beyond the one before it.
    QTest::newRow("pieces out of order") << QByteArray("a%b%c") << false << QByteArray("aXcYb") << false;
    // With % empty, "aab" fails on the third letter of "aaab". The match succeeds only when % is
    // then made to take the first "a" and the rest is tried again.
    QTest::newRow("% must give back") << QByteArray("%aab") << false << QByteArray("aaab") << true;
    QTest::newRow("% alone, empty text") << QByteArray("%") << false << QByteArray("") << true;
    QTest::newRow("quote") << QByteArray("%'%") << false << QByteArray("Д'Артаньян") << true;
    QTest::newRow("final sigma") << QByteArray("%ΣΣΕΥΣ") << false << QByteArray("οδυσσευς") << true;
    QTest::newRow("micro sign finds mu") << QByteArray("µ%") << false << QByteArray("Μ-Zeit") << true;
    QTest::newRow("Cherokee") << QByteArray("ꭰ_") << false << QByteArray("Ꭰꭱ") << true;
    // PostgreSQL's LIKE treats a backslash as the escape unless told otherwise. These no-escape
    // rows check that Like switches that off: here the backslash matches itself and % takes "xyz".
    QTest::newRow("no escape: backslash is plain") << QByteArray("a\\%") << false << QByteArray("a\\xyz") << true;
    QTest::newRow("no escape: backslash before _") << QByteArray("a\\_") << false << QByteArray("a\\b") << true;
    QTest::newRow("no escape: backslash at the end") << QByteArray("AC\\") << false << QByteArray("ac\\") << true;
    QTest::newRow("escaped %") << QByteArray("100\\%") << true << QByteArray("100%") << true;
    QTest::newRow("escaped % is no wildcard") << QByteArray("100\\%") << true << QByteArray("1000") << false;
    // The pattern reads as 100, a literal percent sign, then a wildcard that takes " любви".
    QTest::newRow("escaped % then wildcard") << QByteArray("100\\%%") << true << QByteArray("100% любви") << true;
    QTest::newRow("escaped _") << QByteArray("a\\_b") << true << QByteArray("a_b") << true;
    QTest::newRow("escaped _ is no wildcard") << QByteArray("a\\_b") << true << QByteArray("aXb") << false;
    QTest::newRow("escaped escape") << QByteArray("a\\\\b") << true << QByteArray("a\\b") << true;
    // An escaped character that is no wildcard stands for itself, and it is still folded: \М
    // matches "м".
    QTest::newRow("escaped letter still folds") << QByteArray("\\М") << true << QByteArray("м") << true;
    QTest::newRow("escaped ё finds е") << QByteArray("\\ё%") << true << QByteArray("Ель") << true;
}

void TestTextRulesServer::matchesLike()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, escaped);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    expectOnBoth(sqliteLike(escaped), serverLike(escaped), {pattern, text}, {matches ? u"1"_s : u"0"_s});
}

// What a user types into the search is put between "%" and bound, as the
// film search does; its own "%" and "_" stay wildcards.
void TestTextRulesServer::searchesAsTyped_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("lower case, ё typed as е") << QByteArray("мушкетер") << names({"Д'Артаньян и три мушкетёра"});
    QTest::newRow("upper case finds Ё and Е") << QByteArray("ЁЛК") << names({"Ёлки", "ЕЛКИ"});
    QTest::newRow("Latin") << QByteArray("MATRIX") << names({"The Matrix"});
    // The bound pattern is "%100%%", in which the typed percent sign is one more wildcard, so
    // "1000 лет" is found beside "100% любви".
    QTest::newRow("typed %") << QByteArray("100%") << names({"100% любви", "1000 лет"});
    QTest::newRow("typed _") << QByteArray("Чук_и") << names({"Чук_и_Гек", "Чук и Гек"});
    QTest::newRow("quote") << QByteArray("д'арт") << names({"Д'Артаньян и три мушкетёра"});
    QTest::newRow("injection attempt") << QByteArray("x' OR '1'='1") << QStringList();
    QTest::newRow("backslash") << QByteArray("c\\d") << names({"AC\\DC"});
    QTest::newRow("backslash alone") << QByteArray("\\") << names({"AC\\DC"});
    // The pattern "%\%%" asks for a backslash anywhere. If the backslash were taken as an escape,
    // it would find "100% любви" instead.
    QTest::newRow("backslash before %") << QByteArray("\\%") << names({"AC\\DC"});
    // NULL LIKE '%' is NULL, not true, so WHERE drops that film: 13 of the 14 titles come back.
    QTest::newRow("% alone passes over NULL")
        << QByteArray("%")
        << names({"Матрица", "The Matrix", "Ёлки", "ЕЛКИ", "Брат", "брат 2", "100% любви", "1000 лет",
                  "Д'Артаньян и три мушкетёра", "Чук_и_Гек", "Чук и Гек", "AC\\DC", "Амели"});
    QTest::newRow("digits") << QByteArray("00") << names({"100% любви", "1000 лет"});
    QTest::newRow("nothing like it") << QByteArray("Жук") << QStringList();
}

void TestTextRulesServer::searchesAsTyped()
{
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, found);
    fill(Titles);
    expectOnBoth("SELECT NameR FROM Film WHERE NameR LIKE ?1 ORDER BY IndFilm",
                 sql(u"SELECT NameR FROM Film WHERE "_s + Like(u"NameR"_s, u"$1"_s) + u" ORDER BY IndFilm"_s),
                 {'%' + typed + '%'}, found);
}

// Every character the server can hold (all but NUL and the surrogates) in
// the order and with the ties TextRules gives, so no letter is left to the
// cases above; "İ" aside, as told in knownDifferences.
void TestTextRulesServer::everyCharacterOrdersAlike()
{
    // One line a character: its code point, and "=" where it ties with the one before.
    const Outcome server =
        run(m_pg.get(),
            sql(u"SELECT c || CASE WHEN f = lag(f) OVER (ORDER BY f, c) THEN ' =' ELSE '' END FROM "
                u"(SELECT c, "_s
                + Folded(u"chr(c)"_s)
                + u" AS f FROM generate_series(1, 1114111) c WHERE c NOT BETWEEN 55296 AND 57343 AND c <> 304) s "
                  u"ORDER BY f, c"_s));
    // The bounds in the statement must match the loop below: 1114111 is 0x10FFFF, 55296 to 57343
    // are the surrogates D800 to DFFF, and 304 is "İ". The window of lag sorts by f, c like the
    // whole query, so "=" refers to the line printed just before.
    QCOMPARE(server.error, QString());

    // Texts are indexed by code point and encoded once, since sorting compares each of them many
    // times. Entries for skipped code points stay empty and are not looked up.
    std::vector<QByteArray> texts(0x110000);
    std::vector<char32_t> codes;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (!QChar::isSurrogate(c) && c != U'İ') {
            texts[c] = utf8(c);
            codes.push_back(c);
        }
    }
    const auto compare = [&texts](char32_t a, char32_t b) {
        return TextRules::compare(texts[a].constData(), std::size_t(texts[a].size()), texts[b].constData(),
                                  std::size_t(texts[b].size()));
    };
    // The codes were added in ascending order and a stable sort keeps ties that way, as the
    // server's second sort column c does. So "A" and "a" give "65" and then "97 =" on both sides.
    std::stable_sort(codes.begin(), codes.end(), [&](char32_t a, char32_t b) { return compare(a, b) < 0; });
    // Equal counts are checked first, so the loop can index the server's rows by place without
    // running past their end.
    QCOMPARE(qsizetype(codes.size()), server.rows.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const QString line =
            QString::number(uint(codes[i])) + (i > 0 && compare(codes[i - 1], codes[i]) == 0 ? u" ="_s : QString());
        // The test stops at the first difference, because one misplaced character shifts the lines
        // after it and further reports would say nothing new.
        if (server.rows[qsizetype(i)] != line)
            QFAIL(qPrintable(
                u"place %1 in the order: TextRules has \"%2\", the server \"%3\" (code point, \"=\" "
                u"for a tie with the one before)"_s.arg(QString::number(i), line, server.rows[qsizetype(i)])));
    }
}

// Where the server cannot agree, each engine's answer is pinned here, so a
// difference that goes away (or changes) is seen.
void TestTextRulesServer::knownDifferences_data()
{
    // Each engine has its own expected string in the form shown() gives, so an error message is
    // pinned just as a result is.
    QTest::addColumn<QByteArray>("onSqlite");
    QTest::addColumn<QByteArray>("onServer");
    QTest::addColumn<QByteArrayList>("parameters");
    QTest::addColumn<QString>("sqliteGives");
    QTest::addColumn<QString>("serverGives");
    // lower() follows Unicode's lowercase mapping, U+0130 to "i"; the
    // folding has no simple mapping for it, and the server no folding at all.
    QTest::newRow("İ is i on the server")
        << SqliteCompare << ServerCompare << QByteArrayList{"İ", "i"} << u"1"_s << u"0"_s;
    // Without a folding "İ" stays U+0130, above j, and SQLite answers 1. The server has turned it
    // into i, which is below j, and answers -1.
    QTest::newRow("İ sorts as i on the server")
        << SqliteCompare << ServerCompare << QByteArrayList{"İ", "j"} << u"1"_s << u"-1"_s;
    // The server's LIKE refuses what SQLite's can never match.
    QTest::newRow("pattern ending in the escape")
        << sqliteLike(true) << serverLike(true) << QByteArrayList{"a\\", "a\\"} << u"0"_s
        << u"error: LIKE pattern must not end with escape character"_s;
    // SQLite bounds a pattern's length; the server does not.
    QTest::newRow("pattern over SQLite's limit")
        << sqliteLike(false) << serverLike(false) << QByteArrayList{QByteArray(50001, '%'), "a"}
        << u"error: LIKE or GLOB pattern too complex"_s << u"1"_s;
    // The server holds UTF-8 text only, so these never reach its rules.
    QTest::newRow("NUL in a text") << SqliteCompare << ServerCompare
                                   << QByteArrayList{QByteArray("a\0b", 3), QByteArray("A\0B", 3)} << u"0"_s
                                   << u"error: invalid byte sequence for encoding \"UTF8\": 0x00"_s;
    // The byte 0xFF occurs nowhere in valid UTF-8. SQLite takes the two equal texts and answers 0,
    // while the server refuses the parameter itself.
    QTest::newRow("bytes that are not UTF-8")
        << SqliteCompare << ServerCompare << QByteArrayList{"\xFF", "\xFF"} << u"0"_s
        << u"error: invalid byte sequence for encoding \"UTF8\": 0xff"_s;
}

void TestTextRulesServer::knownDifferences()
{
    QFETCH(QByteArray, onSqlite);
    QFETCH(QByteArray, onServer);
    QFETCH(QByteArrayList, parameters);
    QFETCH(QString, sqliteGives);
    QFETCH(QString, serverGives);
    QCOMPARE(shown(run(m_sqlite.get(), onSqlite, parameters)), sqliteGives);
    QCOMPARE(shown(run(m_pg.get(), onServer, parameters)), serverGives);
}

// The plans name the indexes of IndexSql: the statements as PgTextRules
// writes them match the indexed expressions, or the planner would not use
// them however large the table.
void TestTextRulesServer::indexesServeTheStatements()
{
    fill(Titles);
    // For a table of 14 rows the planner would read it whole and sort it. These settings only make
    // such plans look costly and do not forbid them, so a statement that no index can serve still
    // shows a sequential scan and fails the checks.
    QCOMPARE(run(m_pg.get(), "SET enable_seqscan = off").error, QString());
    QCOMPARE(run(m_pg.get(), "SET enable_sort = off").error, QString());
    const auto plan = [this](const QString &statement, const QList<QByteArray> &parameters = {}) {
        const Outcome outcome = run(m_pg.get(), sql(u"EXPLAIN "_s + statement), parameters);
        // An error from EXPLAIN is returned in place of the plan; it then lacks the index name,
        // and the failed check prints it.
        return outcome.error.isEmpty() ? outcome.rows.join(u'\n') : outcome.error;
    };
    const QString ordered = plan(u"SELECT NameR FROM Film ORDER BY "_s + OrderBy(u"NameR"_s));
    const QString equal =
        plan(u"SELECT NameR FROM Film WHERE "_s + Folded(u"NameR"_s) + u" = "_s + Folded(u"$1"_s), {"брат"});
    // The three letters between the wildcards form one whole trigram, which the trigram index
    // needs to narrow the search. With fewer letters it would have nothing to look up.
    const QString like = plan(u"SELECT NameR FROM Film WHERE "_s + Like(u"NameR"_s, u"$1"_s), {"%атр%"});
    const Outcome trigrams = run(m_pg.get(), "SELECT count(*) FROM pg_extension WHERE extname = 'pg_trgm'");
    // The connection is shared by the tests, so the planner settings are put back before the
    // checks below, any of which may leave the function early.
    QCOMPARE(run(m_pg.get(), "RESET ALL").error, QString());

    QVERIFY2(ordered.contains(u"film_namer_fold"_s), qPrintable(ordered));
    QVERIFY2(equal.contains(u"film_namer_fold"_s), qPrintable(equal));
    // The trigram check comes last, so a server without the extension has still been held to the
    // two checks on the folding index before the test is skipped.
    if (trigrams.rows != QStringList{u"1"_s})
        QSKIP("pg_trgm is not available on this server: no index for LIKE \"%...%\"");
    QVERIFY2(like.contains(u"film_namer_trgm"_s), qPrintable(like));
}

// The fixture's server takes no network connection, runs as an account of
// its own when the tests run as root, lives beside another, and leaves
// nothing behind.
void TestTextRulesServer::serverIsPrivateAndGoesAway()
{
    // An empty listen_addresses means no TCP at all: the server is reached only through the Unix
    // socket, whose directory the next line expects to be the cluster's own folder.
    QCOMPARE(run(m_pg.get(), "SHOW listen_addresses").rows, QStringList{QString()});
    QCOMPARE(run(m_pg.get(), "SHOW unix_socket_directories").rows, QStringList{m_server->folder()});
    const passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody);
    // PostgreSQL refuses to run as root, so under root the data directory must belong to nobody,
    // and otherwise to the account running the tests. The effective user decides, as it does for
    // new files.
    QCOMPARE(QFileInfo(m_server->folder() + u"/data"_s).ownerId(), geteuid() == 0 ? nobody->pw_uid : geteuid());

    // The path is kept outside the block because the second cluster is gone by the time it is
    // checked.
    QString folder;
    {
        const PgCluster other;
        QVERIFY2(other.failure().isEmpty(), qPrintable(other.failure()));
        folder = other.folder();
        // Declared after the cluster, the connection closes first at the end of the block. The
        // cluster's destructor then runs, and its folder must have vanished by the check that
        // follows.
        const PgConnection connection = other.connect();
        QCOMPARE(run(connection.get(), "SELECT current_database()").rows, QStringList{other.database()});
    }
    QVERIFY(!QFileInfo::exists(folder));
}

// The guiless main creates a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TestTextRulesServer)
#include "tst_textrules_server.moc"
