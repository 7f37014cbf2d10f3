#include "tests/support/JetWriter.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include <iconv.h>

using namespace Qt::StringLiterals;

namespace Jet {
namespace {

[[noreturn]] void fail(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

// Column type codes as stored in a table definition.
enum Code : quint8 {
    CodeBool = 0x01,
    CodeByte = 0x02,
    CodeInt = 0x03,
    CodeLong = 0x04,
    CodeDouble = 0x07,
    CodeDate = 0x08,
    CodeBinary = 0x09,
    CodeText = 0x0A,
    CodeOle = 0x0B,
    CodeMemo = 0x0C,
};

// The defaults describe Jet 4; formatOf replaces them for Jet 3. Code that depends on a page's
// layout takes its numbers from here.
struct Format {
    bool jet3 = false;
    int pageSize = 4096;
    int dataHeader = 14;     // bytes before a data page's row offsets
    int rowCountOffset = 12; // where a data page counts its rows
    int mapBytes = 64;       // bitmap bytes of a usage map kept inside a row
    // One type byte and four bytes of page number precede the bitmap, which gives 69 bytes in Jet
    // 4 and 133 in Jet 3.
    int mapRowSize() const { return 5 + mapBytes; }
    // Pages one 0x05 map page covers: every bit after its 4-byte header.
    quint32 mapPageSpan() const { return quint32(pageSize - 4) * 8; }
};

Format formatOf(Version version)
{
    Format f;
    if (version == Version::Jet3) {
        f.jet3 = true;
        f.pageSize = 2048;
        f.dataHeader = 10;
        f.rowCountOffset = 8;
        f.mapBytes = 128;
    }
    return f;
}

// Keeps the low 16 bits, so a negative value comes out in two's complement: -1 becomes FF FF. The
// target need not be aligned.
void put16(char *p, int value)
{
    qToLittleEndian<quint16>(quint16(value), p);
}
void put32(char *p, quint32 value)
{
    qToLittleEndian<quint32>(value, p);
}
void append16(QByteArray &b, int value)
{
    char c[2];
    put16(c, value);
    b.append(c, 2);
}

// The one-byte text of Jet 3 in its code page, through iconv (Qt's own codecs
// know no Windows code pages without ICU).
class CodePage {
public:
    explicit CodePage(int codePage) : m_codePage(codePage)
    {
        // Implementations of iconv differ in the names they know, so both spellings are tried, for
        // example CP1252 and then WINDOWS-1252.
        for (const QString &name : {u"CP%1"_s, u"WINDOWS-%1"_s}) {
            m_cd = iconv_open(name.arg(codePage).toLatin1().constData(), "UTF-16LE");
            if (m_cd != iconv_t(-1))
                return;
        }
        fail(u"code page %1 is not known to iconv"_s.arg(codePage));
    }
    ~CodePage()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    // A copy would close the same iconv descriptor a second time.
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    QByteArray encode(const QString &text) const
    {
        // Four bytes for each UTF-16 unit and four to spare, so that the output does not run out
        // of room; what is left over is cut off below.
        QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
        char *in = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
        size_t inLeft = size_t(text.size()) * 2;
        char *dst = out.data();
        size_t outLeft = size_t(out.size());
        // Puts the descriptor back into its initial state, as an earlier conversion may have
        // stopped halfway.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &in, &inLeft, &dst, &outLeft) == size_t(-1))
            fail(u"\"%1\" cannot be written in code page %2"_s.arg(text).arg(m_codePage));
        out.truncate(out.size() - int(outLeft));
        return out;
    }

private:
    int m_codePage;
    iconv_t m_cd = iconv_t(-1);
};

// Two bytes for each UTF-16 unit, low byte first and without a terminator; a character outside the
// basic plane takes two units.
QByteArray ucs2(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        put16(out.data() + 2 * i, text.at(i).unicode());
    return out;
}

// Access's compressed form: one-byte characters stand for themselves and a
// 0x00 toggles between them and two-byte characters. A character whose low
// byte is 0x00 would read as a toggle, so such text stays plain; and the form
// is kept only when it is shorter. A short one-byte run amid two-byte ones
// stays two-byte, as a toggle out and back would cost more than it saves.
QByteArray compressed(const QString &text)
{
    const qsizetype n = text.size();
    // An empty result tells textBytes to use the plain form. U+0100 is such a character: its low
    // byte is 0x00.
    for (QChar c : text)
        if ((c.unicode() & 0xFF) == 0)
            return {};
    // The two marker bytes must be earned back: two Latin letters would take 4 bytes either way
    // and stay plain, while three take 5 instead of 6.
    QByteArray out("\xFF\xFE", 2);
    bool oneByte = true;
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        const bool narrow = text.at(i).unicode() < 0x100;
        while (j < n && (text.at(j).unicode() < 0x100) == narrow)
            ++j;
        const qsizetype run = j - i;
        bool asOneByte = narrow;
        // Within two-byte text a narrow run costs 2 * run bytes as it is, or run + 2 with a toggle
        // on either side, so it must be longer than 2 to gain. At the end of the text no toggle
        // back is needed, and a run of 2 already saves a byte.
        if (narrow && !oneByte)
            asOneByte = j == n ? run > 1 : run > 2;
        // The toggle is written only when the mode changes, so a short narrow run kept as two-byte
        // needs none before the wide run that follows.
        if (asOneByte != oneByte) {
            out.append('\0');
            oneByte = asOneByte;
        }
        for (qsizetype k = i; k < j; ++k) {
            const char16_t u = text.at(k).unicode();
            out.append(char(u & 0xFF));
            if (!oneByte)
                out.append(char(u >> 8));
        }
        i = j;
    }
    // Four Cyrillic letters would take 2 + 1 + 8 = 11 bytes against 8 and stay plain; "Film" takes
    // 6 against 8 and is kept.
    if (out.size() >= n * 2)
        return {};
    return out;
}

// How one column is stored. The code, length and flags come from define or defineCatalogue; layOut
// then assigns number, varIndex and fixedOffset. varIndex has a meaning only when fixed is false,
// and fixedOffset only when it is true.
struct ColumnDef {
    QString name;
    Code code = CodeLong;
    int length = 0; // bytes in the definition's col_len
    bool fixed = true;
    int number = 0;
    int varIndex = 0;
    int fixedOffset = 0; // after the row's column count
    // Stays 0 for a Boolean, which counts as fixed but lives in the row's mask.
    int fixedSize = 0;   // bytes taken in the fixed area
    quint8 flags = 0;
    bool compressedText = false;
};

// One table's definition and its place in the file. tdefPage and mapSlot must be set before the
// definition is written, as it refers to both. The data pages form one unbroken run, so a first
// page and a count describe them.
struct TableDef {
    QString name;
    bool system = false;
    QList<ColumnDef> columns;
    int varCount = 0;
    int fixedSize = 0;
    qint64 rowCount = 0;
    quint32 tdefPage = 0;
    int tdefPageCount = 0;
    int mapSlot = 0; // its used-page map is row mapSlot, its free-page map mapSlot + 1
    quint32 firstData = 0;
    quint32 dataPages = 0;
};

// One field of a row as it is stored.
struct Field {
    // For a Boolean this carries the value itself: false is stored as null, true as not null, and
    // bytes stays empty.
    bool null = true;
    QByteArray bytes;
};

class RowPacker {
public:
    // Format and table are held by reference and must outlive the packer.
    RowPacker(const Format &format, const TableDef &table) : m_format(format), m_table(table) {}

    // Lays out a row as column count, fixed area, variable data, offset table and mask. Expects
    // one field for each column, in column order.
    QByteArray pack(const QList<Field> &fields) const
    {
        const int count = int(m_table.columns.size());
        const int countSize = m_format.jet3 ? 1 : 2;
        // The fixed area is reserved whole, so a NULL in a fixed column leaves zero bytes and the
        // columns behind it keep their offsets.
        QByteArray row(countSize + m_table.fixedSize, '\0');
        if (m_format.jet3)
            row[0] = char(count);
        else
            put16(row.data(), count);
        // One bit for each column, rounded up to whole bytes: nine columns take two, and column 9
        // would be bit 1 of byte 1.
        QByteArray mask((count + 7) / 8, '\0');
        QList<int> offsets(m_table.varCount);
        for (int i = 0; i < count; ++i) {
            const ColumnDef &c = m_table.columns.at(i);
            const Field &f = fields.at(i);
            // Booleans keep their value in the mask, where 1 otherwise means "not NULL".
            if (!f.null)
                mask[c.number / 8] = char(mask[c.number / 8] | (1 << (c.number % 8)));
            if (c.fixed && !f.null && c.fixedSize)
                std::memcpy(row.data() + countSize + c.fixedOffset, f.bytes.constData(), size_t(c.fixedSize));
        }
        // Without variable columns the row ends with the mask, and no offset table is written.
        if (m_table.varCount == 0)
            return row + mask;
        for (int i = 0; i < count; ++i) {
            const ColumnDef &c = m_table.columns.at(i);
            if (c.fixed)
                continue;
            // A NULL column gets an offset too, equal to that of the next one. Its length then
            // reads as zero, as for an empty text, and only the mask tells the two apart.
            offsets[c.varIndex] = int(row.size());
            if (!fields.at(i).null)
                row += fields.at(i).bytes;
        }
        return m_format.jet3 ? tail3(row, offsets, mask) : tail4(row, offsets, mask);
    }

private:
    // Jet 4: two-byte offsets, last first, after the end-of-data offset.
    QByteArray tail4(QByteArray row, const QList<int> &offsets, const QByteArray &mask) const
    {
        // Offsets count from the start of the row. With a 4-byte fixed area and texts of 5 and 0
        // bytes, the data starts at 6 and ends at 11, so the tail reads 11, 11, 6 and the count 2.
        append16(row, int(row.size()));
        for (qsizetype v = offsets.size() - 1; v >= 0; --v)
            append16(row, offsets.at(v));
        append16(row, int(offsets.size()));
        return row + mask;
    }

    // Jet 3: one-byte offsets, with a jump table naming the first offset of
    // each further 256 bytes. Its size follows from the whole row's length,
    // so it may hold a dummy entry that the reader skips.
    QByteArray tail3(QByteArray row, const QList<int> &offsets, const QByteArray &mask) const
    {
        const int n = int(offsets.size());
        const int eod = int(row.size());
        const int real = eod / 256;
        // The tail without jump entries: the low byte of the end of data, n offsets, the count of
        // variable columns and the mask.
        const int fixedTail = 1 + n + 1 + int(mask.size());
        int jumps = real;
        // The number of jump entries must equal (row length - 1) / 256, and each entry lengthens
        // the row itself. With data ending at 254 and a tail of 5, the length is 259 and asks for
        // one entry though no offset reaches 256; with it the length is 260, which still asks for
        // one. If one extra entry does not settle it, the row is refused.
        if ((eod + fixedTail + jumps - 1) / 256 != jumps) {
            jumps = real + 1;
            if ((eod + fixedTail + jumps - 1) / 256 != jumps)
                fail(u"a row of table %1 cannot be laid out"_s.arg(m_table.name));
        }
        QList<int> all = offsets;
        // The end of data closes the list, so the search below ends even when no column starts at
        // or beyond a boundary.
        all.append(eod);
        row.append(char(eod & 0xFF));
        for (int v = n - 1; v >= 0; --v)
            row.append(char(offsets.at(v) & 0xFF));
        // The dummy goes before the real entries, which makes it the last one met when reading
        // back from the end of the row.
        if (jumps > real)
            row.append(char(0xFF));
        // Entry k names the first offset that is at least 256 * k. For offsets 10 and 300 with the
        // data ending at 600, entry 2 is index 2, the end of data, and entry 1 is index 1. They
        // are written highest first.
        for (int k = real; k >= 1; --k) {
            int first = 0;
            while (all.at(first) < 256 * k)
                ++first;
            row.append(char(first));
        }
        row.append(char(n));
        return row + mask;
    }

    const Format &m_format;
    const TableDef &m_table;
};

// Fills data pages with rows from the end of each page down, and hands each
// full page on.
class DataPages {
public:
    // The page handed to emitPage is reused afterwards, so a receiver that keeps it must copy it.
    // A tdefPage of 0 is used where no table owns the pages.
    DataPages(const Format &format, quint32 tdefPage, std::function<void(const QByteArray &)> emitPage)
        : m_format(format), m_tdefPage(tdefPage), m_emit(std::move(emitPage))
    {
    }

    void add(const QByteArray &row)
    {
        // The largest row has a page to itself: 4096 - 14 - 2 = 4080 bytes in Jet 4 and 2036 in
        // Jet 3. Without this check a longer one would be copied to before the start of the page.
        if (m_format.dataHeader + 2 + row.size() > m_format.pageSize)
            fail(u"a row of %1 bytes does not fit on a page"_s.arg(row.size()));
        // Rows are named by one byte in a page-and-row pointer.
        if (m_count == 255 || m_end - row.size() < m_format.dataHeader + 2 * (m_count + 1))
            flush();
        // A page is begun only when a row arrives, so a table without rows gets no data page.
        if (m_count == 0) {
            m_page.fill('\0', m_format.pageSize);
            m_page[0] = 0x01;
            m_page[1] = 0x01;
            put32(m_page.data() + 4, m_tdefPage);
            m_end = m_format.pageSize;
        }
        m_end -= int(row.size());
        std::memcpy(m_page.data() + m_end, row.constData(), size_t(row.size()));
        // Offsets grow upwards behind the row count while the rows grow downwards, so the free
        // space lies between them.
        put16(m_page.data() + m_format.rowCountOffset + 2 + 2 * m_count, m_end);
        ++m_count;
    }

    // Must be called after the last add, since the destructor does not hand on a page that is
    // partly filled.
    void flush()
    {
        if (m_count == 0)
            return;
        put16(m_page.data() + m_format.rowCountOffset, m_count);
        // The free bytes left in the gap. One row of 100 bytes in Jet 4 starts at 3996, the
        // offsets end at 16, and 3980 is stored.
        put16(m_page.data() + 2, m_end - (m_format.dataHeader + 2 * m_count));
        m_emit(m_page);
        m_count = 0;
    }

private:
    const Format &m_format;
    quint32 m_tdefPage;
    std::function<void(const QByteArray &)> m_emit;
    QByteArray m_page;
    int m_count = 0;
    int m_end = 0;
};

// Good for a single write, because the definitions and map pages are appended to its members.
// Tables and options are held by reference and must outlive it.
class Writer {
public:
    Writer(const QList<Table> &tables, const Options &options)
        : m_tables(tables), m_options(options), m_format(formatOf(options.version))
    {
        // Jet 4 has no code page object, so each use of m_codePage has to stand behind a test for
        // Jet 3.
        if (m_format.jet3)
            m_codePage = std::make_unique<CodePage>(options.codePage);
        const QDateTime now = QDateTime::currentDateTime();
        // Days since 30 December 1899, with the time as a fraction: noon on 1 January 1900 is 2.5.
        // It is taken once, so that the header and the catalogue rows carry the same moment.
        m_created = double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
    }

    void write(const QString &file);

private:
    QByteArray textBytes(const QString &text, bool compress) const
    {
        if (m_format.jet3)
            return m_codePage->encode(text);
        if (compress) {
            // An empty result means that the compressed form is impossible or no shorter.
            QByteArray c = compressed(text);
            if (!c.isEmpty())
                return c;
        }
        return ucs2(text);
    }
    QByteArray nameBytes(const QString &name) const { return m_format.jet3 ? m_codePage->encode(name) : ucs2(name); }

    void define(TableDef &t, const QString &name, const QList<Column> &columns);
    void layOut(TableDef &t);
    void defineCatalogue();
    Field field(const TableDef &t, const ColumnDef &c, const QVariant &value) const;
    QByteArray definition(const TableDef &t) const;
    QList<QByteArray> definitionPages(const TableDef &t) const;
    QByteArray header() const;
    QList<Field> catalogueRow(quint32 id, quint32 parent, const QString &name, int type, quint32 flags) const;
    QList<QList<Field>> catalogueRows() const;
    quint32 mapRef(int slot) const;
    void putPage(quint32 page, const QByteArray &bytes);

    const QList<Table> &m_tables;
    const Options &m_options;
    Format m_format;
    std::unique_ptr<CodePage> m_codePage;
    double m_created = 0;
    // Kept apart from m_defs, which runs parallel to m_tables: index i names the same table in
    // both.
    TableDef m_catalogue;
    QList<TableDef> m_defs;
    QList<quint32> m_mapPages;
    // Set only while write runs; it points to a local QFile there.
    QFile *m_file = nullptr;
};

// Needs all columns in place with fixed and fixedSize set. Long, Text and DateTime give fixed
// offsets 0 and 4, a fixed area of 12 bytes and variable index 0 for the text.
void Writer::layOut(TableDef &t)
{
    int fixedOffset = 0;
    int var = 0;
    for (int i = 0; i < t.columns.size(); ++i) {
        ColumnDef &c = t.columns[i];
        c.number = i;
        if (c.fixed) {
            c.fixedOffset = fixedOffset;
            fixedOffset += c.fixedSize;
        } else {
            c.varIndex = var++;
        }
    }
    t.fixedSize = fixedOffset;
    t.varCount = var;
}

void Writer::define(TableDef &t, const QString &name, const QList<Column> &columns)
{
    if (name.isEmpty() || name.size() > 64)
        fail(u"a table's name must have 1 to 64 characters: \"%1\""_s.arg(name));
    if (columns.isEmpty() || columns.size() > 255)
        fail(u"table %1 must have 1 to 255 columns"_s.arg(name));
    t.name = name;
    QStringList seen;
    for (const Column &col : columns) {
        if (col.name.isEmpty() || col.name.size() > 64)
            fail(u"a column's name in %1 must have 1 to 64 characters"_s.arg(name));
        // Access refuses names that differ only in case; a crafted file has them.
        if (seen.contains(col.name))
            fail(u"table %1 has two columns named %2"_s.arg(name, col.name));
        seen.append(col.name);
        ColumnDef c;
        c.name = col.name;
        c.flags = 0x03; // fixed, may be NULL
        switch (col.type) {
        case Type::Byte:
            c.code = CodeByte;
            c.fixedSize = c.length = 1;
            break;
        case Type::Integer:
            c.code = CodeInt;
            c.fixedSize = c.length = 2;
            break;
        case Type::Long:
            c.code = CodeLong;
            c.fixedSize = c.length = 4;
            break;
        case Type::Double:
            c.code = CodeDouble;
            c.fixedSize = c.length = 8;
            break;
        case Type::DateTime:
            c.code = CodeDate;
            c.fixedSize = c.length = 8;
            break;
        case Type::Boolean:
            c.code = CodeBool;
            c.length = 1;
            c.fixedSize = 0;
            break;
        case Type::Text:
            if (col.length < 1 || col.length > 255)
                fail(u"text column %1.%2 must be 1 to 255 characters long"_s.arg(name, col.name));
            c.code = CodeText;
            c.fixed = false;
            c.flags = 0x02;
            c.length = m_format.jet3 ? col.length : col.length * 2;
            c.compressedText = !m_format.jet3 && m_options.compressText;
            break;
        }
        t.columns.append(c);
    }
    layOut(t);
}

// The system catalogue with the columns Access gives it, in its order; the
// reader binds Id, Name, Type, Flags and LvProp by name.
void Writer::defineCatalogue()
{
    struct Shape {
        const char16_t *name;
        Code code;
        int length;
        bool fixed;
    };
    const int textLength = m_format.jet3 ? 255 : 510;
    // catalogueRow fills these columns by position, so a change of order here must be made there
    // as well.
    const Shape shapes[] = {
        {u"Id", CodeLong, 4, true},
        {u"ParentId", CodeLong, 4, true},
        {u"Name", CodeText, textLength, false},
        {u"Type", CodeInt, 2, true},
        {u"DateCreate", CodeDate, 8, true},
        {u"DateUpdate", CodeDate, 8, true},
        {u"Owner", CodeBinary, textLength, false},
        {u"Flags", CodeLong, 4, true},
        {u"Database", CodeMemo, 0, false},
        {u"Connect", CodeMemo, 0, false},
        {u"ForeignName", CodeText, textLength, false},
        {u"RmtInfoShort", CodeBinary, textLength, false},
        {u"RmtInfoLong", CodeOle, 0, false},
        {u"Lv", CodeOle, 0, false},
        {u"LvProp", CodeOle, 0, false},
        {u"LvModule", CodeOle, 0, false},
        {u"LvExtra", CodeOle, 0, false},
    };
    m_catalogue.name = u"MSysObjects"_s;
    m_catalogue.system = true;
    for (const Shape &s : shapes) {
        ColumnDef c;
        c.name = QString::fromUtf16(s.name);
        c.code = s.code;
        c.length = s.length;
        c.fixed = s.fixed;
        c.fixedSize = s.fixed ? s.length : 0;
        c.flags = s.fixed ? 0x13 : 0x12;
        c.compressedText = s.code == CodeText && !m_format.jet3 && m_options.compressText;
        m_catalogue.columns.append(c);
    }
    layOut(m_catalogue);
}

Field Writer::field(const TableDef &t, const ColumnDef &c, const QVariant &value) const
{
    Field f;
    if (!value.isValid() || value.isNull()) {
        // A Boolean is never NULL in Access: its one bit is its value.
        return f;
    }
    const int id = value.metaType().id();
    // The type is checked rather than converted, as QVariant would turn a numeric string into a
    // number without complaint.
    const bool integral = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong
                          || id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort
                          || id == QMetaType::Long || id == QMetaType::ULong || id == QMetaType::Char
                          || id == QMetaType::SChar || id == QMetaType::UChar;
    auto wrong = [&](const char *what) {
        fail(u"%1.%2 takes %3, not %4"_s.arg(t.name, c.name, QLatin1StringView(what),
                                             QLatin1StringView(value.typeName())));
    };
    auto integer = [&](qint64 low, qint64 high) {
        if (!integral)
            wrong("an integer");
        // toLongLong would wrap a huge unsigned value: 2^64 - 1 would become -1 and pass for a
        // valid Long. Replacing it with high + 1 makes the range check refuse it.
        const qint64 x =
            id == QMetaType::ULongLong && value.toULongLong() > quint64(high) ? high + 1 : value.toLongLong();
        if (x < low || x > high)
            fail(u"%1.%2: %3 is out of the range %4..%5"_s.arg(t.name, c.name, value.toString()).arg(low).arg(high));
        return x;
    };
    f.null = false;
    switch (c.code) {
    case CodeByte:
        f.bytes = QByteArray(1, char(integer(0, 255)));
        break;
    case CodeInt:
        f.bytes.resize(2);
        put16(f.bytes.data(), int(integer(-32768, 32767)));
        break;
    case CodeLong:
        f.bytes.resize(4);
        // The casts keep the bit pattern, so -1 is stored as FF FF FF FF.
        put32(f.bytes.data(), quint32(qint32(integer(INT32_MIN, INT32_MAX))));
        break;
    case CodeDouble:
    case CodeDate: {
        // Dates have to come as numbers too; a QDateTime is refused here.
        if (!integral && id != QMetaType::Double && id != QMetaType::Float)
            wrong("a double");
        const double d = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        f.bytes.resize(8);
        qToLittleEndian<quint64>(bits, f.bytes.data());
        break;
    }
    case CodeBool:
        if (id != QMetaType::Bool && !integral)
            wrong("a bool");
        // Reversed because the packer sets a column's bit when the field is not null, and for a
        // Boolean that bit must mean true.
        f.null = !value.toBool();
        break;
    case CodeText: {
        if (id != QMetaType::QString)
            wrong("a QString");
        const QString text = value.toString();
        // Counted in UTF-16 units; Jet 4 keeps c.length in bytes, hence the division.
        const int limit = m_format.jet3 ? c.length : c.length / 2;
        if (text.size() > limit)
            fail(u"%1.%2 holds at most %3 characters, not %4"_s.arg(t.name, c.name).arg(limit).arg(text.size()));
        f.bytes = textBytes(text, c.compressedText);
        // This matters for Jet 3, where a code page may need more than one byte for a character.
        // In Jet 4 neither form exceeds two bytes per unit, which the limit above already covers.
        if (f.bytes.size() > c.length)
            fail(u"%1.%2: \"%3\" takes more than %4 bytes"_s.arg(t.name, c.name, text).arg(c.length));
        break;
    }
    default:
        // Binary, memo and OLE columns end here; catalogueRow leaves them at their default, NULL.
        fail(u"%1.%2 can hold only NULL here"_s.arg(t.name, c.name));
    }
    return f;
}

QByteArray Writer::definition(const TableDef &t) const
{
    const bool j3 = m_format.jet3;
    const int headerSize = j3 ? 43 : 63;
    QByteArray d(headerSize, '\0');
    // Valid only until d grows, since appending may move its buffer. That is why the length at the
    // end goes through d.data() again.
    char *h = d.data();
    const int cols = int(t.columns.size());
    if (j3) {
        put32(h + 12, quint32(t.rowCount));
        h[20] = t.system ? 0x53 : 0x4E;
        put16(h + 21, cols);
        put16(h + 23, t.varCount);
        put16(h + 25, cols);
        // Two references in a row: the map of used pages and, one slot on, the map of free pages.
        put32(h + 35, mapRef(t.mapSlot));
        put32(h + 39, mapRef(t.mapSlot + 1));
    } else {
        put32(h + 16, quint32(t.rowCount));
        h[24] = 0x01;
        h[40] = t.system ? 0x53 : 0x4E;
        put16(h + 41, cols);
        put16(h + 43, t.varCount);
        put16(h + 45, cols);
        put32(h + 55, mapRef(t.mapSlot));
        put32(h + 59, mapRef(t.mapSlot + 1));
    }
    // All column records come first and the names follow in a list of their own, in the same
    // order.
    for (const ColumnDef &c : t.columns) {
        QByteArray e(j3 ? 18 : 25, '\0');
        char *p = e.data();
        p[0] = char(c.code);
        // From here both formats store number, variable index and number again, at 1, 3 and 5 in
        // Jet 3 and at 5, 7 and 9 in Jet 4.
        const int b = j3 ? 1 : 5;
        put16(p + b, c.number);
        put16(p + b + 2, c.fixed ? 0 : c.varIndex);
        put16(p + b + 4, c.number);
        const bool text = c.code == CodeText || c.code == CodeMemo;
        if (text)
            put16(p + b + 6, 0x0409); // the "General" sort order
        if (j3 && text)
            put16(p + 9, m_options.codePage);
        p[j3 ? 13 : 15] = char(c.flags);
        if (!j3 && c.compressedText)
            p[16] = 0x01;
        put16(p + (j3 ? 14 : 21), c.fixed ? c.fixedOffset : 0);
        put16(p + (j3 ? 16 : 23), c.length);
        d += e;
    }
    for (const ColumnDef &c : t.columns) {
        // The prefix counts bytes, not characters: "Id" has 2 in Jet 3 and 4 in Jet 4.
        const QByteArray name = nameBytes(c.name);
        if (j3)
            d.append(char(name.size()));
        else
            append16(d, int(name.size()));
        d += name;
    }
    append16(d, 0xFFFF); // no column has a page map of its own
    // Filled in last, when the size is known, and without the 8 bytes of page header. Three Jet 4
    // columns with 42 bytes of names make 63 + 75 + 42 + 2 = 182, so 174 is stored.
    put32(d.data() + 8, quint32(d.size() - 8));
    return d;
}

// A definition longer than a page goes on in the next ones, each with an
// 8-byte header of its own.
QList<QByteArray> Writer::definitionPages(const TableDef &t) const
{
    const QByteArray d = definition(t);
    const int size = m_format.pageSize;
    QList<QByteArray> pages;
    qsizetype at = 0;
    while (at < d.size() || pages.isEmpty()) {
        QByteArray page(size, '\0');
        // The definition already begins with room for the first page's header, so only later pages
        // skip 8 bytes. In Jet 4 a definition of 5000 bytes puts 4096 on the first page and 904 on
        // the second.
        const qsizetype start = pages.isEmpty() ? 0 : 8;
        const qsizetype n = std::min<qsizetype>(size - start, d.size() - at);
        std::memcpy(page.data() + start, d.constData() + at, size_t(n));
        at += n;
        page[0] = 0x02;
        page[1] = 0x01;
        if (m_format.jet3) {
            page[2] = 'V';
            page[3] = 'C';
        } else {
            put16(page.data() + 2, int(size - (start + n)));
        }
        pages.append(page);
    }
    // Links each page to the next by number, which relies on the pages being written one after
    // another from tdefPage. The last one keeps 0.
    for (qsizetype i = 0; i + 1 < pages.size(); ++i)
        put32(pages[i].data() + 4, t.tdefPage + quint32(i) + 1);
    return pages;
}

QList<Field> Writer::catalogueRow(quint32 id, quint32 parent, const QString &name, int type, quint32 flags) const
{
    // Fields start as NULL, so the columns not set below stay that way.
    QList<Field> f(m_catalogue.columns.size());
    auto number = [&](int column, QVariant v) { f[column] = field(m_catalogue, m_catalogue.columns.at(column), v); };
    // field accepts only the signed range of a Long. Passing through qint32 turns 0x80000000 into
    // -2147483648, which has the same bits and is accepted.
    number(0, qint64(qint32(id)));
    number(1, qint64(qint32(parent)));
    number(2, name);
    number(3, type);
    number(4, m_created);
    number(5, m_created);
    number(7, qint64(qint32(flags)));
    return f;
}

QList<QList<Field>> Writer::catalogueRows() const
{
    // The fixed ids lie above 0xFFFFFF, the highest page number write allows a definition, so they
    // cannot clash with the tables' ids, which are their definition pages.
    const quint32 tables = 0x0F000001, databases = 0x0F000002, relationships = 0x0F000003, root = 0x0F000000;
    const quint32 system = 0x80000000;
    QList<QList<Field>> rows;
    rows.append(catalogueRow(tables, root, u"Tables"_s, 3, system));
    rows.append(catalogueRow(databases, root, u"Databases"_s, 3, system));
    rows.append(catalogueRow(relationships, root, u"Relationships"_s, 3, system));
    rows.append(catalogueRow(0x10000000, databases, u"MSysDb"_s, 2, system));
    rows.append(catalogueRow(m_catalogue.tdefPage, tables, m_catalogue.name, 1, system));
    for (const TableDef &t : m_defs)
        rows.append(catalogueRow(t.tdefPage, tables, t.name, 1, 0));
    return rows;
}

quint32 Writer::mapRef(int slot) const
{
    // Must agree with perPage in write. Jet 4 fits 4082 / 71 = 57 map rows on a page and Jet 3
    // fits 2038 / 135 = 15. Slot 60 in Jet 4 is row 3 of the second map page.
    const int perPage = std::min(255, (m_format.pageSize - m_format.dataHeader) / (m_format.mapRowSize() + 2));
    const quint32 page = m_mapPages.value(slot / perPage);
    // The row takes the low byte and leaves 24 bits for the page. As 57 and 15 are odd, a table's
    // two maps may fall on different pages, so each slot is looked up by itself.
    return page << 8 | quint32(slot % perPage);
}

// Access "encrypts" a stretch of the first page with RC4 under a fixed key.
void rc4(char *data, int size)
{
    // The data is only XORed with the key stream, so the same call also restores it. The stream
    // starts afresh on each call, so the stretch has to be handled in one go.
    quint8 s[256];
    const quint8 key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
}

QByteArray Writer::header() const
{
    const bool j3 = m_format.jet3;
    QByteArray p(m_format.pageSize, '\0');
    char *h = p.data();
    h[1] = 0x01;
    std::memcpy(h + 4, "Standard Jet DB", 15);
    put32(h + 0x14, j3 ? 0 : 1);
    if (j3)
        put16(h + 0x3A, 0x0409);
    else
        put32(h + 0x6E, 0x0409);
    put16(h + 0x3C, j3 ? m_options.codePage : 1252);
    // 0x3E, the database key, stays 0: the reader takes any other value to
    // mean that every page is encrypted.
    const QString &password = m_options.password;
    if (password.size() > 20)
        fail(u"a database password has at most 20 characters"_s);
    if (j3) {
        const QByteArray bytes = m_codePage->encode(password);
        if (bytes.size() > 20)
            fail(u"the password takes more than 20 bytes in code page %1"_s.arg(m_options.codePage));
        std::memcpy(h + 0x42, bytes.constData(), size_t(bytes.size()));
    } else {
        const QByteArray bytes = ucs2(password);
        std::memcpy(h + 0x42, bytes.constData(), size_t(bytes.size()));
        // Jet 4 masks the password with the creation day's number.
        char mask[4];
        // Only whole days go into the mask: day 45000 gives C8 AF 00 00, repeated. All 40 bytes
        // are masked, padding included, and the date stored below lets a reader rebuild the mask.
        put32(mask, quint32(qint32(m_created)));
        for (int i = 0; i < 40; ++i)
            h[0x42 + i] = char(h[0x42 + i] ^ mask[i % 4]);
        quint64 bits;
        std::memcpy(&bits, &m_created, 8);
        qToLittleEndian<quint64>(bits, h + 0x72);
    }
    // Must come last, as the fields from 0x18 on have to be in place first. The format number at
    // 0x14 stays readable.
    rc4(h + 0x18, j3 ? 126 : 128);
    return p;
}

// Seeks by page number, so pages may be written out of order; the map page at 1 follows long after
// the pages behind it.
void Writer::putPage(quint32 page, const QByteArray &bytes)
{
    if (!m_file->seek(qint64(page) * m_format.pageSize) || m_file->write(bytes) != bytes.size())
        fail(u"cannot write %1: %2"_s.arg(m_file->fileName(), m_file->errorString()));
}

void Writer::write(const QString &file)
{
    defineCatalogue();
    for (const Table &table : m_tables) {
        if (table.name.compare(m_catalogue.name, Qt::CaseInsensitive) == 0
            || std::any_of(m_defs.cbegin(), m_defs.cend(), [&](const TableDef &t) { return t.name == table.name; }))
            fail(u"two tables are named %1"_s.arg(table.name));
        TableDef t;
        define(t, table.name, table.columns);
        t.rowCount = table.rows.size();
        if (t.rowCount > INT32_MAX)
            fail(u"table %1 has too many rows"_s.arg(table.name));
        m_defs.append(t);
    }

    // Where everything goes: the header, the first page of usage maps, the
    // catalogue's definition at page 2 and its rows, any further map pages,
    // the tables' definitions, then their rows, table after table.
    const int slotCount = 2 * int(m_defs.size() + 1);
    const int perPage = std::min(255, (m_format.pageSize - m_format.dataHeader) / (m_format.mapRowSize() + 2));
    const int mapPageCount = (slotCount + perPage - 1) / perPage;
    quint32 next = 1;
    m_mapPages.append(next++);
    m_catalogue.tdefPage = next;
    m_catalogue.tdefPageCount = int(definitionPages(m_catalogue).size());
    next += quint32(m_catalogue.tdefPageCount);
    m_catalogue.rowCount = 5 + m_defs.size();
    m_catalogue.mapSlot = 0;
    {
        // The rows' sizes do not hang on the page numbers in them.
        quint32 count = 0;
        RowPacker packer(m_format, m_catalogue);
        DataPages counter(m_format, 0, [&](const QByteArray &) { ++count; });
        for (const QList<Field> &row : catalogueRows())
            counter.add(packer.pack(row));
        counter.flush();
        m_catalogue.firstData = next;
        m_catalogue.dataPages = count;
        next += count;
    }
    for (int i = 1; i < mapPageCount; ++i)
        m_mapPages.append(next++);
    for (qsizetype i = 0; i < m_defs.size(); ++i) {
        TableDef &t = m_defs[i];
        t.mapSlot = 2 * int(i + 1);
        t.tdefPage = next;
        t.tdefPageCount = int(definitionPages(t).size());
        next += quint32(t.tdefPageCount);
    }
    if (next > 0xFFFFFF)
        fail(u"too many tables"_s);

    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(u"cannot create %1: %2"_s.arg(file, out.errorString()));
    m_file = &out;
    try {
        putPage(0, header());
        auto putDefinition = [&](const TableDef &t) {
            const QList<QByteArray> pages = definitionPages(t);
            for (qsizetype i = 0; i < pages.size(); ++i)
                putPage(t.tdefPage + quint32(i), pages.at(i));
        };
        putDefinition(m_catalogue);
        {
            quint32 page = m_catalogue.firstData;
            RowPacker packer(m_format, m_catalogue);
            DataPages pages(m_format, m_catalogue.tdefPage, [&](const QByteArray &p) { putPage(page++, p); });
            for (const QList<Field> &row : catalogueRows())
                pages.add(packer.pack(row));
            pages.flush();
        }
        for (const TableDef &t : m_defs)
            putDefinition(t);

        for (qsizetype i = 0; i < m_defs.size(); ++i) {
            TableDef &t = m_defs[i];
            const Table &table = m_tables.at(i);
            t.firstData = next;
            RowPacker packer(m_format, t);
            DataPages pages(m_format, t.tdefPage, [&](const QByteArray &p) { putPage(next++, p); });
            QList<Field> fields(t.columns.size());
            for (qsizetype r = 0; r < table.rows.size(); ++r) {
                const QVariantList &values = table.rows.at(r);
                if (values.size() != t.columns.size())
                    fail(u"row %1 of %2 has %3 values for %4 columns"_s.arg(r + 1)
                             .arg(t.name)
                             .arg(values.size())
                             .arg(t.columns.size()));
                for (qsizetype c = 0; c < values.size(); ++c)
                    fields[c] = field(t, t.columns.at(c), values.at(c));
                pages.add(packer.pack(fields));
            }
            pages.flush();
            t.dataPages = next - t.firstData;
        }

        // A table's pages as a bitmap kept in its map row when they fit there,
        // else in 0x05 pages the row points to, each covering its own stretch
        // of the file.
        QList<QByteArray> mapRows;
        auto usageMap = [&](const TableDef &t) {
            QByteArray row(m_format.mapRowSize(), '\0');
            const quint32 capacity = quint32(m_format.mapBytes) * 8;
            if (t.dataPages <= capacity) {
                put32(row.data() + 1, t.dataPages ? t.firstData : 0);
                for (quint32 k = 0; k < t.dataPages; ++k)
                    row[5 + int(k / 8)] = char(row[5 + int(k / 8)] | (1 << (k % 8)));
                return row;
            }
            row[0] = 0x01;
            const quint32 span = m_format.mapPageSpan();
            const quint32 last = t.firstData + t.dataPages - 1;
            for (quint32 m = t.firstData / span; m <= last / span; ++m) {
                if (1 + 4 * int(m + 1) > row.size())
                    fail(u"the file is too large for a usage map"_s);
                QByteArray page(m_format.pageSize, '\0');
                page[0] = 0x05;
                page[1] = 0x01;
                for (quint32 p = std::max(t.firstData, m * span); p <= std::min(last, m * span + span - 1); ++p) {
                    const quint32 bit = p - m * span;
                    page[4 + int(bit / 8)] = char(page[4 + int(bit / 8)] | (1 << (bit % 8)));
                }
                put32(row.data() + 1 + 4 * int(m), next);
                putPage(next++, page);
            }
            return row;
        };
        // No page is offered for new rows: Access would take fresh ones.
        const QByteArray noFreeSpace(m_format.mapRowSize(), '\0');
        mapRows.append(usageMap(m_catalogue));
        mapRows.append(noFreeSpace);
        for (const TableDef &t : m_defs) {
            mapRows.append(usageMap(t));
            mapRows.append(noFreeSpace);
        }
        for (int m = 0; m < mapPageCount; ++m) {
            QByteArray page;
            DataPages pages(m_format, 0, [&](const QByteArray &p) { page = p; });
            for (int s = m * perPage; s < std::min(slotCount, (m + 1) * perPage); ++s)
                pages.add(mapRows.at(s));
            pages.flush();
            putPage(m_mapPages.at(m), page);
        }
        if (!out.flush())
            fail(u"cannot write %1: %2"_s.arg(file, out.errorString()));
        out.close();
    } catch (...) {
        out.close();
        out.remove();
        throw;
    }
}

} // namespace

void Write(const QString &file, const QList<Table> &tables, const Options &options)
{
    // The Writer lives only for this call, so the references it holds to the arguments stay valid.
    Writer(tables, options).write(file);
}

} // namespace Jet
