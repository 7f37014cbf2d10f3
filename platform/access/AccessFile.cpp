/*
 * Reads the tables of a Jet or ACE database through libmdb. The constructor first checks the
 * file's first page itself (signature, size, password), then has libmdb open the file and stores
 * the table definitions in Handle, which frees them. read() walks a table's data pages and has
 * Handle decode the wanted fields of each row for the caller's function. The current page lies in
 * the one buffer of the libmdb handle, so a row must be decoded before another page is read into
 * it.
 */
#include "platform/access/AccessFile.h"

#include "platform/db/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mdbtools.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The offsets count from the start of the first page; the password, the code page and the creation
// date lie past this one, so they mean something only after reveal().
constexpr int HeaderKeyStart = 0x18;
constexpr unsigned char HeaderKey[4] = {0xc7, 0xda, 0x39, 0x6b};
constexpr int PasswordAt = 0x42;
constexpr int CodePageAt = 0x3c;
constexpr int CreatedAt = 0x72;
// Row offsets carry flags in their top bits; libmdb skips the rows flagged so.
constexpr int SkippedRow = 0x4000;
constexpr int OffsetMask = 0x1fff;
// The two top bits of a MEMO header say where the text lies; with neither set it is a chain of
// rows. The other 30 bits are its length in bytes.
constexpr quint32 InlineValue = 0x80000000;
constexpr quint32 OnePageValue = 0x40000000;

bool startsWith(const QByteArray &bytes, int offset, const char *text)
{
    // mid() gives fewer bytes when the page ends early, so a short or empty page simply compares
    // unequal.
    return bytes.mid(offset, qsizetype(std::strlen(text))) == text;
}

// Read without waiting, from a regular file only (a FIFO would wait for a
// writer); kind says what stands at the name otherwise.
QByteArray firstPage(const QString &file, qint64 &size, QString *kind = nullptr)
{
    QFile in;
    size = 0;
    const int fd = Files::OpenRegular(file, O_RDONLY, true, kind);
    // The QFile takes the descriptor over and closes it on return. On failure the size stays 0 and
    // the page is empty, which the callers see as a missing signature.
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    size = in.size();
    return in.read(4096);
}

// The definition page hides part of itself under RC4 with a key every file shares.
void reveal(QByteArray &page, int length)
{
    // The key schedule comes first: s starts as 0 to 255 in order and the key bytes, taken in
    // turn, shuffle it. The second loop XORs the page with the resulting stream, so calling this
    // twice on one page would hide it again.
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + HeaderKey[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length && HeaderKeyStart + n < page.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        page[HeaderKeyStart + n] = char(page[HeaderKeyStart + n] ^ s[(s[i] + s[j]) & 0xff]);
    }
}

// Jet 4 masks the password once more with the day the file was made.
bool hasPassword(const QByteArray &page, bool jet4)
{
    const int length = jet4 ? 40 : 20;
    if (page.size() < PasswordAt + length || page.size() < CreatedAt + 8)
        return false;
    // The mask is the whole day number in four little-endian bytes, repeated along the field. A
    // file made on day 36526.5 gives 36526, or ae 8e 00 00; a field holding just that pattern ten
    // times has no password. For Jet 3 the mask stays zero and the bytes are compared as they are.
    unsigned char mask[4] = {0, 0, 0, 0};
    if (jet4) {
        double created;
        std::memcpy(&created, page.constData() + CreatedAt, 8);
        // Converting a double outside the range of qint32 is undefined in C++, so such a date, or
        // a NaN, which fails both comparisons, counts as day 0.
        const qint32 day = created > -2147483648.0 && created < 2147483647.0 ? qint32(created) : 0;
        qToLittleEndian(day, mask);
    }
    for (int i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(page[PasswordAt + i]) ^ mask[i % 4]) != 0)
            return true;
    return false;
}

// The type's name for the user, in Russian; a type not listed is shown by its number.
QString typeName(int type)
{
    switch (type) {
    case MDB_BOOL:
        return u"Логический"_s;
    case MDB_BYTE:
        return u"Числовой (байт)"_s;
    case MDB_INT:
        return u"Числовой (целое)"_s;
    case MDB_LONGINT:
        return u"Числовой (длинное целое)"_s;
    case MDB_MONEY:
        return u"Денежный"_s;
    case MDB_FLOAT:
        return u"Числовой (одинарное с плавающей точкой)"_s;
    case MDB_DOUBLE:
        return u"Числовой (двойное с плавающей точкой)"_s;
    case MDB_DATETIME:
        return u"Дата/время"_s;
    case MDB_TEXT:
        return u"Текстовый"_s;
    case MDB_MEMO:
        return u"Поле MEMO"_s;
    case MDB_OLE:
        return u"Поле объекта OLE"_s;
    case MDB_BINARY:
        return u"Двоичный"_s;
    case MDB_REPID:
        return u"Код репликации"_s;
    case MDB_NUMERIC:
        return u"Числовой (действительное)"_s;
    default:
        return u"тип "_s + QString::number(type);
    }
}

// Tells which member of a Value carries the content, so it must agree with the switch in
// Handle::value(). For Other that switch decodes nothing: the value is marked as not null and has
// no content.
AccessFile::Kind kindOf(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return AccessFile::Kind::Integer;
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return AccessFile::Kind::Real;
    case MDB_TEXT:
    case MDB_MEMO:
        return AccessFile::Kind::Text;
    default:
        return AccessFile::Kind::Other;
    }
}

// The characters of a one-byte code page, read once through iconv.
std::array<char16_t, 256> codePageTable(int codePage)
{
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 128; ++byte)
        table[byte] = char16_t(byte);
    // Without a code page in the header 1252 is used, and again below when iconv does not know the
    // page named. With 1251, for example, byte 0xc0 becomes U+0410.
    const QByteArray name = "CP" + QByteArray::number(codePage > 0 ? codePage : 1252);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        cd = iconv_open("UTF-16LE", "CP1252");
    for (int byte = 128; byte < 256; ++byte) {
        char in = char(byte);
        char out[4] = {};
        char *inp = &in;
        char *outp = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Brings the converter back to its initial state, so that a byte that failed leaves
        // nothing behind for the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Two bytes left of four mean exactly one UTF-16 unit was written. A byte that is no
        // character alone, such as the lead byte of a two-byte page, becomes U+FFFD.
        const bool converted = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == 2;
        table[byte] = converted ? char16_t(quint8(out[0]) | quint8(out[1]) << 8) : char16_t(0xfffd);
    }
    iconv_close(cd);
    return table;
}

} // namespace

// Owns the libmdb handle and the table definitions. When the AccessFile constructor throws, this
// is still destroyed, with whatever was stored so far; hence the test of mdb for null.
struct AccessFile::Handle {
    MdbHandle *mdb = nullptr;
    bool jet4 = true;
    qint64 pages = 0;
    std::array<char16_t, 256> codePage{};
    QHash<QString, MdbTableDef *> tables; // by their names in the file
    // The names in catalogue order, which the hash does not keep.
    QStringList order;

    ~Handle()
    {
        // The definitions go before the handle: they point to catalogue entries that mdb_close()
        // frees.
        for (MdbTableDef *table : std::as_const(tables))
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }

    MdbTableDef *table(const QString &name) const
    {
        MdbTableDef *found = tables.value(name);
        if (!found)
            throw AccessError(u"В базе данных нет таблицы "_s + name + u'.');
        return found;
    }

    // Jet 4 keeps text as UCS-2, or compressed: runs of one-byte characters
    // and of two-byte ones, each zero byte switching between the two. Jet 3
    // keeps one byte a character in the file's code page.
    QString text(const unsigned char *bytes, int size) const
    {
        QString decoded;
        if (!jet4) {
            decoded.resize(size);
            for (int i = 0; i < size; ++i)
                decoded[i] = QChar(codePage[bytes[i]]);
            return decoded;
        }
        // The bytes ff fe mark compressed text, which starts in one-byte mode. ff fe 41 42 00 10
        // 04 00 43 gives "AB", switches, gives U+0410, switches back and gives "C". Half a
        // character at the end of a two-byte run is dropped.
        if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe) {
            decoded.reserve(size - 2);
            bool oneByte = true;
            for (int i = 2; i < size;) {
                if (bytes[i] == 0) {
                    oneByte = !oneByte;
                    ++i;
                } else if (oneByte) {
                    decoded.append(QChar(char16_t(bytes[i++])));
                } else if (i + 1 < size) {
                    decoded.append(QChar(char16_t(bytes[i] | bytes[i + 1] << 8)));
                    i += 2;
                } else {
                    break;
                }
            }
            return decoded;
        }
        decoded.resize(size / 2);
        for (int i = 0; i < size / 2; ++i)
            decoded[i] = QChar(char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        return decoded;
    }

    // A long text lies in the row, on one other page, or in a chain of them.
    QString memo(const unsigned char *field, int size) const
    {
        if (size < MDB_MEMO_OVERHEAD)
            return {};
        const quint32 header = qFromLittleEndian<quint32>(field);
        const quint32 length = header & 0x3fffffff;
        // The smaller of the two sizes is taken, so a length larger than the field does not lead
        // past the row.
        if (header & InlineValue)
            return text(field + MDB_MEMO_OVERHEAD, qMin<int>(size - MDB_MEMO_OVERHEAD, int(length)));
        QByteArray bytes;
        // Holds a page number with a row number in its low byte: 0x503 is row 3 of page 5. Zero
        // ends a chain.
        qint32 pageRow = qFromLittleEndian<qint32>(field + 4);
        const bool onePage = header & OnePageValue;
        // The number of links is bounded by the pages of the file, so a damaged chain that runs in
        // a circle still ends.
        for (qint64 links = 0; pageRow != 0 && links <= pages; ++links) {
            void *buffer = nullptr;
            int start = 0;
            size_t rowSize = 0;
            if (mdb_find_pg_row(mdb, pageRow, &buffer, &start, &rowSize) != 0)
                throw AccessError(u"испорчено поле MEMO"_s);
            const auto *row = static_cast<const unsigned char *>(buffer) + start;
            if (onePage) {
                bytes.append(reinterpret_cast<const char *>(row), qsizetype(rowSize));
                break;
            }
            if (rowSize < 4)
                throw AccessError(u"испорчено поле MEMO"_s);
            // Each row of a chain begins with the address of the next, and the text follows. It is
            // copied at once because the next mdb_find_pg_row() reuses the buffer.
            bytes.append(reinterpret_cast<const char *>(row) + 4, qsizetype(rowSize - 4));
            pageRow = qFromLittleEndian<qint32>(row);
        }
        bytes.truncate(qMin<qsizetype>(bytes.size(), length));
        return text(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    }

    AccessFile::Value value(const MdbColumn &column, const MdbField &field) const
    {
        AccessFile::Value value;
        value.kind = kindOf(column.col_type);
        if (column.col_type == MDB_BOOL) {
            // A yes/no keeps its value in the null mask's bit.
            value.null = false;
            value.integer = field.is_null ? 0 : 1;
            return value;
        }
        if (field.is_null)
            return value;
        value.null = false;
        // Points into the page buffer, so it holds only while the row's page is loaded. memo()
        // does not disturb it: libmdb reads the other pages into a second buffer.
        const auto *bytes = mdb->pg_buf + field.start;
        // A field shorter than its type needs would be read past its end. The error names the
        // damage only; read() adds the file and the table.
        const auto fits = [&field](int size) {
            if (field.siz < size)
                throw AccessError(u"испорчена строка"_s);
        };
        switch (column.col_type) {
        case MDB_BYTE:
            fits(1);
            value.integer = bytes[0];
            break;
        case MDB_INT:
            fits(2);
            value.integer = qFromLittleEndian<qint16>(bytes);
            break;
        case MDB_LONGINT:
            fits(4);
            value.integer = qFromLittleEndian<qint32>(bytes);
            break;
        case MDB_MONEY:
            fits(8);
            // Money is stored as a whole number of ten-thousandths: 125000 is 12.5.
            value.real = double(qFromLittleEndian<qint64>(bytes)) / 10000;
            break;
        case MDB_FLOAT: {
            fits(4);
            float single;
            // Copied rather than read through a pointer, since a field may start at an address not
            // aligned for its type.
            std::memcpy(&single, bytes, 4);
            value.real = single;
            break;
        }
        case MDB_DOUBLE:
        case MDB_DATETIME:
            fits(8);
            std::memcpy(&value.real, bytes, 8);
            break;
        case MDB_TEXT:
            value.text = text(bytes, field.siz);
            break;
        case MDB_MEMO:
            value.text = memo(bytes, field.siz);
            break;
        default:
            break;
        }
        return value;
    }
};

bool AccessFile::Is(const QString &file)
{
    // A file that cannot be opened gives an empty page and so false; a password or damage further
    // on shows only in the constructor.
    qint64 size;
    const QByteArray page = firstPage(file, size);
    return startsWith(page, 4, "Standard Jet DB") || startsWith(page, 4, "Standard ACE DB");
}

AccessFile::AccessFile(const QString &file) : m_handle(std::make_unique<Handle>()), m_file(file)
{
    const QString shown = Files::Shown(file);
    qint64 size;
    QString kind;
    QByteArray page = firstPage(file, size, &kind);
    if (!kind.isEmpty())
        throw AccessError(Files::Shown(file) + u" — это "_s + kind + u", а не файл базы данных Microsoft Access."_s);
    if (!startsWith(page, 4, "Standard Jet DB") && !startsWith(page, 4, "Standard ACE DB"))
        throw AccessError(u"Файл "_s + shown + u" не является базой данных Microsoft Access."_s);
    // The signature ends at byte 18, so a page that passed it may still be too short to hold byte
    // 0x14.
    const bool jet4 = page.size() > 0x14 && page[0x14] != 0;
    // Pages 0 to 2 must be there: at least 12288 bytes in Jet 4 and 6144 in Jet 3. Past this check
    // the file is long enough for the header fields read below.
    const int pageSize = jet4 ? 4096 : 2048;
    // The system catalogue's definition is always on page 2.
    if (size < 3 * pageSize || size % pageSize != 0)
        throw AccessError(u"Файл базы данных Access "_s + shown + u" обрезан: его размер ("_s + QString::number(size)
                          + u" байт) не кратен размеру страницы."_s);
    // Must come before the password check and the code page, which both read the revealed bytes.
    reveal(page, jet4 ? 128 : 126);
    if (hasPassword(page, jet4))
        throw AccessError(u"База данных Access "_s + shown
                          + u" защищена паролем. Снимите пароль в Microsoft Access (меню «Файл» → «Сведения» → "
                            u"«Расшифровать базу данных») и повторите перенос."_s);
    m_handle->jet4 = jet4;
    m_handle->pages = size / pageSize;
    if (!jet4)
        m_handle->codePage = codePageTable(qFromLittleEndian<quint16>(page.constData() + CodePageAt));

    m_handle->mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!m_handle->mdb)
        throw AccessError(u"Файл базы данных Access "_s + shown
                          + u" не читается: он повреждён или его формат неизвестен."_s);
    MdbHandle *mdb = m_handle->mdb;
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw AccessError(u"В базе данных Access "_s + shown + u" не читается список таблиц: файл повреждён."_s);
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        const QString name = QString::fromUtf8(entry->object_name);
        MdbTableDef *table = mdb_read_table(entry);
        if (!table || !mdb_read_columns(table)) {
            // The definition is not in Handle yet, so its destructor would not free it; from the
            // insert below on, Handle owns it.
            if (table)
                mdb_free_tabledef(table);
            throw AccessError(u"В базе данных Access "_s + shown + u" не читается описание таблицы "_s + name
                              + u": файл повреждён."_s);
        }
        m_handle->tables.insert(name, table);
        m_handle->order.append(name);
    }
}

AccessFile::~AccessFile() = default;

QStringList AccessFile::tables() const
{
    return m_handle->order;
}

// A column's place in this list is the index that read() takes in wanted.
QList<AccessFile::Column> AccessFile::columns(const QString &table) const
{
    const MdbTableDef *found = m_handle->table(table);
    QList<Column> columns;
    for (unsigned int i = 0; i < found->num_cols; ++i) {
        const auto *column = static_cast<const MdbColumn *>(g_ptr_array_index(found->columns, i));
        columns.append(Column{QString::fromUtf8(column->name), kindOf(column->col_type), typeName(column->col_type)});
    }
    return columns;
}

qint64 AccessFile::rowCount(const QString &table) const
{
    // The number stated in the table's definition; no page is read for it. read() goes by the
    // pages themselves, so in a damaged file the two may differ.
    return m_handle->table(table)->num_rows;
}

// The indexes in wanted must be valid places in columns(). The function gets the values in the
// order of wanted and ends the read by returning false. The list is filled anew for each row, so
// it must copy what it keeps, and it must not read from this AccessFile meanwhile, as that would
// replace the page being walked.
void AccessFile::read(const QString &tableName, const QList<int> &wanted, const Row &row) const
{
    MdbTableDef *table = m_handle->table(tableName);
    MdbHandle *mdb = m_handle->mdb;
    const QString damaged = u"Файл базы данных Access "_s + Files::Shown(m_file) + u" повреждён: "_s;
    std::vector<MdbField> fields(table->num_cols);
    std::vector<const MdbField *> byColumn(table->num_cols);
    QList<Value> values(wanted.size());
    const qint64 pages = m_handle->pages;
    // The table's map tells its pages; where libmdb cannot read the map it
    // looks at every page, and so does this.
    const bool mapped = mdb_map_find_next(mdb, table->usage_map, table->map_sz, 0) >= 0;
    for (qint64 page = 0;;) {
        if (mapped) {
            const qint64 next = mdb_map_find_next(mdb, table->usage_map, table->map_sz, guint32(page));
            if (next <= 0)
                break;
            // Each page must lie beyond the last, which also makes the walk end when a damaged map
            // leads backwards.
            if (next >= pages || next <= page)
                throw AccessError(damaged + u"карта страниц таблицы "_s + tableName + u" указывает за конец файла."_s);
            page = next;
        } else if (++page >= pages) {
            break;
        }
        if (mdb_read_pg(mdb, page) != mdb->fmt->pg_size)
            throw AccessError(damaged + u"не читается страница "_s + QString::number(page) + u'.');
        // Bytes 4 to 7 of a data page name the definition page of the table it belongs to. Without
        // this test a walk over the whole file would take other tables' rows for this one's.
        if (mdb->pg_buf[0] != MDB_PAGE_DATA || quint32(mdb_get_int32(mdb->pg_buf, 4)) != table->entry->table_pg)
            continue;
        const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
        for (int r = 0; r < rows; ++r) {
            int start = 0;
            size_t size = 0;
            // The start still carries its flags here: 0x4f00 is skipped, while 0x8f00 is kept and
            // masked below to offset 0x0f00.
            if (mdb_find_row(mdb, r, &start, &size) != 0 || size == 0 || (start & SkippedRow))
                continue;
            // Clears the last row's pointers, so that a column this row has no field for gives an
            // empty Value.
            std::fill(byColumn.begin(), byColumn.end(), nullptr);
            if (mdb_crack_row(table, start & OffsetMask, size, fields.data()) < 0)
                throw AccessError(damaged + u"испорчена строка на странице "_s + QString::number(page) + u'.');
            for (unsigned int i = 0; i < table->num_cols; ++i)
                if (fields[i].colnum >= 0 && unsigned(fields[i].colnum) < table->num_cols)
                    byColumn[fields[i].colnum] = &fields[i];
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                const auto *column = static_cast<const MdbColumn *>(g_ptr_array_index(table->columns, wanted[i]));
                const MdbField *field = byColumn[wanted[i]];
                try {
                    values[i] = field ? m_handle->value(*column, *field) : Value{};
                } catch (const AccessError &error) {
                    throw AccessError(damaged + error.reason() + u" в таблице "_s + tableName + u'.');
                }
            }
            if (!row(values))
                return;
        }
    }
}
