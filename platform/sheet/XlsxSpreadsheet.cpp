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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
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
    if (text.size() <= MaxCellText && std::none_of(text.begin(), text.end(), [](QChar c) {
            return mayNeedEscape(c.unicode());
        }))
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

// libxlsxwriter's own texts are English; these are the failures it can have here.
QString libraryReason(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return u"не хватило памяти"_s;
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return u"не удалось записать временные файлы в папку «%1»"_s.arg(native(QString::fromUtf8(P_tmpdir)));
    default:
        return u"внутренняя ошибка записи книги (код %1)"_s.arg(int(error));
    }
}

void check(lxw_error error, const QString &what)
{
    if (error != LXW_NO_ERROR)
        throw SpreadsheetError(what + u": "_s + libraryReason(error));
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
    struct flock lock{};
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
        struct stat opened{};
        if (!file || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid())
            continue;
        // An export takes its lock right after making the file and writes
        // only then: an empty file without a lock may be one just made, and
        // where locks do not work only age tells.
        const Writer writer = writerOf(file.get());
        const bool old = std::time(nullptr) - opened.st_mtime >= LeftoverAge;
        if (writer == Writer::Running || !(old || (writer == Writer::Gone && opened.st_size > 0)))
            continue;
        struct stat named{};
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
    // Gives it the list's free name; the path.
    QString publish(const QDateTime &at);

private:
    [[noreturn]] void fail(int error) const
    {
        throw SpreadsheetError(u"Не удалось записать файл в папку «"_s + native(m_folder) + u"»: "_s
                               + Files::Reason(error));
    }

    QString m_folder;
    QByteArray m_path;
    FileDescriptor m_file;
    bool m_published = false;
};

UnfinishedFile::UnfinishedFile(const QString &folder)
    : m_folder(folder),
      m_path(QFile::encodeName(QDir(folder).filePath(
          UnfinishedPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + UnfinishedSuffix))),
      m_file(::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666))
{
    if (!m_file)
        fail(errno); // the destructor does not run: nothing of ours to remove
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(m_file.get(), F_OFD_SETLK, &lock); // without locks, other exports go by age
}

void UnfinishedFile::write(int from)
{
    struct stat source{};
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

QString UnfinishedFile::publish(const QDateTime &at)
{
    for (;;) {
        const QString path = freeListFileName(m_folder, at);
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

// A written cell; its style is a place in the sheet's table of styles, as a
// whole list shares one or two.
struct CellData {
    QString text;
    quint16 style = 0; // 0: the default style
    bool written = false;
};

class XlsxWorksheet : public Worksheet {
public:
    void setCells(int row, int column, const QString &text) override { cell(row, column).text = text; }
    SheetCell Cells(int row, int column) override
    {
        checkCell(row, column);
        return {row, column};
    }
    void setColumnWidth(const QString &columns, double width) override;
    SheetRange Range(const SheetCell &from, const SheetCell &to) override { return {from, to}; }
    void setNumberFormat(const SheetRange &range, const QString &format) override
    {
        restyle(range, [&format](CellStyle &style) { style.numberFormat = format; });
    }
    void setFontSize(const SheetRange &range, int size) override
    {
        restyle(range, [size](CellStyle &style) { style.fontSize = size; });
    }
    void setValue(const SheetRange &range, const SheetValues &values) override;

    void writeTo(lxw_workbook *workbook, lxw_worksheet *sheet, const XlsxSpreadsheet::Progress &progress) const;

private:
    static void checkCell(int row, int column)
    {
        if (row < 1 || row > LXW_ROW_MAX || column < 1 || column > LXW_COL_MAX)
            throw SpreadsheetError(u"Ячейка вне листа: строка %1, столбец %2"_s.arg(row).arg(column));
    }
    // The cells of a row, with room for the columns up to this one.
    std::vector<CellData> &rowCells(int row, int column)
    {
        checkCell(row, column);
        if (m_rows.size() < size_t(row))
            m_rows.resize(size_t(row));
        std::vector<CellData> &cells = m_rows[size_t(row - 1)];
        if (cells.size() < size_t(column))
            cells.resize(size_t(column));
        return cells;
    }
    CellData &cell(int row, int column)
    {
        CellData &data = rowCells(row, column)[size_t(column - 1)];
        data.written = true;
        return data;
    }
    // A block whose corners are the wrong way round holds no cells.
    template <typename F> void forEachCell(const SheetRange &range, F apply)
    {
        if (range.from.column > range.to.column)
            return;
        for (int row = range.from.row; row <= range.to.row; ++row) {
            checkCell(row, range.from.column);
            std::vector<CellData> &cells = rowCells(row, range.to.column);
            for (int column = range.from.column; column <= range.to.column; ++column) {
                CellData &data = cells[size_t(column - 1)];
                data.written = true;
                apply(data, row, column);
            }
        }
    }
    template <typename F> void restyle(const SheetRange &range, F change)
    {
        // Cells of one style mostly get one new style: remember the last pair.
        int from = -1;
        quint16 to = 0;
        forEachCell(range, [&](CellData &data, int, int) {
            if (data.style != from) {
                from = data.style;
                CellStyle style = m_styles[data.style];
                change(style);
                to = styleIndex(style);
            }
            data.style = to;
        });
    }
    quint16 styleIndex(const CellStyle &style);

    std::vector<std::vector<CellData>> m_rows; // by row - 1, each by column - 1
    std::vector<CellStyle> m_styles{CellStyle{}};
    std::map<int, double> m_widths; // by 0-based column
};

quint16 XlsxWorksheet::styleIndex(const CellStyle &style)
{
    const auto found = std::find(m_styles.begin(), m_styles.end(), style);
    if (found != m_styles.end())
        return quint16(found - m_styles.begin());
    if (m_styles.size() > 0xFFFF)
        throw SpreadsheetError(u"Слишком много разных оформлений ячеек"_s);
    m_styles.push_back(style);
    return quint16(m_styles.size() - 1);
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

void XlsxWorksheet::setValue(const SheetRange &range, const SheetValues &values)
{
    forEachCell(range, [&](CellData &data, int row, int column) {
        const size_t r = size_t(row - range.from.row);
        const size_t c = size_t(column - range.from.column);
        data.text = r < values.size() && c < values[r].size() ? values[r][c] : QString();
    });
}

void XlsxWorksheet::writeTo(lxw_workbook *workbook, lxw_worksheet *sheet,
                            const XlsxSpreadsheet::Progress &progress) const
{
    for (const auto &[column, width] : m_widths)
        check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr),
              u"Ширина столбца"_s);

    // libxlsxwriter formats belong to cells, so one format per style in use.
    std::vector<lxw_format *> formats(m_styles.size(), nullptr);
    auto formatOf = [&](quint16 index) -> lxw_format * {
        const CellStyle &style = m_styles[index];
        if (index == 0 || formats[index])
            return formats[index];
        lxw_format *format = formats[index] = workbook_add_format(workbook);
        if (!style.numberFormat.isEmpty())
            format_set_num_format(format, style.numberFormat.toUtf8().constData());
        if (style.fontSize > 0)
            format_set_font_size(format, style.fontSize);
        return format;
    };
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    QByteArray text; // one buffer for every cell's UTF-8
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const std::vector<CellData> &cells = m_rows[row];
        for (size_t column = 0; column < cells.size(); ++column) {
            const CellData &data = cells[column];
            if (!data.written)
                continue;
            const QString shown = cellText(data.text);
            text.resize(toUtf8.requiredSpace(shown.size()) + 1);
            char *end = toUtf8.appendToBuffer(text.data(), shown);
            *end = '\0';
            check(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), text.constData(),
                                         formatOf(data.style)),
                  u"Запись ячейки"_s);
        }
        if (progress.rows)
            progress.rows(u"Запись строк в книгу"_s, qint64(row + 1), qint64(m_rows.size()));
    }
}

// A step of the saving that cannot be split, run as progress wants it.
void runWhole(const XlsxSpreadsheet::Progress &progress, const QString &what, const std::function<void()> &work)
{
    if (progress.whole)
        progress.whole(what, work);
    else
        work();
}

} // namespace

class XlsxWorkbook : public SpreadsheetWorkbook {
public:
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
        m_closed = true;
    }

    bool pending() const { return !m_closed; }
    // Writes the file under a free name in folder and gives its path.
    QString save(const QString &folder, const QDateTime &at, const XlsxSpreadsheet::Progress &progress);

private:
    FileDescriptor build(const XlsxSpreadsheet::Progress &progress) const;

    XlsxWorksheet m_sheet;
    bool m_closed = false; // saved or dropped
};

// The whole file, in memory: libxlsxwriter writes only to a name, and a name
// in the user's folder could be a link planted there.
FileDescriptor XlsxWorkbook::build(const XlsxSpreadsheet::Progress &progress) const
{
    const QString failed = u"Не удалось собрать книгу"_s;
    FileDescriptor memory(memfd_create("filmcat-list", MFD_CLOEXEC));
    if (!memory)
        throw SpreadsheetError(failed + u": "_s + Files::Reason(errno));
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(memory.get());
    lxw_workbook *workbook = workbook_new(name.constData());
    if (!workbook)
        throw SpreadsheetError(failed + u": "_s + libraryReason(LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    try {
        if (!sheet)
            throw SpreadsheetError(u"Не удалось создать лист"_s);
        m_sheet.writeTo(workbook, sheet, progress);
    } catch (...) {
        lxw_workbook_free(workbook);
        throw;
    }
    lxw_error closed = LXW_NO_ERROR;
    // Frees it whatever it returns; most of the saving's time goes into its XML and compression.
    runWhole(progress, u"Сжатие книги"_s, [&] { closed = workbook_close(workbook); });
    check(closed, failed);
    return memory;
}

QString XlsxWorkbook::save(const QString &folder, const QDateTime &at, const XlsxSpreadsheet::Progress &progress)
{
    makeFolder(folder);
    removeLeftovers(folder);
    const FileDescriptor book = build(progress);
    // Written whole under a temporary name first, so that no failure (nor a
    // cancel) leaves a partial file under the list's name.
    UnfinishedFile unfinished(folder);
    runWhole(progress, u"Запись файла на диск"_s, [&] { unfinished.write(book.get()); });
    const QString path = unfinished.publish(at);
    m_closed = true;
    return path;
}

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
    : OpenFile(openWithDesktop),
      Now([] { return QDateTime::currentDateTime(); }),
      m_folder(folder)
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
    auto workbook = std::make_shared<XlsxWorkbook>();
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
        m_savedPath = workbook->save(folder(), Now(), SaveProgress);
        m_opened = OpenFile && OpenFile(m_savedPath);
    }
}

void XlsxSpreadsheet::Quit()
{
    // Nothing is written before a workbook is shown, so dropping is forgetting.
    m_workbooks.clear();
}
