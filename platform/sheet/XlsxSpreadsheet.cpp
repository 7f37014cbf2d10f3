#include "platform/sheet/XlsxSpreadsheet.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <xlsxwriter.h>

#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Excel's limit for a cell's text; libxlsxwriter refuses longer ones.
constexpr qsizetype MaxCellText = 32767;

QString cellText(const QString &text)
{
    if (text.size() <= MaxCellText)
        return text;
    qsizetype length = MaxCellText;
    if (text.at(length - 1).isHighSurrogate())
        --length; // half a character would not be valid UTF-8
    return text.left(length);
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

void check(lxw_error error, const QString &what)
{
    if (error != LXW_NO_ERROR)
        throw SpreadsheetError(what + u": "_s + QString::fromUtf8(lxw_strerror(error)));
}

struct CellStyle {
    QString numberFormat; // empty: general
    int fontSize = 0;     // 0: the workbook's default
    bool isDefault() const { return numberFormat.isEmpty() && fontSize == 0; }
    auto key() const { return std::pair(numberFormat, fontSize); }
};

struct CellData {
    QString text;
    CellStyle style;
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
        forEachCell(range, [&](CellData &data) { data.style.numberFormat = format; });
    }
    void setFontSize(const SheetRange &range, int size) override
    {
        forEachCell(range, [&](CellData &data) { data.style.fontSize = size; });
    }
    void setValue(const SheetRange &range, const SheetValues &values) override;

    void writeTo(lxw_workbook *workbook, lxw_worksheet *sheet) const;

private:
    static void checkCell(int row, int column)
    {
        if (row < 1 || row > LXW_ROW_MAX || column < 1 || column > LXW_COL_MAX)
            throw SpreadsheetError(u"Ячейка вне листа: строка %1, столбец %2"_s.arg(row).arg(column));
    }
    CellData &cell(int row, int column)
    {
        checkCell(row, column);
        return m_cells[{row, column}];
    }
    // A block whose corners are the wrong way round holds no cells.
    template <typename F> void forEachCell(const SheetRange &range, F apply)
    {
        for (int row = range.from.row; row <= range.to.row; ++row)
            for (int column = range.from.column; column <= range.to.column; ++column)
                apply(cell(row, column));
    }

    std::map<std::pair<int, int>, CellData> m_cells;
    std::map<int, double> m_widths; // by 0-based column
};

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
    for (int row = range.from.row; row <= range.to.row; ++row) {
        const size_t r = size_t(row - range.from.row);
        for (int column = range.from.column; column <= range.to.column; ++column) {
            const size_t c = size_t(column - range.from.column);
            cell(row, column).text = r < values.size() && c < values[r].size() ? values[r][c] : QString();
        }
    }
}

void XlsxWorksheet::writeTo(lxw_workbook *workbook, lxw_worksheet *sheet) const
{
    for (const auto &[column, width] : m_widths)
        check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr),
              u"Ширина столбца"_s);

    // libxlsxwriter formats belong to cells, so one format per distinct style.
    std::map<std::pair<QString, int>, lxw_format *> formats;
    auto formatOf = [&](const CellStyle &style) -> lxw_format * {
        if (style.isDefault())
            return nullptr;
        lxw_format *&format = formats[style.key()];
        if (!format) {
            format = workbook_add_format(workbook);
            if (!style.numberFormat.isEmpty())
                format_set_num_format(format, style.numberFormat.toUtf8().constData());
            if (style.fontSize > 0)
                format_set_font_size(format, style.fontSize);
        }
        return format;
    };
    for (const auto &[at, data] : m_cells) {
        const QByteArray text = cellText(data.text).toUtf8();
        check(worksheet_write_string(sheet, lxw_row_t(at.first - 1), lxw_col_t(at.second - 1), text.constData(),
                                     formatOf(data.style)),
              u"Запись ячейки"_s);
    }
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
    QString save(const QString &folder);

private:
    XlsxWorksheet m_sheet;
    bool m_closed = false; // saved or dropped
};

QString XlsxWorkbook::save(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw SpreadsheetError(u"Не удалось создать папку "_s + QDir::toNativeSeparators(folder));

    // libxlsxwriter writes only when the workbook is closed, and a failure
    // then leaves a partial file: write under a temporary name, rename after.
    const QString temporary =
        QDir(folder).filePath(u".filmcat-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".xlsx.part"_s);
    lxw_workbook *workbook = workbook_new(QFile::encodeName(temporary).constData());
    if (!workbook)
        throw SpreadsheetError(u"Не удалось создать книгу"_s);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    try {
        if (!sheet)
            throw SpreadsheetError(u"Не удалось создать лист"_s);
        m_sheet.writeTo(workbook, sheet);
    } catch (...) {
        lxw_workbook_free(workbook);
        QFile::remove(temporary);
        throw;
    }
    const lxw_error closed = workbook_close(workbook); // frees it whatever it returns
    if (closed != LXW_NO_ERROR) {
        QFile::remove(temporary);
        check(closed, u"Не удалось записать файл в "_s + QDir::toNativeSeparators(folder));
    }

    const QString path = freeListFileName(folder, QDateTime::currentDateTime());
    if (!QFile::rename(temporary, path)) { // rename never overwrites
        QFile::remove(temporary);
        throw SpreadsheetError(u"Не удалось сохранить файл "_s + QDir::toNativeSeparators(path));
    }
    m_closed = true;
    return path;
}

QString freeListFileName(const QString &folder, const QDateTime &at)
{
    const QString stem = u"Список фильмов "_s + at.toString(u"yyyy-MM-dd HH-mm-ss"_s);
    QString name = stem + u".xlsx"_s;
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = stem + u" ("_s + QString::number(n) + u").xlsx"_s;
    return QDir(folder).filePath(name);
}

XlsxSpreadsheet::XlsxSpreadsheet(const QString &folder)
    : OpenFile([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }),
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
        m_savedPath = workbook->save(folder());
        m_opened = OpenFile && OpenFile(m_savedPath);
    }
}

void XlsxSpreadsheet::Quit()
{
    // Nothing is written before a workbook is shown, so dropping is forgetting.
    m_workbooks.clear();
}
