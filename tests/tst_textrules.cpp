// The catalogue's text rules: case-insensitive comparison of Russian and
// English text with "ё" as "е", its ordering, LIKE over UTF-8 code points,
// bytes that are not UTF-8, and the same rules seen through SQLite statements.
#include "platform/db/TextRules.h"
#include "tests/support/Statements.h"

#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A literal with its embedded NULs kept.
template <std::size_t N>
QByteArray raw(const char (&text)[N])
{
    // N counts the literal's closing NUL, so the text is N - 1 bytes. Passing the length keeps the
    // constructor from stopping at the first NUL: raw("a\0b") is three bytes, raw("\0") is one and
    // raw("") is none.
    return QByteArray(text, qsizetype(N - 1));
}

// A copy in a buffer of exactly its size, so a read past the end is a real
// overrun (and visible to a sanitizer), not a look at QByteArray's trailing NUL.
std::unique_ptr<char[]> exactCopy(const QByteArray &text)
{
    // Empty text gives an array of size zero whose pointer is not null, so empty operands reach
    // the code under test as a valid pointer with length 0.
    auto copy = std::make_unique<char[]>(std::size_t(text.size()));
    std::copy(text.begin(), text.end(), copy.get());
    return copy;
}

// Reduces a comparison result to -1, 0 or 1. A comparison function promises just the sign, so the
// tests can check for exact values only after this step.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Runs TextRules::compare on exact-size copies and returns its sign. Both copies have to stay
// alive until the call returns, which is why they are named locals.
int compare(const QByteArray &a, const QByteArray &b)
{
    const auto ca = exactCopy(a);
    const auto cb = exactCopy(b);
    return sign(TextRules::compare(ca.get(), std::size_t(a.size()), cb.get(), std::size_t(b.size())));
}

// Runs TextRules::like on exact-size copies, pattern first and text second. An escape of 0 means
// that there is no escape character, so a backslash in the pattern is then an ordinary one.
bool like(const QByteArray &pattern, const QByteArray &text, char32_t escape = 0)
{
    const auto cp = exactCopy(pattern);
    const auto ct = exactCopy(text);
    return TextRules::like(cp.get(), std::size_t(pattern.size()), ct.get(), std::size_t(text.size()), escape);
}

// Encodes one code point. It goes through fromUcs4 with a length of 1, so code points above U+FFFF
// become a surrogate pair in the QString and a single four-byte sequence in the result.
QByteArray utf8(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1).toUtf8();
}

// Films as the SQL tests know them, in key order.
const QList<QByteArray> Titles = {
    "Матрица",    "The Matrix", "Ёлки",
    "ЕЛКИ",       "Брат",       "брат 2",
    "100% любви", "1000 лет",   "Д'Артаньян и три мушкетёра",
    "Чук_и_Гек",  "Чук и Гек",  "Амели",
    "Жук",
};

} // namespace

// Qt Test calls the private slots as tests, and a slot named like a test plus "_data" supplies
// that test's rows. init() and cleanup() run around each row, so a row that changes the
// connection, such as by lowering a limit, does not affect the next one. The compare and like
// groups call the rules directly and do not touch the database; the sql group goes through m_db.
class TestTextRules : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // compare
    void caseAndYoFoldAway_data();
    void caseAndYoFoldAway();
    void alphabeticalOrder_data();
    void alphabeticalOrder();
    void sortsTitles_data();
    void sortsTitles();
    void foldsAsUnicodeDoes_data();
    void foldsAsUnicodeDoes();
    void asciiAgreesWithSqliteNocase();
    void invalidUtf8_data();
    void invalidUtf8();
    void embeddedNul_data();
    void embeddedNul();
    void orderIsConsistent_data();
    void orderIsConsistent();

    // like
    void likeWildcards_data();
    void likeWildcards();
    void likeFolding_data();
    void likeFolding();
    void likeEscape_data();
    void likeEscape();
    void likeOddBytes_data();
    void likeOddBytes();
    void likeBacktracking_data();
    void likeBacktracking();

    // through SQLite
    void sqlOrderBy();
    void sqlEquality_data();
    void sqlEquality();
    void sqlLike_data();
    void sqlLike();
    void sqlScalars_data();
    void sqlScalars();
    void sqlErrors_data();
    void sqlErrors();
    void sqlPatternLengthLimit();

private:
    // Owned by the fixture: opened in init(), closed in cleanup(), and null in between.
    sqlite3 *m_db = nullptr;
};

// Builds a fresh in-memory database for one test row. Each step is checked, and a failed check
// leaves init() at once, so a test body does not run on a half-built table.
void TestTextRules::init()
{
    QCOMPARE(sqlite3_open(":memory:", &m_db), SQLITE_OK);
    // Collations and functions belong to a connection, so this is needed after each open. The Name
    // column below asks for NOCASE by name, and SQLite's built-in NOCASE folds ASCII only, so the
    // Cyrillic expectations of the SQL tests depend on this call.
    QCOMPARE(TextRules::install(m_db), SQLITE_OK);
    QCOMPARE(run(m_db, "CREATE TABLE Film (Id INTEGER PRIMARY KEY, Name TEXT COLLATE NOCASE)").error, QString());
    // On an empty table SQLite numbers the rows from 1, so the 13 titles get Ids 1 to 13 in list
    // order. The SQL tests use ORDER BY Id to get that order back; moving a title in the list
    // changes their expected results.
    for (const QByteArray &title : Titles)
        QCOMPARE(run(m_db, "INSERT INTO Film (Name) VALUES (?)", {title}).error, QString());
    // One row without a name, with Id 14. It shows that NULL sorts first, is not matched by = or
    // LIKE, and is left out of count(DISTINCT).
    QCOMPARE(run(m_db, "INSERT INTO Film (Name) VALUES (NULL)").error, QString());
}

void TestTextRules::cleanup()
{
    // Closing the connection discards the in-memory database. SQLite treats closing a null handle
    // as a no-op, so this also works if no connection was made.
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Pairs that must compare as equal. Rows differ in how the two spellings are encoded, since a fold
// may change just the last byte, the lead byte as well, or the distance between the cases.
void TestTextRules::caseAndYoFoldAway_data()
{
    // Column names and types here must match the QFETCH calls in the test itself; Qt Test looks
    // them up by name at run time, not at compile time.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("Latin") << QByteArray("The Matrix") << QByteArray("tHE mATRIX");
    QTest::newRow("Russian") << QByteArray("Матрица") << QByteArray("мАТРИЦА");
    // Covers a change of lead byte halfway through: "П" to "п" is D0 9F to D0 BF, but "Р" to "р"
    // is D0 A0 to D1 80. "Ё" is left out of both strings and has its own rows.
    QTest::newRow("whole alphabet") << QByteArray("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")
                                    << QByteArray("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    // Here the lead byte is shared, D0 81 against D0 B5. In the rows with a small "ё" (D1 91) the
    // lead bytes differ too.
    QTest::newRow("Ё is е") << QByteArray("Ёлка") << QByteArray("елка");
    QTest::newRow("ё is Е") << QByteArray("ёлка") << QByteArray("Елка");
    QTest::newRow("ё is е") << QByteArray("мушкетёр") << QByteArray("мушкетер");
    QTest::newRow("Ё is ё") << QByteArray("ЁЖ") << QByteArray("ёж");
    QTest::newRow("Ukrainian Ї, Є, І") << QByteArray("ЇЖАК ЄНОТ ІГОР") << QByteArray("їжак єнот ігор");
    QTest::newRow("Serbian Ђ, Џ") << QByteArray("ЂАК ЏЕП") << QByteArray("ђак џеп");
    QTest::newRow("Ґ and Ѣ pairs") << QByteArray("ҐАНОК ѢЛЬ") << QByteArray("ґанок ѣль");
    // "Ӂ" is U+04C1 and its small letter U+04C2, while "Ә" is U+04D8 with U+04D9. Pairing by "even
    // is capital, odd is small" would work for the second and fail for the first.
    QTest::newRow("Ӂ pair starts on an odd code point") << QByteArray("ӁӃ") << QByteArray("ӂӄ");
    // The two forms are not neighbours: U+04C0 folds to U+04CF, fifteen code points away.
    QTest::newRow("palochka") << QByteArray("Ӏ") << QByteArray("ӏ");
    QTest::newRow("Kazakh Ә, Ө") << QByteArray("ӘӨ") << QByteArray("әө");
    QTest::newRow("German umlauts") << QByteArray("ÄÖÜ") << QByteArray("äöü");
    // Capital "Σ" has two small forms, "σ" and the word-final "ς". The three fold together, so the
    // last letter here matches although it is not the usual small sigma.
    QTest::newRow("Greek with final sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QByteArray("οδυσσευς");
    QTest::newRow("both scripts in one title") << QByteArray("Amélie / Амели") << QByteArray("AMÉLIE / АМЕЛИ");
    // The shared beginning is 21 bytes, and "Ё" and "е" also share the lead byte D0, so the first
    // differing byte is the second half of a letter. Decoding has to restart at the letter's first
    // byte for the two to fold together.
    QTest::newRow("long shared beginning, then Ё against е")
        << QByteArray("Брат: часть Ёлки") << QByteArray("Брат: часть елки");
}

// Checks both directions, because a fold applied to one operand only could pass in one of them.
void TestTextRules::caseAndYoFoldAway()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QCOMPARE(compare(a, b), 0);
    QCOMPARE(compare(b, a), 0);
}

// Pairs with a strict order. Several would come out the other way round if bytes or unfolded code
// points were compared.
void TestTextRules::alphabeticalOrder_data()
{
    QTest::addColumn<QByteArray>("lesser");
    QTest::addColumn<QByteArray>("greater");
    // By bytes "А" (D0 90) comes before "а" (D0 B0), which would put "Арбуз" first. Once folded,
    // the first letters tie and "б" before "р" decides.
    QTest::newRow("case does not outrank letters") << QByteArray("абрикос") << QByteArray("Арбуз");
    QTest::newRow("Latin case does not outrank letters") << QByteArray("apple") << QByteArray("Banana");
    // "Ё" is U+0401, before "А" at U+0410, so unfolded it would sort ahead of the whole alphabet.
    // Folded to "е" it falls between "д" and "ж", as this row and the next one check.
    QTest::newRow("Ё after Д") << QByteArray("Дом") << QByteArray("Ёж");
    QTest::newRow("Ё before Ж") << QByteArray("Ёж") << QByteArray("Жук");
    // The small "ё" is U+0451, after "я" at U+044F. As "е" it ties with the first letter of "ель",
    // and "ж" before "л" settles the order.
    QTest::newRow("ё sorts as е, not after я") << QByteArray("ёж") << QByteArray("ель");
    QTest::newRow("ё before я") << QByteArray("ёж") << QByteArray("я");
    QTest::newRow("empty first") << QByteArray() << QByteArray("а");
    QTest::newRow("prefix first") << QByteArray("Мат") << QByteArray("матрица");
    QTest::newRow("prefix first, other case") << QByteArray("МАТРИЦА") << QByteArray("матрица 2");
    QTest::newRow("prefix first, ё against е") << QByteArray("Ёлки") << QByteArray("елки 2");
    QTest::newRow("Latin before Cyrillic") << QByteArray("Zorro") << QByteArray("Аватар");
    QTest::newRow("digits before letters") << QByteArray("9 рота") << QByteArray("Аватар");
    // "Д" is D0 94 and "Е" is D0 95, so the lead byte says nothing and the second one decides.
    QTest::newRow("difference in the second byte of a letter") << QByteArray("Д") << QByteArray("Е");
    // A shared beginning is skipped eight bytes at a time: differences on either side of those steps.
    QTest::newRow("difference in the eighth byte") << QByteArray("abcdefg1") << QByteArray("abcdefg2");
    // The first eight bytes are equal and can be skipped in one step, which leaves one byte on
    // each side for the ordinary comparison.
    QTest::newRow("difference in the ninth byte") << QByteArray("abcdefgh1") << QByteArray("abcdefgh2");
    // The common text is 29 bytes and the last letters share D0, so the first difference is in
    // byte 31, in the middle of a letter and after three full steps of eight.
    QTest::newRow("long shared beginning, difference in a letter's second byte")
        << QByteArray("Война и мир, том Д") << QByteArray("Война и мир, том Е");
    // The bytes and the rule disagree here: "а" is D0 B0 and "Б" is D0 91, yet "а" has to come
    // first. The difference must be folded before it is judged.
    QTest::newRow("long shared beginning, case differs after it")
        << QByteArray("Война и мир, том а") << QByteArray("Война и мир, том Б");
    QTest::newRow("Greek, other case") << QByteArray("ΑΒΓ") << QByteArray("αβδ");
}

void TestTextRules::alphabeticalOrder()
{
    QFETCH(QByteArray, lesser);
    QFETCH(QByteArray, greater);
    QCOMPARE(compare(lesser, greater), -1);
    QCOMPARE(compare(greater, lesser), 1);
}

// Lists in their expected order. No list may hold two entries that compare as equal: std::sort
// does not keep the order of ties, so the result would no longer be fixed.
void TestTextRules::sortsTitles_data()
{
    QTest::addColumn<QByteArrayList>("sorted");
    QTest::newRow("Russian") << QByteArrayList{"абрикос", "Арбуз", "вишня", "Дом", "Ёж", "Ель", "жук", "Зима", "ЯГОДА"};
    QTest::newRow("English") << QByteArrayList{"avatar", "Back to the Future", "casablanca", "Casino",
                                               "Matrix", "matrix reloaded",    "Zorro"};
    // Digits are compared as characters, not as numbers, so "12" comes before "9".
    QTest::newRow("mixed") << QByteArrayList{"12 стульев", "9 рота", "Avatar", "zorro",
                                             "Аватар",     "ёлки",   "Ёлки 2", "Яйца судьбы"};
    // A space sorts before letters, which puts "БРАТ 2" ahead of "братва"; then "в" before "ь"
    // puts "братва" ahead of "Братья".
    QTest::newRow("prefixes") << QByteArrayList{"Брат", "БРАТ 2", "братва", "Братья"};
}

void TestTextRules::sortsTitles()
{
    QFETCH(QByteArrayList, sorted);
    // A fixed seed, so that a failing shuffle comes back on the next run of the same build.
    std::mt19937 random(20240501);
    for (int round = 0; round < 20; ++round) {
        QByteArrayList titles = sorted;
        std::shuffle(titles.begin(), titles.end(), random);
        // The predicate must be strict. With <= an element would be less than itself, which
        // std::sort does not allow.
        std::sort(titles.begin(), titles.end(),
                  [](const QByteArray &a, const QByteArray &b) { return compare(a, b) < 0; });
        QCOMPARE(titles, sorted);
    }
}

void TestTextRules::foldsAsUnicodeDoes_data()
{
    QTest::addColumn<QList<char32_t>>("codePoints");
    // Both ends are included. The optional list is extended and returned, so calls can be nested:
    // the innermost range is built first and comes first in the result.
    const auto range = [](char32_t first, char32_t last, QList<char32_t> list = {}) {
        for (char32_t c = first; c <= last; ++c)
            list.append(c);
        return list;
    };
    // 432 code points, so 186,624 ordered pairs. Some fold out of the range: "µ" (U+00B5) folds to
    // Greek U+03BC, and "ſ" (U+017F) to plain "s", so their places differ from their code points.
    QTest::newRow("Latin-1 and Latin Extended") << range(0xA0, 0x24F);
    QTest::newRow("Greek") << range(0x370, 0x3FF);
    QTest::newRow("Cyrillic") << range(0x400, 0x4FF);
    // Letters that fold into the Cyrillic block from outside it.
    QTest::newRow("Cyrillic with Supplement and Extended-C")
        << range(0x1C80, 0x1C88, range(0x500, 0x52F, range(0x400, 0x4FF)));
}

// Every pair orders as Unicode simple case folding orders it, "ё" being "е".
void TestTextRules::foldsAsUnicodeDoes()
{
    QFETCH(QList<char32_t>, codePoints);
    // The expected sort key of a code point. U+0401 and U+0451 are sent to U+0435, the key that
    // "Е" and "е" get from Unicode folding, so the four letters tie.
    const auto key = [](char32_t c) -> char32_t { return c == 0x401 || c == 0x451 ? 0x435 : QChar::toCaseFolded(c); };
    const auto hex = [](char32_t c) { return QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'); };
    // Encoded once up front, not once for each pair in the double loop below.
    QList<QByteArray> texts;
    for (char32_t c : codePoints)
        texts.append(utf8(c));
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        // Starts from 0 and not from i, so each pair is tried in both directions and each letter
        // is also compared with itself.
        for (qsizetype j = 0; j < codePoints.size(); ++j) {
            const char32_t ki = key(codePoints[i]);
            const char32_t kj = key(codePoints[j]);
            // The keys are unsigned, so a plain subtraction would wrap round when ki is smaller.
            // This form gives -1, 0 or 1, the same values compare() returns.
            const int expected = (ki > kj) - (ki < kj);
            // QFAIL leaves the test at the first mismatch and names the two code points; the row
            // name alone would tell only the block.
            if (compare(texts[i], texts[j]) != expected)
                QFAIL(qPrintable(u"U+%1 against U+%2: got %3, want %4"_s.arg(hex(codePoints[i]), hex(codePoints[j]))
                                     .arg(compare(texts[i], texts[j]))
                                     .arg(expected)));
        }
    }
}

// For plain ASCII the result must be what SQLite's own NOCASE gives.
void TestTextRules::asciiAgreesWithSqliteNocase()
{
    QList<QByteArray> texts;
    // Starts at 1 because sqlite3_stricmp reads NUL-terminated strings and could not see a NUL
    // character. The end value 127 still fits a signed char, so the loop ends on platforms where
    // char is signed.
    for (char c = 1; c < 127; ++c)
        texts.append(QByteArray(1, c));
    // Words with characters that lie between "Z" and "a" in ASCII. They show which case the fold
    // goes to: "_" is 0x5F, before "b" (0x62) but after "B" (0x42), so "a_c" sorts before "abc"
    // only when letters are folded to lower case.
    for (const char *word : {"abc", "ABD", "ab", "a_c", "a[c", "A^", "a`", "z{", "Z|", "@a", "1Ab"})
        texts.append(QByteArray(word));
    for (const QByteArray &a : texts) {
        for (const QByteArray &b : texts) {
            // sqlite3_stricmp may return values other than -1 and 1, so its result goes through
            // sign() as well.
            const int expected = sign(sqlite3_stricmp(a.constData(), b.constData()));
            if (compare(a, b) != expected)
                QFAIL(qPrintable(
                    u"\"%1\" against \"%2\": got %3, want %4"_s.arg(QString::fromLatin1(a), QString::fromLatin1(b))
                        .arg(compare(a, b))
                        .arg(expected)));
        }
    }
}

// Bytes that do not form a valid sequence have to keep their identity. Turning each of them into
// one replacement character would make different texts equal, and a unique key or a search by
// value would then mix them up.
void TestTextRules::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("stray byte equals itself") << raw("\xFF") << raw("\xFF") << true;
    // Neither byte can occur in UTF-8. They would compare as equal if both were decoded to U+FFFD.
    QTest::newRow("stray bytes differ") << raw("\xFE") << raw("\xFF") << false;
    QTest::newRow("stray continuation byte equals itself") << raw("\x81") << raw("\x81") << true;
    // 81 is the second byte of "Ё" (D0 81); on its own it must not be taken for the letter.
    QTest::newRow("stray continuation byte is no letter") << raw("\x81") << raw("Ё") << false;
    QTest::newRow("lone lead byte is not the letter") << raw("\xD0") << raw("\xD0\x90") << false;
    QTest::newRow("truncated letter at the end") << raw("Мат\xD1") << raw("Мать") << false;
    QTest::newRow("truncated four-byte sequence") << raw("\xF0\x9F\x98") << raw("\xF0\x9F\x98\x80") << false;
    // C0 AF would decode to "/" in a decoder that does not reject forms longer than needed.
    QTest::newRow("overlong slash is no slash") << raw("\xC0\xAF") << raw("/") << false;
    // These would be U+D800 and U+D801, which UTF-8 does not allow. They remain distinguishable by
    // their last byte.
    QTest::newRow("encoded surrogates differ") << raw("\xED\xA0\x80") << raw("\xED\xA0\x81") << false;
    // The literal is split because a hex escape takes in as many hex digits as follow, and "A" is
    // one: "\xD0A" would be a single escape. In the data, the lone D0 must not swallow the letter
    // after it, which still folds.
    QTest::newRow("letter after a lone lead byte still folds") << raw("\xD0"
                                                                      "A")
                                                               << raw("\xD0"
                                                                      "a")
                                                               << true;
    QTest::newRow("Cyrillic after a stray byte still folds") << raw("\xFF"
                                                                    "Ё")
                                                             << raw("\xFF"
                                                                    "е")
                                                             << true;
    // E2 82 is the start of a three-byte character such as "€" (E2 82 AC). The "Ж" that follows
    // has to be decoded from its own first byte, not used up as the missing third one.
    QTest::newRow("letter after a cut sequence still folds") << raw("\xE2\x82"
                                                                    "Ж")
                                                             << raw("\xE2\x82"
                                                                    "ж")
                                                             << true;
}

void TestTextRules::invalidUtf8()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    // The rows fix equality but not which of two unequal texts comes first. The next check just
    // requires that swapping the operands flips the sign.
    QCOMPARE(compare(a, b) == 0, equal);
    QCOMPARE(compare(b, a), -compare(a, b));
}

// The length, not a NUL, ends a text. A comparison of C strings would find the two sides equal in
// each of these rows except the last, where folding is needed as well.
void TestTextRules::embeddedNul_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("text after NUL counts") << raw("a\0b") << raw("a\0c") << -1;
    QTest::newRow("case after NUL folds") << raw("a\0B") << raw("a\0b") << 0;
    QTest::newRow("trailing NUL makes it longer") << raw("a\0") << raw("a") << 1;
    QTest::newRow("NUL alone is not empty") << raw("\0") << QByteArray() << 1;
    QTest::newRow("Cyrillic around NUL") << raw("Ё\0ж") << raw("е\0Ж") << 0;
}

void TestTextRules::embeddedNul()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, order);
    QCOMPARE(compare(a, b), order);
    QCOMPARE(compare(b, a), -order);
}

void TestTextRules::orderIsConsistent_data()
{
    QTest::addColumn<QByteArrayList>("texts");
    // "Ѐ" (D0 80) and "ѐ" fold to each other but not to "е", although their bytes lie next to
    // those of "Ё" (D0 81) and "ё". The cut and stray bytes check that undecodable input also has
    // a fixed place among the letters.
    QTest::newRow("neighbours that share leading bytes") << QByteArrayList{raw(""),
                                                                           raw("Д"),
                                                                           raw("Е"),
                                                                           raw("е"),
                                                                           raw("Ё"),
                                                                           raw("ё"),
                                                                           raw("Ѐ"),
                                                                           raw("ѐ"),
                                                                           raw("Ж"),
                                                                           raw("я"),
                                                                           raw("\xD0"),
                                                                           raw("\xD0"
                                                                               "A"),
                                                                           raw("\xD1"),
                                                                           raw("\x81"),
                                                                           raw("\xD0\x81\x81"),
                                                                           raw("\xFF"),
                                                                           raw("a"),
                                                                           raw("A"),
                                                                           raw("a\0"),
                                                                           raw("\0"),
                                                                           raw("Ёлка"),
                                                                           raw("елка"),
                                                                           raw("ЕЛКИ"),
                                                                           raw("Ёлк\xD0"),
                                                                           raw("€"),
                                                                           raw("\xE2\x82"),
                                                                           raw("ß"),
                                                                           raw("Σ"),
                                                                           raw("ς"),
                                                                           raw("σ")};

    // Random strings from pieces that cut across each other's bytes.
    const QByteArrayList pieces = {raw("a"),    raw("A"),    raw("_"),    raw(" "),    raw("е"),    raw("Е"),
                                   raw("ё"),    raw("Ё"),    raw("ж"),    raw("Я"),    raw("ѐ"),    raw("\xD0"),
                                   raw("\xD1"), raw("\x81"), raw("\x91"), raw("\xB5"), raw("\xFF"), raw("\xE2\x82"),
                                   raw("€"),    raw("ς"),    raw("Σ"),    raw("\0")};
    std::mt19937 random(7);
    // Pieces may join into letters when put side by side: D0 then 81 makes "Ё", D1 then 91 makes
    // "ё". Others stay broken, such as E2 82 without its third byte.
    QByteArrayList soup;
    for (int i = 0; i < 90; ++i) {
        QByteArray text;
        // The number of pieces, 0 to 5, is drawn once and counted down, so empty strings occur.
        // Both ends of the distribution are included, hence size() - 1 for the index below.
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
            text += pieces[std::uniform_int_distribution<qsizetype>(0, pieces.size() - 1)(random)];
        soup.append(text);
    }
    QTest::newRow("byte soup") << soup;
}

// Sorting relies on a total preorder: reflexive, antisymmetric, transitive.
void TestTextRules::orderIsConsistent()
{
    QFETCH(QByteArrayList, texts);
    const qsizetype n = texts.size();
    // An n by n table where order[i * n + j] holds compare(texts[i], texts[j]). For the 90 random
    // strings that takes 8,100 comparisons, while the search for bad triples below can visit up to
    // 729,000.
    std::vector<int> order(std::size_t(n * n));
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = 0; j < n; ++j)
            order[std::size_t(i * n + j)] = compare(texts[i], texts[j]);
    const auto at = [&](qsizetype i, qsizetype j) { return order[std::size_t(i * n + j)]; };
    // Shown as hex because the texts contain NULs and bytes that are not UTF-8, which would be
    // lost or altered in a printed string.
    const auto show = [&](qsizetype i) { return QString::fromLatin1(texts[i].toHex(' ')); };

    for (qsizetype i = 0; i < n; ++i) {
        QVERIFY2(at(i, i) == 0, qPrintable(show(i)));
        for (qsizetype j = 0; j < n; ++j) {
            QVERIFY2(at(i, j) == -at(j, i), qPrintable(show(i) + u" / "_s + show(j)));
            // Transitivity says something only if the first text is not greater than the second.
            // The pair the other way round is reached when i and j change places.
            if (at(i, j) > 0)
                continue;
            for (qsizetype k = 0; k < n; ++k) {
                // Ties are included on purpose. With "<=" in both steps, a text equal to two
                // others also forces those two to be equal, since the same triple is checked in
                // reverse.
                if (at(j, k) <= 0 && at(i, k) > 0)
                    QFAIL(qPrintable(show(i) + u" <= "_s + show(j) + u" <= "_s + show(k)
                                     + u" but not the first <= the last"_s));
            }
        }
    }
}

// Without a wildcard at its end the pattern must cover the whole text, and "_" stands for one
// character, whatever its length in bytes.
void TestTextRules::likeWildcards_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("empty matches empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("empty pattern, some text") << QByteArray() << QByteArray("a") << false;
    QTest::newRow("whole text") << QByteArray("Брат") << QByteArray("Брат") << true;
    QTest::newRow("no partial match without %") << QByteArray("Брат") << QByteArray("Брат 2") << false;
    QTest::newRow("% matches empty") << QByteArray("%") << QByteArray() << true;
    QTest::newRow("prefix") << QByteArray("Мат%") << QByteArray("Матрица") << true;
    QTest::newRow("suffix") << QByteArray("%ица") << QByteArray("Матрица") << true;
    // The "a" is found, but the pattern ends there while the text still has "b", so finding the
    // piece is not enough.
    QTest::newRow("suffix must end the text") << QByteArray("%a") << QByteArray("ab") << false;
    QTest::newRow("inner") << QByteArray("%три%") << QByteArray("Матрица") << true;
    QTest::newRow("pieces in order") << QByteArray("a%b%c") << QByteArray("aXbYc") << true;
    QTest::newRow("pieces out of order") << QByteArray("a%b%c") << QByteArray("aXcYb") << false;
    QTest::newRow("runs of %") << QByteArray("%%%") << QByteArray("x") << true;
    QTest::newRow("_ is one Cyrillic letter") << QByteArray("_") << QByteArray("я") << true;
    // "я" is two bytes (D1 8F), so a matcher that counted bytes would accept this row.
    QTest::newRow("_ is not one byte") << QByteArray("__") << QByteArray("я") << false;
    QTest::newRow("_ inside a word") << QByteArray("М_трица") << QByteArray("Матрица") << true;
    QTest::newRow("_ is a three-byte character") << QByteArray("_") << QByteArray("€") << true;
    QTest::newRow("_ is a four-byte character") << QByteArray("_") << QByteArray("😀") << true;
    QTest::newRow("_ needs a character") << QByteArray("_") << QByteArray() << false;
    QTest::newRow("%_ needs a character") << QByteArray("%_") << QByteArray() << false;
    QTest::newRow("_ between %") << QByteArray("%_%") << QByteArray("ж") << true;
    // The two "_" need two characters however little the "%" signs take, and the text has one.
    QTest::newRow("two _ between %") << QByteArray("%__%") << QByteArray("ж") << false;
    QTest::newRow("count of _ in Cyrillic") << QByteArray("Бра_") << QByteArray("Брат") << true;
    QTest::newRow("_ then %") << QByteArray("_%") << QByteArray("Ёж") << true;
}

void TestTextRules::likeWildcards()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QCOMPARE(like(pattern, text), matches);
}

// LIKE folds letters as compare() does, in the pattern and in the text alike, so the rows put the
// capital or the "ё" now on one side, now on the other.
void TestTextRules::likeFolding_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower-case search, capitalised title") << QByteArray("мат%") << QByteArray("Матрица") << true;
    QTest::newRow("upper-case search") << QByteArray("%МАТ%") << QByteArray("Математика") << true;
    QTest::newRow("Latin") << QByteArray("%matrix%") << QByteArray("The MATRIX") << true;
    QTest::newRow("е finds Ё") << QByteArray("елка") << QByteArray("Ёлка") << true;
    QTest::newRow("ё finds Е") << QByteArray("ёлка") << QByteArray("Елка") << true;
    QTest::newRow("Ё finds ё inside") << QByteArray("%ЁЖ%") << QByteArray("морской ёжик") << true;
    // The two letters differ only in their second byte, D0 B5 against D0 B6.
    QTest::newRow("е does not find ж") << QByteArray("е") << QByteArray("ж") << false;
    QTest::newRow("Ukrainian") << QByteArray("ї%") << QByteArray("Їжак") << true;
    QTest::newRow("Greek final sigma") << QByteArray("%ΣΣΕΥΣ") << QByteArray("οδυσσευς") << true;
}

void TestTextRules::likeFolding()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QCOMPARE(like(pattern, text), matches);
}

// The escape is stored as uint and turned back into char32_t by the test; 0 means none. A
// backslash is doubled in the C++ literals, so "100\\%" is the pattern 100\%.
void TestTextRules::likeEscape_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<uint>("escape");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("escaped %") << QByteArray("100\\%") << uint('\\') << QByteArray("100%") << true;
    QTest::newRow("escaped % is no wildcard") << QByteArray("100\\%") << uint('\\') << QByteArray("1000") << false;
    // The first "%" is escaped and must be in the text; the second is still a wildcard and takes
    // the rest, " любви".
    QTest::newRow("escaped % then wildcard") << QByteArray("100\\%%") << uint('\\') << QByteArray("100% любви") << true;
    QTest::newRow("escaped _") << QByteArray("a\\_b") << uint('\\') << QByteArray("a_b") << true;
    QTest::newRow("escaped _ is no wildcard") << QByteArray("a\\_b") << uint('\\') << QByteArray("aXb") << false;
    QTest::newRow("escaped escape") << QByteArray("a\\\\b") << uint('\\') << QByteArray("a\\b") << true;
    QTest::newRow("escaped letter still folds") << QByteArray("\\М") << uint('\\') << QByteArray("м") << true;
    // A trailing escape has no character to make literal, so the pattern fails. It does not fall
    // back to matching itself either, as the next row shows with a text that ends in a backslash.
    QTest::newRow("trailing escape never matches") << QByteArray("a\\") << uint('\\') << QByteArray("a") << false;
    QTest::newRow("trailing escape, text has it") << QByteArray("a\\") << uint('\\') << QByteArray("a\\") << false;
    QTest::newRow("trailing escape after %") << QByteArray("%\\") << uint('\\') << QByteArray("abc") << false;
    // The escape is compared exactly: "x" is not the escape "X", so it stays an ordinary letter,
    // and as such it folds and matches "X".
    QTest::newRow("escape is case-sensitive") << QByteArray("ax") << uint('X') << QByteArray("aX") << true;
    QTest::newRow("Cyrillic escape") << QByteArray("50ж%") << uint(U'ж') << QByteArray("50%") << true;
    // The escape is recognised before the wildcards. The "%" is therefore an escape with nothing
    // after it, and the pattern cannot match; doubled, as in the next row, it means a literal "%".
    QTest::newRow("% as escape loses its wildcard") << QByteArray("a%") << uint('%') << QByteArray("ab") << false;
    QTest::newRow("% as escape, doubled") << QByteArray("a%%") << uint('%') << QByteArray("a%") << true;
    QTest::newRow("_ as escape, doubled") << QByteArray("a__") << uint('_') << QByteArray("a_") << true;
    QTest::newRow("_ as escape loses its wildcard") << QByteArray("a_") << uint('_') << QByteArray("ab") << false;
    QTest::newRow("no escape: backslash is plain") << QByteArray("a\\%") << 0u << QByteArray("a\\xyz") << true;
}

void TestTextRules::likeEscape()
{
    QFETCH(QByteArray, pattern);
    QFETCH(uint, escape);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QCOMPARE(like(pattern, text, char32_t(escape)), matches);
}

// Each byte that belongs to no valid sequence counts as one character, for "_" as well as for
// literal matching, and NUL is a character like the others.
void TestTextRules::likeOddBytes_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("NUL is a character for _") << raw("a_b") << raw("a\0b") << true;
    QTest::newRow("text goes on past NUL") << raw("a") << raw("a\0") << false;
    QTest::newRow("% runs past NUL") << raw("%b") << raw("a\0b") << true;
    QTest::newRow("NUL in the pattern") << raw("Ё\0%") << raw("е\0ж") << true;
    QTest::newRow("stray byte matches itself") << raw("%\xFF%")
                                               << raw("a\xFF"
                                                      "b")
                                               << true;
    QTest::newRow("stray byte is one character") << raw("a_b")
                                                 << raw("a\xFF"
                                                        "b")
                                                 << true;
    QTest::newRow("stray byte is not the letter") << raw("\xD0") << raw("\xD0\x90") << false;
    // "ж" is D0 B6, so the text does end in the byte B6. "%" may stop only between characters, so
    // it cannot leave half a letter for the rest of the pattern.
    QTest::newRow("stray byte never matches inside a letter") << raw("%\xB6") << raw("жж") << false;
    QTest::newRow("truncated text end") << raw("Мат_") << raw("Мат\xD1") << true;
    // ED A0 80 is not a valid sequence, so its bytes are counted one by one and need three "_". In
    // the next row C0 AF counts as two, too many for a single "_".
    QTest::newRow("encoded surrogate is three characters") << raw("___") << raw("\xED\xA0\x80") << true;
    QTest::newRow("overlong form is two characters") << raw("_") << raw("\xC0\xAF") << false;
    QTest::newRow("truncated pattern end") << raw("Мат\xD1") << raw("Мать") << false;
}

void TestTextRules::likeOddBytes()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QCOMPARE(like(pattern, text), matches);
}

// Cases where the first place tried for a piece is wrong, and long texts where trying each
// combination of places would take far too long.
void TestTextRules::likeBacktracking_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    // At the first position "aa" fits but the third "a" is not "b". The "%" has to take one more
    // character, and then "aab" fits.
    QTest::newRow("% must give back") << QByteArray("%aab") << QByteArray("aaab") << true;
    QTest::newRow("second piece after the first") << QByteArray("%ab%ba") << QByteArray("abba") << true;
    // "ab" uses the only "b", so "ba" has nothing to start from. In the row above, the text has a
    // second "b" for it.
    QTest::newRow("pieces may not overlap") << QByteArray("%ab%ba") << QByteArray("aba") << false;
    QTest::newRow("_ and % together") << QByteArray("_%_%_") << QByteArray("ab") << false;
    QTest::newRow("_ and % together, enough") << QByteArray("_%_%_") << QByteArray("abc") << true;
    // There are about 2.7e19 ways to place five "a" in 20,000 letters. It is enough to find each
    // piece at its earliest place and move just the latest "%" on, since an earlier piece gains
    // nothing by starting later.
    QTest::newRow("pathological, no match") << QByteArray("%a%a%a%a%a%b") << QByteArray("a").repeated(20000) << false;
    QTest::newRow("pathological, match at the end")
        << QByteArray("%a%a%a%a%a%b") << QByteArray("a").repeated(20000) + 'b' << true;
    QTest::newRow("pathological Cyrillic")
        << QByteArray("%аб%аб%аб%аб%в") << QByteArray("аб").repeated(10000) + "г" << false;
    // The text has no "a", so the first "%" is tried at each letter in turn, with "_" taking a
    // two-byte letter each time.
    QTest::newRow("pathological with _") << QByteArray("%_a%_a%_a%_b") << QByteArray("ж").repeated(20000) << false;
}

// No time is measured here. A matcher that tries the combinations would show itself by a run that
// does not end.
void TestTextRules::likeBacktracking()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QCOMPARE(like(pattern, text), matches);
}

void TestTextRules::sqlOrderBy()
{
    // Ties ("Ёлки", "ЕЛКИ") go by key, so the order is fully determined.
    const Outcome outcome = run(m_db, "SELECT Name FROM Film ORDER BY Name, Id");
    QCOMPARE(outcome.error, QString());
    // SQLite puts NULL first in ascending order. "100% любви" is before "1000 лет" because "%"
    // (0x25) is less than "0" (0x30), and "Чук и Гек" is before "Чук_и_Гек" because a space (0x20)
    // is less than "_" (0x5F).
    QCOMPARE(outcome.rows,
             QStringList{Null}
                 + names({"100% любви", "1000 лет", "The Matrix", "Амели", "Брат", "брат 2",
                          "Д'Артаньян и три мушкетёра", "Ёлки", "ЕЛКИ", "Жук", "Матрица", "Чук и Гек", "Чук_и_Гек"}));
}

// The expected names are in Id order, as the query in the test returns them.
void TestTextRules::sqlEquality_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("ё finds Ё and Е") << QByteArray("ёлки") << names({"Ёлки", "ЕЛКИ"});
    QTest::newRow("е finds Ё and Е") << QByteArray("елки") << names({"Ёлки", "ЕЛКИ"});
    QTest::newRow("upper-case Cyrillic") << QByteArray("МАТРИЦА") << names({"Матрица"});
    QTest::newRow("Latin") << QByteArray("the matrix") << names({"The Matrix"});
    // "брат 2" is in the table too and must not be found, since = compares the full value.
    QTest::newRow("whole value only") << QByteArray("брат") << names({"Брат"});
    QTest::newRow("quote and е for ё") << QByteArray("Д'АРТАНЬЯН И ТРИ МУШКЕТЕРА")
                                       << names({"Д'Артаньян и три мушкетёра"});
    QTest::newRow("% is plain for =") << QByteArray("100%") << QStringList();
}

void TestTextRules::sqlEquality()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, found);
    // The bound value has no collation of its own, so the comparison takes the one declared on the
    // Name column.
    const Outcome outcome = run(m_db, "SELECT Name FROM Film WHERE Name = ? ORDER BY Id", {value});
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.rows, found);
}

void TestTextRules::sqlLike_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("withEscape");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("prefix, lower case") << QByteArray("мат%") << false << names({"Матрица"});
    QTest::newRow("inside, upper case Latin") << QByteArray("%MATRIX%") << false << names({"The Matrix"});
    QTest::newRow("е finds Ё") << QByteArray("елк_") << false << names({"Ёлки", "ЕЛКИ"});
    QTest::newRow("ё inside the title") << QByteArray("%мушкетер%") << false << names({"Д'Артаньян и три мушкетёра"});
    QTest::newRow("_ is one letter") << QByteArray("бра_") << false << names({"Брат"});
    // Without an ESCAPE clause "%" stays a wildcard, so "1000 лет" is found as well. The next row
    // escapes the first "%" and finds just the title that contains the sign.
    QTest::newRow("% keeps its meaning") << QByteArray("100%") << false << names({"100% любви", "1000 лет"});
    QTest::newRow("escaped %") << QByteArray("100\\%%") << true << names({"100% любви"});
    // The "_" in the pattern also matches the spaces of "Чук и Гек"; the escaped form in the next
    // row does not.
    QTest::newRow("_ keeps its meaning") << QByteArray("Чук_и_Гек") << false << names({"Чук_и_Гек", "Чук и Гек"});
    QTest::newRow("escaped _") << QByteArray("Чук\\_и\\_Гек") << true << names({"Чук_и_Гек"});
    QTest::newRow("quote in the value") << QByteArray("%'%") << false << names({"Д'Артаньян и три мушкетёра"});
    // The pattern has no backslash, so the ESCAPE clause must not change the result.
    QTest::newRow("quote, escape clause") << QByteArray("д'арт%") << true << names({"Д'Артаньян и три мушкетёра"});
    // The value is bound and not pasted into the SQL, so its quotes are part of the pattern, and
    // no title fits it.
    QTest::newRow("injection attempt") << QByteArray("x' OR '1'='1") << false << QStringList();
    // NULL LIKE '%' is NULL and not true, so WHERE drops the nameless row, and the 13 titles are
    // left.
    QTest::newRow("% passes over NULL") << QByteArray("%") << false
                                        << names({"Матрица", "The Matrix", "Ёлки", "ЕЛКИ", "Брат", "брат 2",
                                                  "100% любви", "1000 лет", "Д'Артаньян и три мушкетёра", "Чук_и_Гек",
                                                  "Чук и Гек", "Амели", "Жук"});
}

void TestTextRules::sqlLike()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, withEscape);
    QFETCH(QStringList, found);
    // The C++ literal '\\' reaches SQLite as one backslash between quotes. SQL strings give a
    // backslash no special meaning, so this is a valid escape of one character.
    const QByteArray sql = withEscape ? "SELECT Name FROM Film WHERE Name LIKE ? ESCAPE '\\' ORDER BY Id"
                                      : "SELECT Name FROM Film WHERE Name LIKE ? ORDER BY Id";
    const Outcome outcome = run(m_db, sql, {pattern});
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.rows, found);
}

void TestTextRules::sqlScalars_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("result");
    QTest::newRow("NULL text") << QByteArray("SELECT NULL LIKE 'a'") << Null;
    QTest::newRow("NULL pattern") << QByteArray("SELECT 'a' LIKE NULL") << Null;
    // A NULL escape gives NULL, while an empty one is an error, see sqlErrors_data().
    QTest::newRow("NULL escape") << QByteArray("SELECT 'a' LIKE 'a' ESCAPE NULL") << Null;
    QTest::newRow("NULL text, function form") << QByteArray("SELECT like('a', NULL)") << Null;
    QTest::newRow("operator folds Cyrillic") << QByteArray("SELECT 'Ёж' LIKE 'еж'") << u"1"_s;
    QTest::newRow("NOT LIKE") << QByteArray("SELECT 'Ёж' NOT LIKE 'еж'") << u"0"_s;
    // SQLite turns "X LIKE Y" into like(Y, X), so the pattern is the first argument here and the
    // second operand of the operator. The next row swaps them and gets no match.
    QTest::newRow("function takes the pattern first") << QByteArray("SELECT like('ё_', 'Еж')") << u"1"_s;
    QTest::newRow("function, pattern second is wrong") << QByteArray("SELECT like('Еж', 'ё_')") << u"0"_s;
    // "!" makes the last "%" literal, so the pattern means text that ends in "%". "5%" does; "5x"
    // in the next row does not.
    QTest::newRow("function with escape") << QByteArray("SELECT like('%!%', '5%', '!')") << u"1"_s;
    QTest::newRow("escape clause") << QByteArray("SELECT '5x' LIKE '%!%' ESCAPE '!'") << u"0"_s;
    // "ё" is two bytes but one character, and the escape is limited by characters.
    QTest::newRow("two-byte escape") << QByteArray("SELECT '5%' LIKE '5ё%' ESCAPE 'ё'") << u"1"_s;
    QTest::newRow("numbers are text") << QByteArray("SELECT 12 LIKE '1_'") << u"1"_s;
    // The 13 titles give 12 values because "Ёлки" and "ЕЛКИ" are equal under the collation;
    // count(DISTINCT) leaves out NULL.
    QTest::newRow("collation with DISTINCT") << QByteArray("SELECT count(DISTINCT Name) FROM Film") << u"12"_s;
    QTest::newRow("collation with GROUP BY")
        << QByteArray("SELECT count(*) FROM Film GROUP BY Name HAVING Name = 'ёлки'") << u"2"_s;
}

void TestTextRules::sqlScalars()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, result);
    const Outcome outcome = run(m_db, sql);
    QCOMPARE(outcome.error, QString());
    // Comparing with a list of one also checks that the statement returns exactly one row.
    QCOMPARE(outcome.rows, QStringList{result});
}

void TestTextRules::sqlErrors_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::newRow("empty escape") << QByteArray("SELECT 'a' LIKE 'a' ESCAPE ''");
    QTest::newRow("two-letter escape") << QByteArray("SELECT 'a' LIKE 'a' ESCAPE 'ab'");
    QTest::newRow("two Cyrillic letters") << QByteArray("SELECT 'a' LIKE 'a' ESCAPE 'ёж'");
    // The text is NULL, yet the error is expected and not a NULL result, so the escape must be
    // checked before the operands are tested for NULL.
    QTest::newRow("bad escape with NULL text") << QByteArray("SELECT NULL LIKE 'a' ESCAPE 'ab'");
    QTest::newRow("function form") << QByteArray("SELECT like('a', 'a', '')");
}

void TestTextRules::sqlErrors()
{
    QFETCH(QByteArray, sql);
    const Outcome outcome = run(m_db, sql);
    // The wording is the one SQLite's own LIKE uses.
    QCOMPARE(outcome.error, u"ESCAPE expression must be a single character"_s);
}

// The limit is in bytes, as SQLite counts it; "абв" is six of them.
void TestTextRules::sqlPatternLengthLimit()
{
    // The limit belongs to this connection, which cleanup() closes, so it does not need to be put
    // back.
    sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 6);
    // Exactly six bytes are still accepted. The text is six bytes long as well, but the limit
    // concerns the pattern.
    Outcome outcome = run(m_db, "SELECT 'АБВ' LIKE 'абв'");
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.rows, QStringList{u"1"_s});

    // Four letters are eight bytes, over the limit. Counted in characters, the pattern would still
    // have passed.
    outcome = run(m_db, "SELECT 'абвг' LIKE 'абвг'");
    QCOMPARE(outcome.error, u"LIKE or GLOB pattern too complex"_s);

    // A bound pattern is limited in the same way: five letters and two "%" are 12 bytes. The error
    // comes from running the statement, since the value is not known when it is prepared.
    outcome = run(m_db, "SELECT Name FROM Film WHERE Name LIKE ?", {QByteArray("%кетёр%")});
    QCOMPARE(outcome.error, u"LIKE or GLOB pattern too complex"_s);
}

// This main creates no application object, which is enough because nothing here needs an event
// loop. The .moc file is included after it because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
