#include "export/DBToExcel.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/Query.h"
#include "platform/sheet/XlsxSpreadsheet.h"

#include <QLocale>
#include <QScopeGuard>

#include <new>

using namespace Qt::StringLiterals;

namespace DBToExcel {

std::shared_ptr<Spreadsheet> Excel;
std::shared_ptr<SpreadsheetWorkbook> WorkBook;

} // namespace DBToExcel

using namespace DBToExcel;

namespace {

// Excel's column-width unit in pixels of the grid.
constexpr double WidthPerPixel = 0.1357;

// The user cancelled through the export's progress.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

void goOnUnlessCancelled(bool goOn)
{
    if (!goOn)
        throw Cancelled();
}

void writeTitles(const std::vector<TExcelColumn> &columns)
{
    for (int k = 1; k <= int(columns.size()); ++k) {
        const TExcelColumn &entry = columns[size_t(k - 1)];
        WorkBook->WorkSheets(1).setCells(1, k, entry.Title);
        const QString letters = ColumnLetters(k);
        WorkBook->WorkSheets(1).setColumnWidth(letters + u':' + letters, entry.Width * WidthPerPixel);
    }
}

// The running time as OleDate::timeText writes it, the format taken apart
// once rather than by QLocale at every value. A format with more than hours,
// minutes, seconds, an AM/PM marker and plain signs between them, or a locale
// with digits of its own, is left to QLocale.
class RunningTimeText {
public:
    RunningTimeText();
    QString operator()(QTime time) const;

private:
    enum class Part { Sign, Hour, Hour24, Minute, Second, Marker };
    struct Piece {
        Part part;
        int digits = 1; // at least, for a number
        QString am, pm; // a sign's text is in am
    };

    QLocale m_locale;
    QString m_format;
    std::vector<Piece> m_pieces;
    bool m_byLocale = false;
};

RunningTimeText::RunningTimeText() : m_format(OleDate::longTimeFormat())
{
    m_byLocale = m_locale.zeroDigit() != u"0"_s;
    bool hasMarker = false;
    for (qsizetype i = 0; i < m_format.size() && !m_byLocale;) {
        const QChar c = m_format[i];
        qsizetype run = 1;
        while (i + run < m_format.size() && m_format[i + run] == c)
            ++run;
        switch (c.unicode()) {
        case u'h':
        case u'H':
        case u'm':
        case u's': {
            const Part part = c == u'h'   ? Part::Hour
                              : c == u'H' ? Part::Hour24
                              : c == u'm' ? Part::Minute
                                          : Part::Second;
            m_byLocale = run > 2;
            m_pieces.push_back({part, int(run), {}, {}});
            i += run;
            break;
        }
        case u'a':
        case u'A': {
            // "AP", "ap", "A"...: its two texts exactly as QLocale writes that marker.
            const qsizetype length = i + 1 < m_format.size() && QChar(m_format[i + 1]).toLower() == u'p' ? 2 : 1;
            const QString token = m_format.mid(i, length);
            m_pieces.push_back(
                {Part::Marker, 0, m_locale.toString(QTime(1, 0), token), m_locale.toString(QTime(13, 0), token)});
            hasMarker = true;
            i += length;
            break;
        }
        default:
            m_byLocale = c.isLetter() || c == u'\'';
            m_pieces.push_back({Part::Sign, 0, QString(c), {}});
            ++i;
        }
    }
    // With a marker "h" counts hours from 1 to 12.
    if (!hasMarker)
        for (Piece &piece : m_pieces)
            if (piece.part == Part::Hour)
                piece.part = Part::Hour24;
}

QString RunningTimeText::operator()(QTime time) const
{
    if (m_byLocale)
        return m_locale.toString(time, m_format);
    QString text;
    text.reserve(16);
    auto number = [&text](int value, int digits) {
        if (value >= 10 || digits == 2)
            text += QChar(u'0' + value / 10);
        text += QChar(u'0' + value % 10);
    };
    for (const Piece &piece : m_pieces) {
        switch (piece.part) {
        case Part::Sign:
            text += piece.am;
            break;
        case Part::Hour:
            number(time.hour() % 12 == 0 ? 12 : time.hour() % 12, piece.digits);
            break;
        case Part::Hour24:
            number(time.hour(), piece.digits);
            break;
        case Part::Minute:
            number(time.minute(), piece.digits);
            break;
        case Part::Second:
            number(time.second(), piece.digits);
            break;
        case Part::Marker:
            text += time.hour() < 12 ? piece.am : piece.pm;
            break;
        }
    }
    return text;
}

// A value that cannot be read goes into the sheet empty; the export goes on.
QString cellText(const Field &field, const RunningTimeText &runningTime) noexcept
{
    try {
        const QVariant value = field.Value(); // read once: a text is decoded at every read
        if (value.isNull())
            return QString();
        // The running time: its time of day alone, as the user's regional settings write it.
        if (field.FieldName == u"STime"_s)
            return runningTime(OleDate::toTime(value.toDouble()));
        return field.textOf(value, false);
    } catch (const std::exception &) {
        return QString();
    }
}

// The block below the titles, as text in the font size given; each row is
// read from the dataset only when the sheet takes it.
void writeRows(Query &data, const std::vector<TExcelColumn> &columns, int fontSize, ExportProgress &progress)
{
    const int rows = data.RecordCount();
    // A field the dataset does not have fails the whole export.
    std::vector<Field *> fields;
    for (const TExcelColumn &column : columns)
        fields.push_back(&data.FieldByName(column.FieldName));
    const SheetCell from = WorkBook->WorkSheets(1).Cells(2, 1);
    const SheetCell to = WorkBook->WorkSheets(1).Cells(rows + 1, int(columns.size()));
    const SheetRange block = WorkBook->WorkSheets(1).Range(from, to);
    WorkBook->WorkSheets(1).setNumberFormat(block, u"@"_s);
    WorkBook->WorkSheets(1).setFontSize(block, fontSize);
    const RunningTimeText runningTime;
    data.First();
    qint64 done = 0;
    WorkBook->WorkSheets(1).setValue(block, [&](std::vector<QString> &cells) {
        // Rows the dataset no longer has stay empty.
        if (!data.Eof()) {
            for (size_t k = 0; k < fields.size() && k < cells.size(); ++k)
                cells[k] = cellText(*fields[k], runningTime);
            data.Next();
        }
        goOnUnlessCancelled(progress.rows(++done, rows));
        return true;
    });
}

// Writes the rows with the controls disabled; however it ends, the dataset
// is back on its first row with its controls enabled.
void walkRows(Query &data, const std::vector<TExcelColumn> &columns, int fontSize, ExportProgress &progress)
{
    WithControlsDisabled(data, [&] {
        const auto first = qScopeGuard([&data] {
            try {
                data.First();
            } catch (const std::exception &) {
            }
        });
        writeRows(data, columns, fontSize, progress);
    });
}

void showExcel()
{
    Excel->setEnableEvents(true);
    Excel->setVisible(true);
    if (Excel->WindowState() == xlMinimized)
        Excel->setWindowState(xlNormal);
    Excel->setScreenUpdating(true);
}

// The new workbook is dropped and the spreadsheet told to quit, even one that
// ran before; neither may stop the other.
void abandonExport()
{
    if (Excel) {
        try {
            if (WorkBook)
                WorkBook->Close(false);
        } catch (const std::exception &) {
        }
        try {
            Excel->Quit();
        } catch (const std::exception &) {
        }
    }
    WorkBook.reset();
    Excel.reset();
}

ExportResult failedFor(const QString &reason)
{
    abandonExport();
    return {ExportFailed, reason, {}};
}

// The saving of the workbook shows its progress with the export's while the
// export runs; the spreadsheet outlives it.
auto showSavingIn(const std::shared_ptr<Spreadsheet> &sheet, ExportProgress &progress)
{
    sheet->setSaveProgress({[&progress](const QString &what, const std::function<void()> &work) {
        goOnUnlessCancelled(progress.whole(what, work));
    }});
    return qScopeGuard([sheet] { sheet->setSaveProgress({}); });
}

} // namespace

ExportResult QueryToExcel(Query &data, const std::vector<TExcelColumn> &columns, int fontSize, ExportProgress &progress)
{
    if (!OleClassRegistered(ExcelProgId))
        return {ExportNoClass, {}, {}};

    std::shared_ptr<Spreadsheet> running = SpreadsheetClasses::GetActiveObject(ExcelProgId);
    if (!running)
        running = SpreadsheetClasses::CreateObject(ExcelProgId);
    if (!running)
        return {ExportNotStarted, {}, {}};
    Excel = running;

    const int recNo = data.RecNo();
    const auto saving = showSavingIn(running, progress);
    // Our layers say what failed in Russian (the dataset's rows are in memory,
    // so a read fails with the layer's words, never the engine's); anything
    // else would be a library's English.
    try {
        Excel->setEnableEvents(false);
        WorkBook = Excel->WorkbooksAdd();
        if (!WorkBook)
            throw SpreadsheetError(u"Книга не создана"_s);
        writeTitles(columns);
        walkRows(data, columns, fontSize, progress);
        showExcel();
    } catch (const Cancelled &) {
        abandonExport();
        data.setRecNo(recNo);
        return {ExportCancelled, {}, {}};
    } catch (const std::exception &failure) {
        return failedFor(ExportFailureReason(failure));
    }
    return {ExportDone, {}, Excel->SavedFile()};
}

QString ExportFailureReason(const std::exception &failure)
{
    if (const auto *sheet = dynamic_cast<const SpreadsheetError *>(&failure))
        return sheet->message();
    if (const auto *data = dynamic_cast<const DatabaseError *>(&failure))
        return data->message();
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return u"не хватило памяти"_s;
    return u"внутренняя ошибка программы"_s;
}

QString ColumnLetters(int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

bool OleClassRegistered(const QString &progId)
{
    return SpreadsheetClasses::IsRegistered(progId);
}

void DBToExcelStart()
{
    SpreadsheetClasses::Register(ExcelProgId, [] { return std::make_shared<XlsxSpreadsheet>(); });
}

void DBToExcelEnd()
{
    WorkBook.reset();
    Excel.reset();
}
