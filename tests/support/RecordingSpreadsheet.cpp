/*
 * Plays a spreadsheet program by turning calls into log lines, with one object acting as
 * application, workbook and worksheet. The overrides format their arguments and go through
 * record(), which keeps the line and then may throw. Window state, column widths and the last
 * block of values are also kept as data, since the log has them only as text or as a size.
 */
#include "tests/support/RecordingSpreadsheet.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

QString cellText(const SheetCell &cell)
{
    return u"Cells(%1,%2)"_s.arg(cell.row).arg(cell.column);
}

QString rangeText(const SheetRange &range)
{
    return u"Range("_s + cellText(range.from) + u',' + cellText(range.to) + u')';
}

void RecordingSpreadsheet::record(const QString &line)
{
    log.append(line);
    // A prefix match: "WindowState" fails both the read and the "WindowState := ..." line. An
    // empty failAt would match every line, so it is ruled out first.
    if (!failAt.isEmpty() && line.startsWith(failAt))
        throw SpreadsheetError(u"отказ по просьбе теста: "_s + line);
}

void RecordingSpreadsheet::setEnableEvents(bool enable)
{
    record(u"EnableEvents := "_s + boolText(enable));
}

// shared_from_this() throws std::bad_weak_ptr unless a shared_ptr already owns this object, so a
// test must create it as one.
std::shared_ptr<SpreadsheetWorkbook> RecordingSpreadsheet::WorkbooksAdd()
{
    record(u"Workbooks.Add"_s);
    // The one object plays the workbook as well; the workbook keeps it alive.
    return std::shared_ptr<SpreadsheetWorkbook>(shared_from_this(), static_cast<SpreadsheetWorkbook *>(this));
}

void RecordingSpreadsheet::setVisible(bool visible)
{
    record(u"Visible := "_s + boolText(visible));
}

int RecordingSpreadsheet::WindowState()
{
    record(u"WindowState"_s);
    return windowState;
}

void RecordingSpreadsheet::setWindowState(int state)
{
    record(u"WindowState := "_s + QString::number(state));
    windowState = state;
}

void RecordingSpreadsheet::setScreenUpdating(bool update)
{
    record(u"ScreenUpdating := "_s + boolText(update));
}

void RecordingSpreadsheet::Quit()
{
    record(u"Quit"_s);
}

Worksheet &RecordingSpreadsheet::WorkSheets(int index)
{
    record(u"WorkSheets(%1)"_s.arg(index));
    return *this;
}

void RecordingSpreadsheet::Close(bool saveChanges)
{
    record(u"Close("_s + boolText(saveChanges) + u')');
}

void RecordingSpreadsheet::setCells(int row, int column, const QString &text)
{
    record(cellText({row, column}) + u" := "_s + text);
}

SheetCell RecordingSpreadsheet::Cells(int row, int column)
{
    record(cellText({row, column}));
    return {row, column};
}

void RecordingSpreadsheet::setColumnWidth(const QString &columns, double width)
{
    widths.append(width);
    record(u"Columns("_s + columns + u").ColumnWidth := "_s + QString::number(width));
}

SheetRange RecordingSpreadsheet::Range(const SheetCell &from, const SheetCell &to)
{
    const SheetRange range{from, to};
    record(rangeText(range));
    return range;
}

void RecordingSpreadsheet::setNumberFormat(const SheetRange &range, const QString &format)
{
    record(rangeText(range) + u".NumberFormat := "_s + format);
}

void RecordingSpreadsheet::setFontSize(const SheetRange &range, int size)
{
    record(rangeText(range) + u".Font.Size := "_s + QString::number(size));
}

void RecordingSpreadsheet::setValue(const SheetRange &range, const SheetRows &rows)
{
    values.clear();
    // Both ends count: columns 1 to 3 give 3. The max keeps a reversed range at 0 instead of
    // wrapping to a huge size_t.
    const size_t width = size_t(std::max(0, range.to.column - range.from.column + 1));
    std::vector<QString> cells;
    for (int row = range.from.row; row <= range.to.row; ++row) {
        // Refilled for each row, so cells the callback leaves unset come out empty, not with the
        // previous row's text.
        cells.assign(width, QString());
        if (!rows(cells))
            break;
        values.push_back(cells);
    }
    const size_t columns = values.empty() ? 0 : values.front().size();
    // Logged after the rows are taken, so values is filled even when this call is told to fail.
    // Range(Cells(2,1),Cells(6,3)) with a source that ends after 4 rows logs 4x3.
    record(rangeText(range) + u".Value := "_s + QString::number(values.size()) + u'x' + QString::number(columns));
}
