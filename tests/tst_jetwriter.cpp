// The Access writer, checked against mdbtools: every file is read back with
// mdb-tables and mdb-export, independent programs, and where mdb-export cannot
// tell (NULL from an empty text, a double's last bits, the stored form of a
// text, the header) through libmdb's own reading of the rows and the header.
// glib first: mdbtools.h would include it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include "tests/support/CatalogueFixture.h"
#include "tests/support/JetCatalogue.h"
#include "tests/support/JetWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Files made by Jet::Write are read back by two routes. One runs the mdbtools programs and
// compares their output with the rows still in memory; the other opens the file with libmdb in
// this process and looks at NULL bits, raw bytes and page numbers. Most tests take options and
// tables from their _data method, which the metatype declarations here make possible, and each
// writes to a fresh file in one temporary directory. The free functions turn the expected values
// into the form each reader gives.
Q_DECLARE_METATYPE(Jet::Options)
Q_DECLARE_METATYPE(QList<Jet::Table>)

namespace {

// Passed to mdb-export as both its -D and its -T format, so whichever it picks for a value, the
// output has the form dateText builds.
const QString DateFormat = u"%Y-%m-%d %H:%M:%S"_s;

// A date as libmdb shows it: whole days from 30 December 1899, the fraction
// rounded to the second.
QString dateText(double day)
{
    // The cast cuts toward zero and the fraction is taken without its sign, so the time always
    // counts forward within the day. 0.0625 gives day 0 and 5400 seconds, 1899-12-30 01:30:00.
    // 36526.999 gives 86313.6 seconds, rounded to 86314, so 2000-01-01 23:58:34.
    const auto whole = qint64(day);
    const auto seconds = qint64(std::fabs(day - double(whole)) * 86400.0 + 0.5);
    return QDateTime(QDate(1899, 12, 30).addDays(whole), QTime(0, 0).addSecs(int(seconds)))
        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// A quoted field as the parser below leaves it: quotes around, doubled quotes undone.
QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// What mdb-export prints for a value; NULL and an empty text alike print as
// nothing, for it takes a value of no length for NULL.
QString csvValue(Jet::Type type, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (type) {
    case Jet::Type::Text:
        return v.toString().isEmpty() ? QString() : quoted(v.toString());
    case Jet::Type::DateTime:
        return quoted(dateText(v.toDouble()));
    case Jet::Type::Double:
        return QString::asprintf("%.17g", v.toDouble()); // compared as numbers, see below
    // The test rows give false, not NULL, for a Boolean. A NULL one would leave at the check above
    // with an empty text, while mdb-export prints 0.
    case Jet::Type::Boolean:
        return v.toBool() ? u"1"_s : u"0"_s;
    default:
        return QString::number(v.toLongLong());
    }
}

// One CSV record per row; quoted fields may hold the delimiters.
QList<QStringList> parseCsv(const QString &text)
{
    // A quote that opens or closes a field is kept as the character U+0001, while a doubled quote
    // inside becomes one plain quote. compareExport later turns the marks into the quotes that
    // csvValue puts around its text, so a quote belonging to the text is never taken for a
    // delimiter while parsing.
    QList<QStringList> records;
    QStringList record;
    QString fieldText;
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Within quotes a comma or a line end is plain text. The test row "a\tb\nc" stays one
        // record only because of this branch.
        if (inQuotes) {
            // The next character is looked at before a quote may end the field, and the index then
            // skips it. Otherwise the second quote of a pair would be read as the closing one.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                fieldText += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
                fieldText += u"\u0001"_s;
            } else {
                fieldText += c;
            }
            continue;
        }
        if (c == u'"') {
            // Quotes kept, so that a quoted empty text differs from nothing.
            inQuotes = true;
            fieldText += u"\u0001"_s;
        } else if (c == u',') {
            record.append(fieldText);
            fieldText.clear();
        } else if (c == u'\n') {
            record.append(fieldText);
            records.append(record);
            record.clear();
            fieldText.clear();
        } else {
            fieldText += c;
        }
        any = true;
    }
    // A last line without a line end still counts as a record. After a final line end both parts
    // are empty, so no blank record is added, which would upset the row count in compareExport.
    if (any && (!fieldText.isEmpty() || !record.isEmpty())) {
        record.append(fieldText);
        records.append(record);
    }
    return records;
}

// Empty when the program is not found on the search path; REQUIRE_MDBTOOLS turns that into a skip.
QString toolPath(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

// This has to be a macro: QSKIP returns from the function it stands in, so from a helper function
// the test method would carry on without the tools.
#define REQUIRE_MDBTOOLS()                                                                                             \
    do {                                                                                                               \
        if (toolPath(u"mdb-export"_s).isEmpty() || toolPath(u"mdb-tables"_s).isEmpty())                                \
            QSKIP("mdbtools is not installed (mdb-export, mdb-tables): the Access files cannot be read back");         \
    } while (false)

// Two variables that change how mdbtools converts text are dropped from the inherited environment,
// so that the settings of whoever runs the tests cannot alter the result. A failed start, a crash,
// a non-zero exit or two minutes without an end gives the text "<failed>", which matches no output
// expected here, so the calling test fails and the warning says why.
QString run(const QString &tool, const QStringList &arguments, const QString &jet3Charset = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"MDB_JET3_CHARSET"_s);
    env.remove(u"MDBICONV"_s);
    if (!jet3Charset.isEmpty())
        env.insert(u"MDB_JET3_CHARSET"_s, jet3Charset);
    p.setProcessEnvironment(env);
    p.start(toolPath(tool), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << tool << arguments << "failed:" << p.readAllStandardError();
        return u"<failed>"_s;
    }
    // A run that succeeds but writes to its error stream is reported in the log and does not fail
    // the test.
    const QByteArray errors = p.readAllStandardError();
    if (!errors.isEmpty())
        qWarning().noquote() << tool << "said:" << errors;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList tableNames(const QString &file)
{
    // With -1 each name has a line of its own, so a name with a space would stay whole. The final
    // line end would give an empty entry but for SkipEmptyParts.
    return run(u"mdb-tables"_s, {u"-1"_s, file}).split(u'\n', Qt::SkipEmptyParts);
}

// Compares mdb-export's records with the rows written; doubles as numbers,
// for mdb-export prints them with fewer digits than they hold.
void compareExport(const QString &file, const Jet::Table &table, const QString &jet3Charset)
{
    const QString csv = run(u"mdb-export"_s, {u"-D"_s, DateFormat, u"-T"_s, DateFormat, file, table.name}, jet3Charset);
    const QList<QStringList> records = parseCsv(csv);
    // The first record is the header line, hence one more than the rows. The sizes are checked
    // before anything is indexed, here for the records and below for the fields of each one.
    QCOMPARE(records.size(), table.rows.size() + 1);
    QStringList header;
    for (const Jet::Column &c : table.columns)
        header.append(c.name);
    QCOMPARE(records.first(), header);
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &got = records.at(r + 1);
        QCOMPARE(got.size(), table.columns.size());
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            const Jet::Type type = table.columns.at(c).type;
            const QVariant &value = table.rows.at(r).at(c);
            QString text = got.at(c);
            // A NULL double goes on to the text comparison, where csvValue expects nothing; an
            // empty text would not convert to a number.
            if (type == Jet::Type::Double && !value.isNull()) {
                bool ok = false;
                const double read = text.toDouble(&ok);
                QVERIFY2(ok, qPrintable(text));
                // The tolerance is relative, but never below 1e-9, so that values near zero have
                // some room too. For 6.02214076e23 it is about 6e14, for -0.1 it is 1e-9.
                // roundTrip checks the exact bits separately.
                QVERIFY2(
                    std::fabs(read - value.toDouble()) <= 1e-9 * std::max(1.0, std::fabs(value.toDouble())),
                    qPrintable(u"%1 row %2: %3 for %4"_s.arg(table.name).arg(r + 1).arg(text).arg(value.toDouble())));
                continue;
            }
            text.replace(u"\u0001"_s, u"\""_s);
            if (text != csvValue(type, value))
                QFAIL(qPrintable(u"%1 row %2 column %3: mdb-export gives %4, written %5"_s.arg(table.name)
                                     .arg(r + 1)
                                     .arg(table.columns.at(c).name, text, csvValue(type, value))));
        }
    }
}

// The rows as libmdb cracks them: each field's NULL bit and stored bytes, and
// how many data pages it read them from.
struct StoredRows {
    // The outer index is the row, the inner one the column. For a Boolean the flag is the opposite
    // of its value.
    QList<QList<bool>> null;
    QList<QList<QByteArray>> bytes;
    // A set, so that its size is the number of different pages, however many rows each one holds.
    QSet<quint32> pages;
};

// A file or table that cannot be opened gives an empty result, which differs from the row count of
// any table that has rows.
StoredRows storedRows(const QString &file, const QString &tableName)
{
    StoredRows out;
    QByteArray path = QFile::encodeName(file);
    MdbHandle *mdb = mdb_open(path.constData(), MDB_NOFLAGS);
    if (!mdb)
        return out;
    QByteArray name = tableName.toUtf8();
    MdbTableDef *table = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    if (table) {
        // The columns have to be read before the rows, for libmdb needs their positions and sizes
        // to take a row apart.
        mdb_read_columns(table);
        mdb_rewind_table(table);
        // mdb_crack_row is given no size for this array and fills one entry for each column. An
        // Access table has at most 255 columns, so 256 entries are enough.
        MdbField fields[256];
        while (mdb_fetch_row(table)) {
            int start = 0;
            size_t length = 0;
            // mdb_fetch_row has already moved cur_row past the row it found, hence the minus one.
            // The start can carry flags in its upper bits, so it is masked to its low 13 bits
            // before it serves as an offset.
            mdb_find_row(mdb, int(table->cur_row) - 1, &start, &length);
            const int count = mdb_crack_row(table, start & 0x1FFF, length, fields);
            QList<bool> nulls;
            QList<QByteArray> bytes;
            // A negative count means that the row could not be taken apart; it is then recorded
            // without fields, and the number of rows still holds.
            for (unsigned i = 0; count >= 0 && i < table->num_cols; ++i) {
                nulls.append(fields[i].is_null);
                // The bytes are copied because value points into libmdb's page buffer, which a
                // later fetch may fill with another page.
                bytes.append(fields[i].value ? QByteArray(static_cast<const char *>(fields[i].value), fields[i].siz)
                                             : QByteArray());
            }
            out.null.append(nulls);
            out.bytes.append(bytes);
            out.pages.insert(table->cur_phys_pg);
        }
        // The table definition belongs to the open handle, so it goes before the handle is closed.
        mdb_free_tabledef(table);
    }
    mdb_close(mdb);
    return out;
}

Jet::Table table(const QString &name, const QList<Jet::Column> &columns, const QList<QVariantList> &rows)
{
    return Jet::Table{name, columns, rows};
}

// The code page counts for Jet 3 only: header() expects 1252 in a Jet 4 file although 1251 is
// passed here.
Jet::Options options(Jet::Version version, bool compress = true, int codePage = 1251)
{
    Jet::Options o;
    o.version = version;
    o.compressText = compress;
    o.codePage = codePage;
    return o;
}

// The plain stored form of a Jet 4 text: two bytes for each UTF-16 unit, low byte first, with no
// mark in front. Ж, U+0416, becomes 16 04.
QByteArray ucs2(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// Copied with memcpy, as the bytes need not be aligned for a double. A length other than 8 gives
// 0, which then fails the bit comparison in roundTrip for any written value but 0.0.
double bitsToDouble(const QByteArray &b)
{
    double d = 0;
    if (b.size() == 8)
        std::memcpy(&d, b.constData(), 8);
    return d;
}

} // namespace

class TestJetWriter : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void storedText_data();
    void storedText();
    void header_data();
    void header();
    void refusals_data();
    void refusals();
    void makejet_data();
    void makejet();

private:
    QTemporaryDir m_dir;
    // Goes up through all tests and data rows, so newFile never gives the same path twice.
    // Jet::Write refuses a path that exists, so a reused name would fail for the wrong reason.
    int m_files = 0;
    QString newFile() { return m_dir.filePath(u"t%1.mdb"_s.arg(++m_files)); }
};

void TestJetWriter::roundTrip_data()
{
    QTest::addColumn<Jet::Options>("options");
    QTest::addColumn<QList<Jet::Table>>("tables");
    QTest::addColumn<QString>("jet3Charset"); // for mdb-export; empty: the code page in the header
    QTest::addColumn<int>("minPages");        // data pages the first table must spread over

    using T = Jet::Type;
    const QList<Jet::Column> everyType = {{u"B"_s, T::Byte},     {u"I"_s, T::Integer},     {u"L"_s, T::Long},
                                          {u"D"_s, T::Double},   {u"When"_s, T::DateTime}, {u"S"_s, T::Text, 20},
                                          {u"Yes"_s, T::Boolean}};
    // The first two rows hold the ends of the integer ranges. -0.1 and 1/3 have no exact binary
    // form, so a lost bit shows; the date 0.0 is the first day itself, and 45658.999988425923 is
    // one second before midnight. The last row is NULL throughout except for its Boolean, whose
    // bit leaves no room for NULL.
    const QList<QVariantList> everyTypeRows = {
        {0, -32768, INT32_MIN, -0.1, 0.0, u"a"_s, true},
        {255, 32767, INT32_MAX, 6.02214076e23, 45658.999988425923, u"b \"quoted\", comma"_s, false},
        {7, 0, 0, 1.0 / 3.0, 37864.0868055556, u"Матрица"_s, true},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), false},
    };
    for (auto [label, o] :
         {std::pair{"Jet 4", options(Jet::Version::Jet4)}, std::pair{"Jet 3", options(Jet::Version::Jet3)}})
        QTest::addRow("every column type, %s", label)
            << o << QList<Jet::Table>{table(u"Types"_s, everyType, everyTypeRows)} << QString() << 1;

    // The CSV comparison cannot tell these rows apart, so they count on the NULL bits that
    // roundTrip compares afterwards. Both columns get a turn at being NULL and at being empty.
    const QList<QVariantList> nullAndEmpty = {
        {1, QVariant(), u""_s}, {2, u""_s, QVariant()}, {3, u"x"_s, u""_s}, {4, QVariant(), QVariant()}};
    const QList<Jet::Column> twoTexts = {{u"Id"_s, T::Long}, {u"A"_s, T::Text, 10}, {u"B"_s, T::Text, 10}};
    QTest::newRow("NULL and empty text, Jet 4")
        << options(Jet::Version::Jet4) << QList<Jet::Table>{table(u"N"_s, twoTexts, nullAndEmpty)} << QString() << 1;
    QTest::newRow("NULL and empty text, Jet 3")
        << options(Jet::Version::Jet3) << QList<Jet::Table>{table(u"N"_s, twoTexts, nullAndEmpty)} << QString() << 1;

    const QList<Jet::Column> longText = {{u"Id"_s, T::Long}, {u"S"_s, T::Text, 255}};
    // 255 is the widest a text column may be. Row 6 changes from one-byte to two-byte letters in
    // the middle: compressed it needs 2 + 127 + 1 + 256 = 386 bytes, against 510 as UCS-2.
    const QList<QVariantList> lengths = {{1, u""_s},
                                         {2, u"q"_s},
                                         {3, QString(255, u'x')},
                                         {4, QString(255, u'Ж')},
                                         {5, u"Ж"_s},
                                         {6, QString(QString(127, u'a') + QString(128, u'б'))}};
    QTest::newRow("texts of 0, 1 and 255 characters, compressed")
        << options(Jet::Version::Jet4) << QList<Jet::Table>{table(u"Len"_s, longText, lengths)} << QString() << 1;
    QTest::newRow("texts of 0, 1 and 255 characters, UCS-2")
        << options(Jet::Version::Jet4, false) << QList<Jet::Table>{table(u"Len"_s, longText, lengths)} << QString()
        << 1;
    QTest::newRow("texts of 0, 1 and 255 characters, Jet 3")
        << options(Jet::Version::Jet3) << QList<Jet::Table>{table(u"Len"_s, longText, lengths)} << QString() << 1;

    const QList<QVariantList> texts = {
        {1, u"The Matrix"_s},
        {2, u"Брат 2"_s},
        {3, u"Матрица (The Matrix, 1999) — «фантастика»"_s},
        {4, u"Amélie · Ñandú ¿?"_s},
        {5, u"abcĀdefĐ"_s},
        {6, u"日本語 and Ελληνικά"_s},
        {7, u"Ж Ж Ж"_s},
        {8, u"Кино Matrix"_s},
        {9, u"a\tb\nc"_s},
    };
    for (bool compress : {true, false})
        QTest::addRow("Latin, Cyrillic and mixed text, %s", compress ? "compressed" : "UCS-2")
            << options(Jet::Version::Jet4, compress) << QList<Jet::Table>{table(u"Txt"_s, longText, texts)} << QString()
            << 1;

    // These texts use one byte a character in code page 1251, and mdb-export is told so by name.
    // The row for code page 1252 passes no name, so there the number in the file's header has to
    // be right.
    const QList<QVariantList> cyrillic = {
        {1, u"Ёлки"_s}, {2, u"Сергей Бодров — «Брат»"_s}, {3, u"ъЪ ёЁ №"_s}, {4, u"Latin too"_s}};
    QTest::newRow("Jet 3, Windows-1251, read as WINDOWS-1251")
        << options(Jet::Version::Jet3) << QList<Jet::Table>{table(u"Cyr"_s, longText, cyrillic)} << u"WINDOWS-1251"_s
        << 1;
    QTest::newRow("Jet 3, code page 1252 from the header")
        << options(Jet::Version::Jet3, true, 1252)
        << QList<Jet::Table>{table(u"Lat"_s, longText, {{1, u"Café crème"_s}, {2, u"Ærø"_s}})} << QString() << 1;

    // Jet 3 rows past 256 bytes need a jump table, with a dummy entry at some lengths.
    const QList<Jet::Column> wide = {
        {u"Id"_s, T::Long}, {u"A"_s, T::Text, 255}, {u"B"_s, T::Text, 255}, {u"C"_s, T::Text, 10}};
    QList<QVariantList> wideRows;
    // The text grows by one character at a time, so that row lengths around 256 are not skipped.
    // Up to n = 255 all of it is in A and B is NULL; n = 256 puts one letter in B and n = 290 puts
    // 35 there.
    for (int n = 200; n <= 290; ++n)
        wideRows.append(
            {n, QString(std::min(n, 255), u'я'), n > 255 ? QVariant(QString(n - 255, u'b')) : QVariant(), u"end"_s});
    wideRows.append({1000, QString(255, u'a'), QString(255, u'b'), QString(10, u'c')});
    wideRows.append({1001, QVariant(), QString(255, u'b'), QVariant()});
    QTest::newRow("Jet 3 rows longer than 256 bytes")
        << options(Jet::Version::Jet3) << QList<Jet::Table>{table(u"Wide"_s, wide, wideRows)} << QString() << 2;
    QTest::newRow("Jet 4 rows of long texts")
        << options(Jet::Version::Jet4, false) << QList<Jet::Table>{table(u"Wide"_s, wide, wideRows)} << QString() << 2;

    const QList<Jet::Column> dates = {{u"Id"_s, T::Long}, {u"At"_s, T::DateTime}};
    // 0.0625 is 01:30 on the first day and 2.0 has no time at all. 36526.999 falls between two
    // seconds, so the rounding in dateText must agree with that of mdb-export.
    const QList<QVariantList> dateRows = {{1, 37864.0868055556}, {2, 0.0625},   {3, 46000.5}, {4, 2.0},
                                          {5, 73050.75},         {6, 36526.999}};
    QTest::newRow("dates with a time of day")
        << options(Jet::Version::Jet4) << QList<Jet::Table>{table(u"Dates"_s, dates, dateRows)} << QString() << 1;

    const QList<Jet::Column> longs = {{u"V"_s, T::Long}};
    // The values come partly as int and partly as qint64; either is accepted as long as it fits 32
    // bits.
    QTest::newRow("Long range ends")
        << options(Jet::Version::Jet4)
        << QList<Jet::Table>{table(u"Longs"_s, longs,
                                   {{INT32_MIN}, {INT32_MAX}, {-1}, {0}, {qint64(-123456789)}, {qint64(2000000000)}})}
        << QString() << 1;

    QList<QVariantList> many;
    // Every seventh date is NULL, so both states occur throughout the table. A name has at least
    // 13 characters, and with the 4 bytes of Ind that makes over 85,000 bytes, well past the ten
    // pages of 4096 bytes asked for.
    for (int i = 1; i <= 5000; ++i)
        many.append({i, u"Фильм номер %1"_s.arg(i), i % 7 ? QVariant(37864.0 + i) : QVariant()});
    const QList<Jet::Column> manyColumns = {{u"Ind"_s, T::Long}, {u"Name"_s, T::Text, 60}, {u"STime"_s, T::DateTime}};
    for (auto [label, o] :
         {std::pair{"Jet 4", options(Jet::Version::Jet4)}, std::pair{"Jet 3", options(Jet::Version::Jet3)}})
        QTest::addRow("5000 rows over many data pages, %s", label)
            << o << QList<Jet::Table>{table(u"Many"_s, manyColumns, many)} << QString() << 10;

    // More data pages than a usage map row can name: its pages are listed in map pages.
    QList<QVariantList> beyond;
    // Even at one byte a character, 20,000 texts of 150 make 3,000,000 bytes, or more than 730
    // pages of 4096. The 520 pages asked for make sure that the case really spreads that far.
    for (int i = 1; i <= 20000; ++i)
        beyond.append({i, QString(150, QChar(u'a' + i % 26))});
    const QList<Jet::Column> beyondColumns = {{u"Ind"_s, T::Long}, {u"Text"_s, T::Text, 200}};
    for (auto [label, o] :
         {std::pair{"Jet 4", options(Jet::Version::Jet4)}, std::pair{"Jet 3", options(Jet::Version::Jet3)}})
        QTest::addRow("more pages than one usage map row holds, %s", label)
            << o << QList<Jet::Table>{table(u"Beyond"_s, beyondColumns, beyond)} << QString() << 520;

    // As many rows as the link tables of a large catalogue hold.
    QList<QVariantList> links;
    links.reserve(100000);
    // 7919 shares no factor with 100000, so toFilm takes each value from 1 to 100000 once, in
    // scattered order: i = 1 gives 7920 and i = 13 gives 2948. The largest product, 791,900,000,
    // still fits an int.
    for (int i = 1; i <= 100000; ++i)
        links.append({i, (i * 7919) % 100000 + 1, i % 5000 + 1});
    const QList<Jet::Column> linkColumns = {{u"IndLAct"_s, T::Long}, {u"toFilm"_s, T::Long}, {u"toAct"_s, T::Long}};
    QTest::newRow("100000 rows of a link table")
        << options(Jet::Version::Jet4) << QList<Jet::Table>{table(u"ListAct"_s, linkColumns, links)} << QString()
        << 400;

    // Empty must come back as a header line and no rows. OnlyFixed has no text column, so its rows
    // lack any part of variable length.
    const QList<Jet::Table> several = {
        table(u"Film"_s, {{u"IndFilm"_s, T::Long}, {u"NameR"_s, T::Text, 60}}, {{1, u"Брат"_s}, {2, u"Ёлки"_s}}),
        table(u"Empty"_s, {{u"Id"_s, T::Long}, {u"Name"_s, T::Text, 50}}, {}),
        table(u"OnlyFixed"_s, {{u"A"_s, T::Long}, {u"B"_s, T::Boolean}, {u"C"_s, T::Double}},
              {{1, true, 2.5}, {2, false, QVariant()}}),
    };
    for (auto [label, o] :
         {std::pair{"Jet 4", options(Jet::Version::Jet4)}, std::pair{"Jet 3", options(Jet::Version::Jet3)}})
        QTest::addRow("several tables in one file, %s", label) << o << several << QString() << 1;

    QList<Jet::Table> forty;
    // No two tables hold the same values, so rows read through another table's map would be
    // noticed: T3 holds 3 and 103, T4 holds 4 and 104.
    for (int i = 0; i < 40; ++i)
        forty.append(table(u"T%1"_s.arg(i), {{u"Id"_s, T::Long}}, {{i}, {i + 100}}));
    for (auto [label, o] :
         {std::pair{"Jet 4", options(Jet::Version::Jet4)}, std::pair{"Jet 3", options(Jet::Version::Jet3)}})
        QTest::addRow("forty tables, more maps than one page holds, %s", label) << o << forty << QString() << 1;
}

void TestJetWriter::roundTrip()
{
    QFETCH(Jet::Options, options);
    QFETCH(QList<Jet::Table>, tables);
    QFETCH(QString, jet3Charset);
    QFETCH(int, minPages);
    REQUIRE_MDBTOOLS();

    const QString file = newFile();
    Jet::Write(file, tables, options);

    QCOMPARE(run(u"mdb-ver"_s, {file}).trimmed(), options.version == Jet::Version::Jet3 ? u"JET3"_s : u"JET4"_s);
    QStringList names;
    for (const Jet::Table &t : tables)
        names.append(t.name);
    QCOMPARE(tableNames(file), names);
    for (const Jet::Table &t : tables) {
        compareExport(file, t, jet3Charset);
        // Without this the loop would go on to the next table after a mismatch and pile further
        // failures on the first.
        if (QTest::currentTestFailed())
            return;
    }

    // The second pass, through libmdb, covers what the CSV cannot show. Only the first table is
    // held to minPages. The row count is compared before the rows are indexed.
    for (qsizetype n = 0; n < tables.size(); ++n) {
        const Jet::Table &t = tables.at(n);
        const StoredRows stored = storedRows(file, t.name);
        QCOMPARE(stored.null.size(), t.rows.size());
        if (n == 0)
            QVERIFY2(stored.pages.size() >= minPages, qPrintable(QString::number(stored.pages.size())));
        for (qsizetype r = 0; r < t.rows.size(); ++r) {
            for (qsizetype c = 0; c < t.columns.size(); ++c) {
                const QVariant &v = t.rows.at(r).at(c);
                const Jet::Type type = t.columns.at(c).type;
                // A Boolean's bit is its value; for all else it says "not NULL".
                const bool expectNull = type == Jet::Type::Boolean ? !v.toBool() : v.isNull();
                QCOMPARE(stored.null.at(r).at(c), expectNull);
                if ((type == Jet::Type::Double || type == Jet::Type::DateTime) && !v.isNull()) {
                    const double d = bitsToDouble(stored.bytes.at(r).at(c));
                    const double written = v.toDouble();
                    // The bits are compared because == would take -0.0 for 0.0, and the tolerance
                    // in compareExport would let a small difference through.
                    QVERIFY2(std::memcmp(&d, &written, 8) == 0,
                             qPrintable(u"%1 for %2"_s.arg(d, 0, 'g', 17).arg(written, 0, 'g', 17)));
                }
            }
        }
    }
}

void TestJetWriter::storedText_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");

    // FF FE marks a compressed text. One-byte characters follow it, and each zero byte switches
    // between one-byte and two-byte runs. A text without the mark is plain UCS-2. Here 7 bytes
    // stand for the 10 of the plain form.
    QTest::newRow("Latin, compressed") << true << u"Hello"_s << QByteArray("\xFF\xFEHello", 7);
    QTest::newRow("Latin, not compressed") << false << u"Hello"_s << ucs2(u"Hello"_s);
    QTest::newRow("empty") << true << u""_s << QByteArray();
    // Compressed, this would take 2 bytes for the mark, 1 for the switch and 4 for the letters, 7
    // in all; the plain form takes 4 and is kept.
    QTest::newRow("Cyrillic only stays UCS-2") << true << u"Ёж"_s << ucs2(u"Ёж"_s);
    // The mark takes 2 bytes, a switch 1, four Cyrillic letters 8, a switch back 1 and " Matrix"
    // 7, so 19 in all against 22 as UCS-2.
    QTest::newRow("mixed: a two-byte run between toggles")
        << true << u"Кино Matrix"_s << QByteArray("\xFF\xFE\x00\x1A\x04\x38\x04\x3D\x04\x3E\x04\x00 Matrix", 19);
    // No switch closes the two-byte run at the end of the text: 2 + 7 + 1 + 8 = 18 bytes.
    QTest::newRow("mixed: starts one-byte, ends two-byte")
        << true << u"Matrix Кино"_s << QByteArray("\xFF\xFEMatrix \x00\x1A\x04\x38\x04\x3D\x04\x3E\x04", 18);
    // Ā is U+0100, so its low byte is zero, the very byte that switches between runs. The whole
    // text therefore stays UCS-2, though most of its letters would fit one byte.
    QTest::newRow("a character with a zero low byte is never compressed") << true << u"abcĀdef"_s << ucs2(u"abcĀdef"_s);
    // Leaving the two-byte run for the single space would save one byte and cost two switches. The
    // run goes on through it: 3 + 18 + 8 = 29 bytes, against 32 plain.
    QTest::newRow("one space between two-byte words stays two-byte")
        << true << u"ЖЖЖЖ ЖЖЖЖ abcdef"_s
        << QByteArray("\xFF\xFE\x00", 3) + ucs2(u"ЖЖЖЖ ЖЖЖЖ"_s) + QByteArray("\x00 abcdef", 8);
    // The literal is in two pieces because a hex escape takes in every hex digit after it, and the
    // A of "Am" would become part of \xFE.
    QTest::newRow("Latin-1 letters are one-byte") << true << u"Amélie"_s
                                                  << QByteArray("\xFF\xFE"
                                                                "Am\xE9lie",
                                                                8);
}

void TestJetWriter::storedText()
{
    QFETCH(bool, compress);
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    REQUIRE_MDBTOOLS();

    const QString file = newFile();
    const Jet::Table t = table(u"S"_s, {{u"Id"_s, Jet::Type::Long}, {u"S"_s, Jet::Type::Text, 50}}, {{1, text}});
    Jet::Write(file, {t}, options(Jet::Version::Jet4, compress));
    compareExport(file, t, {});
    const StoredRows rows = storedRows(file, u"S"_s);
    QCOMPARE(rows.bytes.size(), 1);
    // Index 1 is the column S, after Id. The bytes are compared as hex so that a failure prints
    // them readably.
    QCOMPARE(rows.bytes.first().at(1).toHex(' '), stored.toHex(' '));
}

void TestJetWriter::header_data()
{
    QTest::addColumn<Jet::Options>("options");
    // Each row keeps its own copy of o, so later changes do not reach it. The password stays in o
    // from one row to the next until o is made anew for Jet 3.
    Jet::Options o = options(Jet::Version::Jet4);
    QTest::newRow("Jet 4, no password") << o;
    o.password = u"Пароль1"_s;
    QTest::newRow("Jet 4, a Cyrillic password") << o;
    // 20 characters are the most a password may have, and at two bytes each they fill the 40 bytes
    // that header() reads. refusals_data tries 21.
    o.password = u"abcdefghijklmnopqrst"_s;
    QTest::newRow("Jet 4, a password of 20 characters") << o;
    o = options(Jet::Version::Jet3);
    QTest::newRow("Jet 3, no password") << o;
    o.password = u"secret"_s;
    QTest::newRow("Jet 3, a password") << o;
    o.password = u"Тайна"_s;
    QTest::newRow("Jet 3, a Cyrillic password in code page 1251") << o;
}

void TestJetWriter::header()
{
    QFETCH(Jet::Options, options);
    REQUIRE_MDBTOOLS();
    const bool jet3 = options.version == Jet::Version::Jet3;
    const QString file = newFile();
    const Jet::Table t = table(u"P"_s, {{u"Id"_s, Jet::Type::Long}}, {{1}, {2}});
    Jet::Write(file, {t}, options);
    // The password does not keep mdbtools out.
    compareExport(file, t, {});

    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // Read straight from the disk, to be set against libmdb's decrypted copy below. A page has
    // 2048 bytes in Jet 3 and 4096 in Jet 4. The format name at offset 4 and the version byte at
    // 0x14 are not encrypted, so they can be checked here.
    const QByteArray page0 = raw.read(jet3 ? 2048 : 4096);
    QCOMPARE(page0.mid(4, 16), QByteArray("Standard Jet DB\0", 16));
    QCOMPARE(quint8(page0.at(0x14)), jet3 ? 0 : 1);

    // libmdb decrypts the first page in place when it opens the file.
    QByteArray path = QFile::encodeName(file);
    MdbHandle *mdb = mdb_open(path.constData(), MDB_NOFLAGS);
    QVERIFY(mdb);
    // Everything needed is copied out before mdb_close releases the handle and its buffers. The
    // page buffer holds the first page only until another is read into it, so this comes directly
    // after opening.
    const QByteArray plain(reinterpret_cast<const char *>(mdb->pg_buf), jet3 ? 2048 : 4096);
    const int codePage = mdb->f->code_page;
    const QByteArray libmdbPassword(mdb->f->db_passwd, sizeof mdb->f->db_passwd);
    const quint32 key = mdb->f->db_key;
    mdb_close(mdb);

    QCOMPARE(codePage, jet3 ? 1251 : 1252);
    QCOMPARE(key, 0u); // else every page would read as encrypted
    // With a password set, the bytes on disk must differ from the decrypted ones.
    QVERIFY(plain.mid(0x42, 20) != page0.mid(0x42, 20) || options.password.isEmpty());
    if (jet3) {
        // One byte a character in the code page, filled up with zeros to 20. The Cyrillic password
        // is spelled out as its bytes in code page 1251, because toLatin1 has no such letters.
        QByteArray expected(20, '\0');
        const QByteArray cp1251 =
            options.password == u"Тайна"_s ? QByteArray("\xD2\xE0\xE9\xED\xE0") : options.password.toLatin1();
        expected.replace(0, cp1251.size(), cp1251);
        QCOMPARE(plain.mid(0x42, 20).toHex(' '), expected.toHex(' '));
        QCOMPARE(libmdbPassword.left(cp1251.size()), cp1251);
    } else {
        double created = 0;
        std::memcpy(&created, plain.constData() + 0x72, 8);
        // The range is checked before the date is cast to an integer, for a senseless double might
        // not fit one.
        QVERIFY2(created > 36526 && created < 2958466, qPrintable(QString::number(created))); // after 2000, before 9999
        const auto day = quint32(qint32(created));
        // A Jet 4 password has a second mask under the page's own: the whole days of the creation
        // date, four bytes with the low one first, repeated over the 40. For day 45658, 0xB25A,
        // bytes 0, 4, 8 and so on are XORed with 5A and bytes 1, 5, 9 and so on with B2, while the
        // others stay as they are.
        QByteArray password = plain.mid(0x42, 40);
        for (int i = 0; i < 40; ++i)
            password[i] = char(quint8(password[i]) ^ quint8(day >> (8 * (i % 4))));
        // Without a password this is 40 zero bytes, so an empty password must be masked with the
        // date as well.
        QByteArray expected = ucs2(options.password);
        expected.append(QByteArray(40 - expected.size(), '\0'));
        QCOMPARE(password.toHex(' '), expected.toHex(' '));
    }
}

void TestJetWriter::refusals_data()
{
    QTest::addColumn<Jet::Options>("options");
    QTest::addColumn<QList<Jet::Table>>("tables");
    using T = Jet::Type;
    const Jet::Options o = options(Jet::Version::Jet4);
    // Several of these rows lie one step past a limit: 4 characters for 3, INT32_MAX + 1, -1 in a
    // Byte, a width of 256 where 255 is the most. Some tables have no rows, so their names, widths
    // or options must be refused on their own account.
    QTest::newRow("text longer than its column")
        << o << QList<Jet::Table>{table(u"A"_s, {{u"S"_s, T::Text, 3}}, {{u"abcd"_s}})};
    // Widened before the addition, which would overflow in int.
    QTest::newRow("Long past INT32_MAX") << o
                                         << QList<Jet::Table>{
                                                table(u"A"_s, {{u"L"_s, T::Long}}, {{qint64(INT32_MAX) + 1}})};
    QTest::newRow("Byte below 0") << o << QList<Jet::Table>{table(u"A"_s, {{u"B"_s, T::Byte}}, {{-1}})};
    QTest::newRow("a row with a value too few")
        << o << QList<Jet::Table>{table(u"A"_s, {{u"L"_s, T::Long}, {u"M"_s, T::Long}}, {{1}})};
    // "12" would convert to a number without trouble; it is the type of the value that must be
    // refused.
    QTest::newRow("text where a number goes")
        << o << QList<Jet::Table>{table(u"A"_s, {{u"L"_s, T::Long}}, {{u"12"_s}})};
    QTest::newRow("two tables of one name")
        << o << QList<Jet::Table>{table(u"A"_s, {{u"L"_s, T::Long}}, {}), table(u"A"_s, {{u"L"_s, T::Long}}, {})};
    QTest::newRow("a text column of 256 characters")
        << o << QList<Jet::Table>{table(u"A"_s, {{u"S"_s, T::Text, 256}}, {})};
    QTest::newRow("Jet 3 text outside its code page")
        << options(Jet::Version::Jet3) << QList<Jet::Table>{table(u"A"_s, {{u"S"_s, T::Text, 10}}, {{u"日本"_s}})};
    Jet::Options longPassword = o;
    longPassword.password = QString(21, u'p');
    QTest::newRow("a password of 21 characters")
        << longPassword << QList<Jet::Table>{table(u"A"_s, {{u"L"_s, T::Long}}, {})};
}

void TestJetWriter::refusals()
{
    QFETCH(Jet::Options, options);
    QFETCH(QList<Jet::Table>, tables);
    const QString file = newFile();
    // The path is new, so a file found there afterwards could only have come from Jet::Write.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Jet::Write(file, tables, options));
    QVERIFY2(!QFile::exists(file), "a refused file is left behind");

    // An existing file is never written over.
    QFile existing(file);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    // The table is a valid one this time, so except in the row with the long password the existing
    // file is the only ground for refusal.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             Jet::Write(file, {table(u"B"_s, {{u"L"_s, Jet::Type::Long}}, {{1}})}, options));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep"));
}

void TestJetWriter::makejet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("jet3Charset");
    QTest::newRow("Jet 4") << QStringList() << QString();
    QTest::newRow("Jet 4, uncompressed, with a password")
        << QStringList{u"--uncompressed"_s, u"--password=films"_s} << QString();
    QTest::newRow("Jet 3") << QStringList{u"--jet3"_s} << u"WINDOWS-1251"_s;
}

void TestJetWriter::makejet()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, jet3Charset);
    REQUIRE_MDBTOOLS();

    CatalogueFixture fixture;
    fixture.seed();
    // A title of 60 characters fills NameR to the width that the schema check below expects. The
    // row also brings a NULL note and a date with a time, 45000.25, which is six in the morning.
    fixture.exec(
        u"INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir, STime) VALUES (6, '%1', 'Long', NULL, 3, 1, 45000.25)"_s
            .arg(QString(60, u'Щ')));
    // Closed before the separate program opens the same database file.
    fixture.close();
    const QString out = newFile();
    QProcess p;
    p.start(QStringLiteral(MAKEJET), QStringList{fixture.path(), out} + arguments);
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    const QStringList names = {u"Film"_s, u"Box"_s,     u"Actor"_s,   u"Category"_s, u"Director"_s,
                               u"Lica"_s, u"ListAct"_s, u"ListCat"_s, u"Dvij"_s};
    QCOMPARE(tableNames(out), names);

    // The rows as the catalogue holds them, in key order, in the columns the
    // Access catalogue had (not those the program added since).
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"makejet"_s);
    db.setDatabaseName(fixture.path());
    QVERIFY(db.open());
    QList<Jet::Table> shapes = Jet::CatalogueTables();
    for (const QString &name : names) {
        QStringList columns;
        for (const Jet::Column &column : Jet::TableNamed(shapes, name).columns)
            columns.append(column.name);
        QSqlQuery q(db);
        // The first run serves only to learn the names and types of the columns; the rows come
        // from the ordered query below.
        QVERIFY(q.exec(u"SELECT %1 FROM %2"_s.arg(columns.join(u", "_s), name)));
        const QSqlRecord rec = q.record();
        Jet::Table t;
        t.name = name;
        for (int i = 0; i < rec.count(); ++i) {
            const QString column = rec.fieldName(i);
            // The dates are plain day numbers in the database, so these columns are known by name.
            // All other columns that are not text count as Long, since csvValue prints every
            // integer type alike. The width of 100 has no effect, for compareExport looks at
            // names, types and rows only.
            const bool date = column == "STime"_L1 || column == "Data"_L1 || column == "Vozvr"_L1;
            const bool text = rec.field(i).metaType().id() == QMetaType::QString;
            t.columns.append({column,
                              date   ? Jet::Type::DateTime
                              : text ? Jet::Type::Text
                                     : Jet::Type::Long,
                              text ? 100 : 0});
        }
        // Sorted by the first column, the key, because compareExport matches rows by position.
        QVERIFY(q.exec(u"SELECT %1 FROM %2 ORDER BY 1"_s.arg(columns.join(u", "_s), name)));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < rec.count(); ++i)
                row.append(q.value(i));
            t.rows.append(row);
        }
        // Comparing an empty table would show little, so each of the nine must have rows.
        QVERIFY2(!t.rows.isEmpty(), qPrintable(name));
        compareExport(out, t, jet3Charset);
        // Leaves the loop instead of the test, so that the connection below is still closed and
        // removed.
        if (QTest::currentTestFailed())
            break;
    }
    db.close();
    // removeDatabase wants no handle or query left on the connection. The queries went with the
    // loop's body, and this lets go of the last handle.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"makejet"_s);

    // The CSV says nothing of declared types and widths, so they are looked for in the output of
    // mdb-schema. The tabs are part of its layout, and the search does not tell which table a
    // column is in.
    const QString schema = run(u"mdb-schema"_s, {out});
    for (const char *column : {"[NameR]\t\t\tText (60)", "[Prim]\t\t\tText (100)", "[Nomer]\t\t\tText (20)",
                               "[Tel]\t\t\tText (50)", "[STime]\t\t\tDateTime", "[toAct]\t\t\tLong Integer"})
        QVERIFY2(schema.contains(QLatin1StringView(column)), column);
}

// Nothing here shows a window, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestJetWriter)
#include "tst_jetwriter.moc"
