#include "platform/sheet/XlsxSpreadsheet.h"

#include "platform/db/Files.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUrl>
#include <QUuid>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Excel's limit for a cell's text; libxlsxwriter refuses longer ones.
constexpr qsizetype MaxCellText = 32767;

// XML 1.0 cannot hold NUL, U+FFFE, U+FFFF or half a surrogate pair, and
// spreadsheet programs read "_xHHHH_" as the character HHHH: such characters
// go in as that escape, and so does an underscore that would begin one.
// libxlsxwriter 1.1.4 escapes the other C0 controls but tab and line feed
// itself; a NUL it never sees, as it ends its string.
bool mayNeedEscape(char16_t u)
{
    return u == 0 || u == u'_' || QChar::isSurrogate(u) || u >= 0xFFFE;
}

constexpr qsizetype EscapeLength = 7; // "_xHHHH_"

bool beginsEscape(QStringView text)
{
    if (text.size() < EscapeLength || text[0] != u'_' || text[1] != u'x' || text[EscapeLength - 1] != u'_')
        return false;
    return std::all_of(text.begin() + 2, text.begin() + 6, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
    });
}

QString escapeOf(char16_t u)
{
    return u"_x"_s + QString::number(u, 16).toUpper().rightJustified(4, u'0') + u'_';
}

// The text as the sheet holds it: escaped, and cut at Excel's limit without
// splitting a character or an escape (an escape counts in full, as
// libxlsxwriter counts it). Most texts need neither and are given back as they are.
QString cellText(const QString &text)
{
    if (text.size() <= MaxCellText
        && std::none_of(text.begin(), text.end(), [](QChar c) { return mayNeedEscape(c.unicode()); }))
        return text;
    const QStringView view(text);
    QString written;
    written.reserve(std::min(text.size(), MaxCellText));
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const bool escaped = !pair && mayNeedEscape(u) && (u != u'_' || beginsEscape(view.sliced(i)));
        const qsizetype length = pair ? 2 : 1;
        if (written.size() + (escaped ? EscapeLength : length) > MaxCellText)
            break;
        if (escaped)
            written += escapeOf(u);
        else
            written += view.sliced(i, length);
        i += length;
    }
    return written;
}

// "A", "AB"... as a 0-based column number; -1 when it is not one.
int columnOfLetters(const QString &letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return -1;
    int column = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return -1;
        column = column * 26 + (u - u'A' + 1);
    }
    return column - 1;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Makes the folder and those above it.
void makeFolder(const QString &folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error)
        return;
    QString reason = Files::Reason(error.value());
    if (error.value() == ENOTDIR || error.value() == EEXIST) {
        // Name the file that stands where a folder should be.
        for (QFileInfo at(QDir(folder).absolutePath()); !at.isRoot(); at = QFileInfo(at.path())) {
            if (at.exists() && !at.isDir()) {
                reason = u"«"_s + native(at.filePath()) + u"» — файл, а не папка"_s;
                break;
            }
        }
    }
    throw SpreadsheetError(u"Не удалось создать папку «"_s + native(folder) + u"»: "_s + reason);
}

// An export writes its file under such a name first, holding an advisory lock
// on it; a killed export's file is removed by the next export in the folder.
const QString UnfinishedPrefix = u".filmcat-"_s;
const QString UnfinishedSuffix = u".xlsx.part"_s;
constexpr std::time_t LeftoverAge = 5 * 60; // seconds

// Whether an export still writes the open file: it holds a write lock (an
// open file description's, so that it is seen within one process as well).
enum class Writer { Gone, Running, Unknown };

Writer writerOf(int fd)
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return Writer::Gone; // the lock goes with the descriptor
    return errno == EAGAIN || errno == EACCES ? Writer::Running : Writer::Unknown;
}

void removeLeftovers(const QString &folder)
{
    const QDir dir(folder);
    const QStringList pattern{UnfinishedPrefix + u'*' + UnfinishedSuffix};
    for (const QString &name : dir.entryList(pattern, QDir::Files | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // Never through a link, never another user's file, never blocked by a FIFO.
        const FileDescriptor file(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid())
            continue;
        // An export takes its lock right after making the file and writes
        // only then: an empty file without a lock may be one just made, and
        // where locks do not work only age tells.
        const Writer writer = writerOf(file.get());
        const bool old = std::time(nullptr) - opened.st_mtime >= LeftoverAge;
        if (writer == Writer::Running || !(old || (writer == Writer::Gone && opened.st_size > 0)))
            continue;
        struct stat named {};
        if (lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(path.constData());
    }
}

// rename() would replace a file, or a link, that took the name meanwhile.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system that does not know the flag; a hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// The file a workbook is written to before it gets its name: made afresh
// (never opened through a link or over a file planted at its name) and
// locked; removed again unless published.
class UnfinishedFile {
public:
    explicit UnfinishedFile(const QString &folder);
    ~UnfinishedFile()
    {
        if (!m_published)
            ::unlink(m_path.constData());
    }
    UnfinishedFile(const UnfinishedFile &) = delete;
    UnfinishedFile &operator=(const UnfinishedFile &) = delete;

    // Copies the whole of a file into this one, on the disk.
    void write(int from);
    // Fails as a full disk when the folder's disk has not this much room left.
    void needRoom(off_t bytes) const;
    // Gives it the list's free name; the path.
    QString publish(const QDateTime &at);
    // What a write into the folder that failed tells the user.
    [[noreturn]] void fail(int error) const
    {
        throw SpreadsheetError(u"Не удалось записать файл в папку «"_s + native(m_folder) + u"»: "_s
                               + Files::Reason(error));
    }

private:
    QString m_folder;
    QByteArray m_path;
    FileDescriptor m_file;
    bool m_published = false;
};

UnfinishedFile::UnfinishedFile(const QString &folder)
    : m_folder(folder), m_path(QFile::encodeName(QDir(folder).filePath(
                            UnfinishedPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + UnfinishedSuffix))),
      m_file(::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))
{
    if (!m_file)
        fail(errno); // the destructor does not run: nothing of ours to remove
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(m_file.get(), F_OFD_SETLK, &lock); // without locks, other exports go by age
}

void UnfinishedFile::write(int from)
{
    struct stat source {};
    if (fstat(from, &source) != 0)
        fail(errno);
    off_t offset = 0;
    while (offset < source.st_size) {
        const ssize_t sent = sendfile(m_file.get(), from, &offset, size_t(source.st_size - offset));
        if (sent < 0 && errno != EINTR)
            fail(errno);
        if (sent == 0)
            fail(EIO); // the source ended early
    }
    // A disk (or a server) may report a failed write only now.
    if (fsync(m_file.get()) != 0)
        fail(errno);
}

void UnfinishedFile::needRoom(off_t bytes) const
{
    constexpr off_t Margin = 64 * 1024; // the rest of the book's XML, a little of it at a time
    struct statvfs disk {};
    if (fstatvfs(m_file.get(), &disk) == 0 && off_t(disk.f_bavail) * off_t(disk.f_frsize) < bytes + Margin)
        fail(ENOSPC);
}

QString UnfinishedFile::publish(const QDateTime &at)
{
    for (;;) {
        const QString path = freeListFileName(m_folder, at);
        // Another file may take the name just now: it stays.
        Files::TestPoint("export-named");
        if (renameNoReplace(m_path, QFile::encodeName(path))) {
            m_published = true;
            return path;
        }
        if (errno != EEXIST)
            throw SpreadsheetError(u"Не удалось сохранить файл «"_s + native(path) + u"»: "_s + Files::Reason(errno));
    }
}

struct CellStyle {
    QString numberFormat; // empty: general
    int fontSize = 0;     // 0: the workbook's default
    bool operator==(const CellStyle &) const = default;
};

// A step of the saving that cannot be split, run as progress wants it.
void runWhole(const SaveProgress &progress, const QString &what, const std::function<void()> &work)
{
    if (progress.whole)
        progress.whole(what, work);
    else
        work();
}

// libxlsxwriter writing one sheet row by row as the rows come, in its
// constant-memory mode: a finished row goes to a temporary file in the list's
// folder (made there nameless, so nothing of it outlives the export), and
// the file itself is built in memory, as libxlsxwriter writes only to a name
// and a name in the user's folder could be a link planted there.
class SheetWriter {
public:
    explicit SheetWriter(const QString &folder);
    ~SheetWriter() { drop(); }
    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    lxw_format *format(const CellStyle &style);
    // Rows go in order, each whole before the next; 0-based.
    void write(int row, int column, const QString &text, lxw_format *format);
    void setWidth(int column, double width);
    // Once every row is in: gives the file its name; the path.
    QString finish(const QDateTime &at, const SaveProgress &progress);

private:
    void check(lxw_error error, const QString &what) const
    {
        if (error != LXW_NO_ERROR)
            throw SpreadsheetError(what + u": "_s + libraryReason(error));
    }
    QString libraryReason(lxw_error error) const;
    // libxlsxwriter does not look whether its rows reached the disk.
    void checkRows() const
    {
        if (ferror_unlocked(m_sheet->optimize_tmpfile))
            m_unfinished.fail(errno);
    }
    void drop();

    QString m_folder;
    QByteArray m_tmpdir;
    UnfinishedFile m_unfinished;
    FileDescriptor m_memory;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    bool m_rowsWritten = false;
    std::vector<std::pair<CellStyle, lxw_format *>> m_formats;
    QStringEncoder m_toUtf8{QStringEncoder::Utf8};
    QByteArray m_text; // one buffer for every cell's UTF-8
};

// The folder is made and cleared of killed exports' files before anything is written.
QString preparedFolder(const QString &folder)
{
    makeFolder(folder);
    removeLeftovers(folder);
    return folder;
}

SheetWriter::SheetWriter(const QString &folder)
    : m_folder(preparedFolder(folder)), m_tmpdir(QFile::encodeName(folder)), m_unfinished(folder),
      m_memory(memfd_create("filmcat-list", MFD_CLOEXEC))
{
    const QString failed = u"Не удалось собрать книгу"_s;
    if (!m_memory)
        throw SpreadsheetError(failed + u": "_s + Files::Reason(errno));
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(m_memory.get());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tmpdir.data();
    m_workbook = workbook_new_opt(name.constData(), &options);
    if (!m_workbook)
        throw SpreadsheetError(failed + u": "_s + libraryReason(LXW_ERROR_MEMORY_MALLOC_FAILED));
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    if (!m_sheet) {
        drop();
        throw SpreadsheetError(u"Не удалось создать лист"_s);
    }
}

QString SheetWriter::libraryReason(lxw_error error) const
{
    // libxlsxwriter's own texts are English; these are the failures it can have here.
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return u"не хватило памяти"_s;
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return u"не удалось записать временные файлы в папку «%1»"_s.arg(native(m_folder));
    default:
        return u"внутренняя ошибка записи книги (код %1)"_s.arg(int(error));
    }
}

void SheetWriter::drop()
{
    if (!m_workbook)
        return;
    // Freeing leaves the rows' file open when they were never copied into the book.
    if (m_sheet && m_sheet->optimize_tmpfile) {
        fclose(m_sheet->optimize_tmpfile);
        m_sheet->optimize_tmpfile = nullptr;
        m_sheet->file = nullptr;
    }
    lxw_workbook_free(m_workbook);
    m_workbook = nullptr;
}

lxw_format *SheetWriter::format(const CellStyle &style)
{
    if (style == CellStyle{})
        return nullptr;
    for (const auto &[known, format] : m_formats)
        if (known == style)
            return format;
    lxw_format *format = workbook_add_format(m_workbook);
    if (!format)
        throw SpreadsheetError(u"Оформление ячеек: "_s + libraryReason(LXW_ERROR_MEMORY_MALLOC_FAILED));
    if (!style.numberFormat.isEmpty())
        format_set_num_format(format, style.numberFormat.toUtf8().constData());
    if (style.fontSize > 0)
        format_set_font_size(format, style.fontSize);
    m_formats.emplace_back(style, format);
    return format;
}

void SheetWriter::write(int row, int column, const QString &text, lxw_format *format)
{
    const QString shown = cellText(text);
    m_text.resize(m_toUtf8.requiredSpace(shown.size()) + 1);
    char *end = m_toUtf8.appendToBuffer(m_text.data(), shown);
    *end = '\0';
    check(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), m_text.constData(), format),
          u"Запись ячейки"_s);
    m_rowsWritten = true;
    checkRows();
}

void SheetWriter::setWidth(int column, double width)
{
    check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr), u"Ширина столбца"_s);
}

QString SheetWriter::finish(const QDateTime &at, const SaveProgress &progress)
{
    if (m_rowsWritten) {
        lxw_worksheet_write_single_row(m_sheet);
        if (fflush(m_sheet->optimize_tmpfile) != 0)
            m_unfinished.fail(errno);
        checkRows();
        // The book copies the rows into a second temporary file beside the first.
        m_unfinished.needRoom(ftello(m_sheet->optimize_tmpfile));
    } else {
        // An empty sheet never copies its rows' file, nor closes it.
        fclose(m_sheet->optimize_tmpfile);
        m_sheet->optimize_tmpfile = nullptr;
        m_sheet->file = nullptr;
    }
    lxw_error closed = LXW_NO_ERROR;
    // Frees it whatever it returns; most of the saving's time goes into its XML and compression.
    runWhole(progress, u"Запись строк в книгу"_s, [&] { closed = workbook_close(std::exchange(m_workbook, nullptr)); });
    check(closed, u"Не удалось собрать книгу"_s);
    // Written whole under a temporary name first, so that no failure (nor a
    // cancel) leaves a partial file under the list's name.
    runWhole(progress, u"Запись файла на диск"_s, [&] { m_unfinished.write(m_memory.get()); });
    return m_unfinished.publish(at);
}

class XlsxWorksheet : public Worksheet {
public:
    explicit XlsxWorksheet(const QString &folder) : m_folder(folder) {}

    void setCells(int row, int column, const QString &text) override
    {
        checkCell(row, column);
        checkAhead(row);
        m_pending[row][column] = text;
    }
    SheetCell Cells(int row, int column) override
    {
        checkCell(row, column);
        return {row, column};
    }
    void setColumnWidth(const QString &columns, double width) override;
    SheetRange Range(const SheetCell &from, const SheetCell &to) override { return {from, to}; }
    void setNumberFormat(const SheetRange &range, const QString &format) override
    {
        restyle(range, StyleChange{range, format, 0});
    }
    void setFontSize(const SheetRange &range, int size) override { restyle(range, StyleChange{range, {}, size}); }
    using Worksheet::setValue;
    void setValue(const SheetRange &range, const SheetRows &rows) override;

    // Writes the rows still to come and the file; the file's path.
    QString save(const QDateTime &at, const SaveProgress &progress);
    // Forgets what was written; no file is left.
    void drop()
    {
        m_writer.reset();
        m_dropped = true;
    }

private:
    // A block's number format (when not empty) or font size (when not 0).
    struct StyleChange {
        SheetRange range;
        QString numberFormat;
        int fontSize = 0;
    };

    static void checkCell(int row, int column)
    {
        if (row < 1 || row > LXW_ROW_MAX || column < 1 || column > LXW_COL_MAX)
            throw SpreadsheetError(u"Ячейка вне листа: строка %1, столбец %2"_s.arg(row).arg(column));
    }
    static bool holdsCells(const SheetRange &range)
    {
        return range.from.row <= range.to.row && range.from.column <= range.to.column;
    }
    // Rows already written cannot change.
    void checkAhead(int row) const
    {
        if (row < m_next)
            throw SpreadsheetError(u"Строка %1 листа уже записана"_s.arg(row));
    }
    void restyle(const SheetRange &range, StyleChange change)
    {
        if (!holdsCells(range))
            return;
        checkCell(range.from.row, range.from.column);
        checkCell(range.to.row, range.to.column);
        checkAhead(range.from.row);
        m_changes.push_back(std::move(change));
    }
    SheetWriter &writer()
    {
        if (m_dropped)
            throw SpreadsheetError(u"Книга уже закрыта"_s);
        if (!m_writer)
            m_writer = std::make_unique<SheetWriter>(m_folder);
        return *m_writer;
    }
    // Writes the rows before this one; a failure leaves the book unsaveable.
    template <typename F>
    void guarded(F work)
    {
        try {
            work();
        } catch (...) {
            drop();
            throw;
        }
    }
    void writeRowsBefore(int row);
    // The cells of a row, from its texts given and its styled cells: from 1, empty when not written.
    void writeRow(int row, const std::map<int, QString> &texts);
    // The formats of a row's styled cells by column - 1, null where none.
    const std::vector<std::optional<CellStyle>> &stylesOf(int row);

    QString m_folder;
    std::unique_ptr<SheetWriter> m_writer;
    bool m_dropped = false;
    int m_next = 1;                                  // the first row not written yet
    std::map<int, std::map<int, QString>> m_pending; // texts of rows not written yet, by row and column
    std::vector<StyleChange> m_changes;
    std::map<int, double> m_widths; // by 0-based column
    // The styles of the last row asked for, and which changes covered it.
    std::vector<bool> m_covering;
    std::vector<std::optional<CellStyle>> m_rowStyles;
};

const std::vector<std::optional<CellStyle>> &XlsxWorksheet::stylesOf(int row)
{
    std::vector<bool> covering(m_changes.size());
    for (size_t i = 0; i < m_changes.size(); ++i)
        covering[i] = m_changes[i].range.from.row <= row && row <= m_changes[i].range.to.row;
    if (covering == m_covering && !m_rowStyles.empty())
        return m_rowStyles;
    m_covering = std::move(covering);
    m_rowStyles.clear();
    for (size_t i = 0; i < m_changes.size(); ++i) {
        if (!m_covering[i])
            continue;
        const StyleChange &change = m_changes[i];
        if (m_rowStyles.size() < size_t(change.range.to.column))
            m_rowStyles.resize(size_t(change.range.to.column));
        for (int column = change.range.from.column; column <= change.range.to.column; ++column) {
            std::optional<CellStyle> &style = m_rowStyles[size_t(column - 1)];
            if (!style)
                style = CellStyle{};
            if (!change.numberFormat.isEmpty())
                style->numberFormat = change.numberFormat;
            if (change.fontSize > 0)
                style->fontSize = change.fontSize;
        }
    }
    return m_rowStyles;
}

void XlsxWorksheet::writeRow(int row, const std::map<int, QString> &texts)
{
    SheetWriter &out = writer();
    const std::vector<std::optional<CellStyle>> &styles = stylesOf(row);
    auto text = texts.begin();
    const int last = std::max(int(styles.size()), texts.empty() ? 0 : texts.rbegin()->first);
    // Cells of one style mostly follow one another: remember the last format.
    const CellStyle *lastStyle = nullptr;
    lxw_format *format = nullptr;
    for (int column = 1; column <= last; ++column) {
        const bool given = text != texts.end() && text->first == column;
        const std::optional<CellStyle> *style = size_t(column) <= styles.size() ? &styles[size_t(column - 1)] : nullptr;
        if (!given && !(style && *style))
            continue;
        const CellStyle plain;
        const CellStyle &wanted = style && *style ? **style : plain;
        if (!lastStyle || !(*lastStyle == wanted)) {
            format = out.format(wanted);
            lastStyle = &wanted;
        }
        out.write(row - 1, column - 1, given ? text->second : QString(), format);
        if (given)
            ++text;
    }
}

void XlsxWorksheet::writeRowsBefore(int row)
{
    for (; m_next < row; ++m_next) {
        const auto pending = m_pending.find(m_next);
        if (pending == m_pending.end()) {
            writeRow(m_next, {});
        } else {
            writeRow(m_next, pending->second);
            m_pending.erase(pending);
        }
    }
}

void XlsxWorksheet::setColumnWidth(const QString &columns, double width)
{
    const QStringList ends = columns.split(u':');
    const int first = columnOfLetters(ends.value(0));
    const int last = ends.size() == 2 ? columnOfLetters(ends.value(1)) : first;
    if (ends.size() > 2 || first < 0 || last < first)
        throw SpreadsheetError(u"Неверные столбцы: "_s + columns);
    for (int column = first; column <= last; ++column)
        m_widths[column] = width;
}

void XlsxWorksheet::setValue(const SheetRange &range, const SheetRows &rows)
{
    if (!holdsCells(range))
        return;
    checkCell(range.from.row, range.from.column);
    checkCell(range.to.row, range.to.column);
    checkAhead(range.from.row);
    guarded([&] {
        std::vector<QString> cells;
        bool more = true;
        for (int row = range.from.row; row <= range.to.row; ++row) {
            writeRowsBefore(row);
            std::map<int, QString> texts;
            if (const auto pending = m_pending.find(row); pending != m_pending.end()) {
                texts = std::move(pending->second);
                m_pending.erase(pending);
            }
            cells.assign(size_t(range.to.column - range.from.column + 1), QString());
            more = more && rows(cells);
            for (size_t c = 0; c < cells.size(); ++c)
                texts[range.from.column + int(c)] = std::move(cells[c]);
            writeRow(row, texts);
            m_next = row + 1;
        }
    });
}

QString XlsxWorksheet::save(const QDateTime &at, const SaveProgress &progress)
{
    QString path;
    guarded([&] {
        int last = m_pending.empty() ? 0 : m_pending.rbegin()->first;
        for (const StyleChange &change : m_changes)
            last = std::max(last, change.range.to.row);
        SheetWriter &out = writer();
        writeRowsBefore(last + 1);
        for (const auto &[column, width] : m_widths)
            out.setWidth(column, width);
        path = out.finish(at, progress);
    });
    m_writer.reset();
    m_dropped = true;
    return path;
}

} // namespace

class XlsxWorkbook : public SpreadsheetWorkbook {
public:
    explicit XlsxWorkbook(const QString &folder) : m_sheet(folder) {}

    Worksheet &WorkSheets(int index) override
    {
        if (index != 1)
            throw SpreadsheetError(u"В книге нет листа %1"_s.arg(index));
        return m_sheet;
    }
    void Close(bool saveChanges) override
    {
        if (saveChanges)
            throw SpreadsheetError(u"Книгу сохраняет только показ"_s);
        m_sheet.drop();
        m_closed = true;
    }

    bool pending() const { return !m_closed; }
    // Writes the file under a free name in its folder and gives its path.
    QString save(const QDateTime &at, const SaveProgress &progress)
    {
        const QString path = m_sheet.save(at, progress);
        m_closed = true;
        return path;
    }

private:
    XlsxWorksheet m_sheet;
    bool m_closed = false; // saved or dropped
};

QString freeListFileName(const QString &folder, const QDateTime &at)
{
    const QString stem = u"Список фильмов "_s + at.toString(u"yyyy-MM-dd HH-mm-ss"_s);
    QString name = stem + u".xlsx"_s;
    auto taken = [&folder](const QString &name) {
        const QFileInfo file(QDir(folder).filePath(name));
        return file.exists() || file.isSymLink(); // a link to nowhere holds its name too
    };
    for (int n = 2; taken(name); ++n)
        name = stem + u" ("_s + QString::number(n) + u").xlsx"_s;
    return QDir(folder).filePath(name);
}

namespace {

// xdg-open reports success once it has started, even when no program takes
// the file's type: ask the desktop's table of types first, where there is one.
bool openWithDesktop(const QString &path)
{
    QProcess query;
    query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, QMimeDatabase().mimeTypeForFile(path).name()});
    if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && query.readAllStandardOutput().trimmed().isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

XlsxSpreadsheet::XlsxSpreadsheet(const QString &folder)
    : OpenFile(openWithDesktop), Now([] { return QDateTime::currentDateTime(); }), m_folder(folder)
{
}

XlsxSpreadsheet::~XlsxSpreadsheet() = default;

QString XlsxSpreadsheet::folder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

std::shared_ptr<SpreadsheetWorkbook> XlsxSpreadsheet::WorkbooksAdd()
{
    auto workbook = std::make_shared<XlsxWorkbook>(folder());
    std::erase_if(m_workbooks, [](const std::weak_ptr<XlsxWorkbook> &w) { return w.expired(); });
    m_workbooks.push_back(workbook);
    return workbook;
}

void XlsxSpreadsheet::setVisible(bool visible)
{
    if (!visible)
        return;
    for (const std::weak_ptr<XlsxWorkbook> &w : m_workbooks) {
        const std::shared_ptr<XlsxWorkbook> workbook = w.lock();
        if (!workbook || !workbook->pending())
            continue;
        m_saved.path = workbook->save(Now(), m_saveProgress);
        m_saved.opened = OpenFile && OpenFile(m_saved.path);
    }
}

void XlsxSpreadsheet::Quit()
{
    // A workbook's rows may be written already: they go with it.
    for (const std::weak_ptr<XlsxWorkbook> &w : m_workbooks)
        if (const std::shared_ptr<XlsxWorkbook> workbook = w.lock(); workbook && workbook->pending())
            workbook->Close(false);
    m_workbooks.clear();
}
