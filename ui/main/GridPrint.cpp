#include "ui/main/GridPrint.h"

#include "export/ShownRows.h"
#include "platform/db/DateTime.h"
#include "platform/db/Files.h"
#include "platform/db/Query.h"
#include "platform/sheet/OutputFile.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Progress.h"
#include "ui/main/GridExport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using DBToExcel::TExcelColumn;

namespace {

constexpr int MostLines = 3; // of a cell
// Around a cell's text; across, narrower than a grid's on screen, so that a
// text the grid's column just holds fits on paper too.
constexpr qreal AcrossMm = 0.35;
constexpr qreal DownMm = 0.6;
constexpr qreal RuleMm = 0.15;
const QString PrintCaption = u"Печать списка"_s;

// A cell's text in lines no wider than width, broken between words; a word
// wider than that, and the last line allowed when more would follow, end in
// an ellipsis, as a grid's cell does.
QStringList cellLines(QString text, const QFont &font, QPaintDevice *device, qreal width)
{
    const QFontMetricsF metrics(font, device);
    if (!text.contains(u'\n') && !text.contains(u'\r') && metrics.horizontalAdvance(text) <= width)
        return {text}; // most cells: no layout needed
    // QTextLayout breaks a line only at a line separator.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == MostLines - 1 && line.textStart() + line.textLength() < text.size()) {
            const QString rest = text.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        const QString shown = text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        lines.append(line.naturalTextWidth() > width ? metrics.elidedText(shown, Qt::ElideRight, width) : shown);
    }
    layout.endLayout();
    return lines;
}

struct Row {
    std::vector<QStringList> cells;
    qreal height = 0;
};

// A column's width in the grid, at least a pixel so that every one shows.
qreal pixelsOf(const TExcelColumn &column)
{
    return std::max(column.Width, 1);
}

// The grid's columns side by side, in inches on screen.
qreal inchesOf(const DBGrid &grid, const std::vector<TExcelColumn> &columns)
{
    qreal pixels = 0;
    for (const TExcelColumn &column : columns)
        pixels += pixelsOf(column);
    return pixels / grid.logicalDpiX();
}

// The measures of the pages on a printer, in its pixels: the columns across
// the page in the grid's proportions, the head and the foot of a page.
struct Sheet {
    Sheet(QPrinter &printer, const DBGrid &grid, const std::vector<TExcelColumn> &columns);
    Row lay(const std::vector<QString> &texts) const;
    // The first row of every page.
    std::vector<int> pageStarts(const std::vector<Row> &rows, const Row &titles) const;

    QPrinter &printer;
    QFont text, heading;
    QSizeF page;
    qreal across, down, rule;
    qreal lineHeight; // of the text
    std::vector<qreal> left, width;
    qreal headHeight, footHeight;
};

Sheet::Sheet(QPrinter &printer, const DBGrid &grid, const std::vector<TExcelColumn> &columns)
    : printer(printer), text(grid.font()), heading(grid.font()), page(printer.pageRect(QPrinter::DevicePixel).size()),
      rule(RuleMm * printer.resolution() / 25.4)
{
    // A page narrower than the grid on screen takes its text smaller in
    // step with the columns, so that a cell holds what it holds on screen.
    const qreal fit = std::min(page.width() / printer.resolution() / inchesOf(grid, columns), 1.0);
    text.setPointSizeF(text.pointSizeF() * fit);
    const qreal pixelsPerMm = printer.resolution() / 25.4;
    across = AcrossMm * fit * pixelsPerMm;
    down = DownMm * pixelsPerMm;
    heading.setBold(true);
    heading.setPointSizeF(text.pointSizeF() * 1.25);
    const qreal pageToGrid = page.width() / (inchesOf(grid, columns) * grid.logicalDpiX());
    qreal at = 0;
    for (const TExcelColumn &column : columns) {
        left.push_back(at);
        width.push_back(pixelsOf(column) * pageToGrid);
        at += width.back();
    }
    lineHeight = QFontMetricsF(text, &printer).lineSpacing();
    headHeight = QFontMetricsF(heading, &printer).lineSpacing() + 2 * down;
    footHeight = lineHeight + 2 * down;
}

Row Sheet::lay(const std::vector<QString> &texts) const
{
    Row row;
    qsizetype lines = 1;
    for (size_t k = 0; k < texts.size() && k < width.size(); ++k) {
        row.cells.push_back(cellLines(texts[k], text, &printer, std::max(width[k] - 2 * across, across)));
        lines = std::max(lines, row.cells.back().size());
    }
    row.height = qreal(lines) * lineHeight + 2 * down;
    return row;
}

std::vector<int> Sheet::pageStarts(const std::vector<Row> &rows, const Row &titles) const
{
    const qreal room = page.height() - headHeight - titles.height - footHeight;
    std::vector<int> starts{0};
    qreal filled = 0;
    for (int r = 0; r < int(rows.size()); ++r) {
        if (filled > 0 && filled + rows[size_t(r)].height > room) {
            starts.push_back(r);
            filled = 0;
        }
        filled += rows[size_t(r)].height;
    }
    return starts;
}

void drawRow(QPainter &painter, const Sheet &sheet, const Row &row, qreal top, const QBrush &ground = {})
{
    painter.setFont(sheet.text);
    painter.setBrush(ground);
    const QFontMetricsF metrics(sheet.text, painter.device());
    for (size_t k = 0; k < row.cells.size(); ++k) {
        painter.drawRect(QRectF(sheet.left[k], top, sheet.width[k], row.height));
        qreal baseline = top + sheet.down + metrics.ascent();
        for (const QString &line : row.cells[k]) {
            painter.drawText(QPointF(sheet.left[k] + sheet.across, baseline), line);
            baseline += metrics.lineSpacing();
        }
    }
}

// A page: the list's name and the date, the column titles, its rows, its number.
void drawPage(QPainter &painter, const Sheet &sheet, const QString &head, const Row &titles,
              const std::vector<Row> &rows, int first, int end, int number, int pages)
{
    const qreal pageWidth = sheet.page.width();
    painter.setFont(sheet.heading);
    const QRectF headLine(0, 0, pageWidth, sheet.headHeight - sheet.down);
    const QFontMetricsF metrics(sheet.heading, painter.device());
    const QString date = OleDate::dateTimeText(OleDate::today());
    const qreal dateWidth = metrics.horizontalAdvance(date) + sheet.lineHeight; // and a gap before it
    const QString name = metrics.elidedText(head, Qt::ElideRight, std::max(pageWidth - dateWidth, 0.0));
    painter.drawText(headLine, Qt::AlignLeft | Qt::AlignTop, name);
    painter.drawText(headLine, Qt::AlignRight | Qt::AlignTop, date);
    qreal top = sheet.headHeight;
    drawRow(painter, sheet, titles, top, QColor(230, 230, 230)); // as a grid's title bar
    top += titles.height;
    for (int r = first; r < end; ++r) {
        drawRow(painter, sheet, rows[size_t(r)], top);
        top += rows[size_t(r)].height;
    }
    painter.setFont(sheet.text);
    painter.drawText(QRectF(0, sheet.page.height() - sheet.footHeight, pageWidth, sheet.footHeight), Qt::AlignCenter,
                     u"Страница %1 из %2"_s.arg(number).arg(pages));
}

} // namespace

bool PrintRows(QPrinter &printer, DBGrid &grid, const QString &listName)
{
    Query *data = grid.dataSet();
    if (!data)
        throw ReasonedError(u"У таблицы нет набора данных"_s);
    WaitCursor wait(crSQLWait);
    WorkProgress progress(PrintCaption);
    try {
        const std::vector<TExcelColumn> columns = ExcelColumnsOf(grid);
        const Sheet sheet(printer, grid, columns);
        const Row titles = sheet.lay(ShownRows::titles(columns));
        // Held still while its rows are read, as the export holds it.
        const std::vector<Row> rows = WithControlsDisabled(*data, [&] {
            const ShownRows shown(*data, columns);
            std::vector<Row> laid;
            laid.reserve(size_t(shown.count()));
            for (int r = 0; r < shown.count(); ++r) {
                laid.push_back(sheet.lay(shown.row(r)));
                progress.rows(u"Разметка страниц"_s, r + 1, shown.count());
            }
            return laid;
        });
        const std::vector<int> starts = sheet.pageStarts(rows, titles);

        // Qt's PDF writer would wait for ever on a FIFO, and says nothing of why it cannot write.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            if (const QString refusal = OutputRefusal(printer.outputFileName()); !refusal.isEmpty())
                throw ReasonedError(refusal);
        QPainter painter;
        if (!painter.begin(&printer))
            throw ReasonedError(printer.outputFormat() == QPrinter::PdfFormat
                                    ? u"Не удалось записать файл "_s + Files::Shown(printer.outputFileName())
                                    : u"Не удалось начать печать на принтере «%1»"_s.arg(printer.printerName()));
        painter.setPen(QPen(Qt::black, sheet.rule));
        const int pages = int(starts.size());
        try {
            for (int p = 0; p < pages; ++p) {
                if (p > 0)
                    printer.newPage();
                const int end = p + 1 < pages ? starts[size_t(p + 1)] : int(rows.size());
                drawPage(painter, sheet, listName, titles, rows, starts[size_t(p)], end, p + 1, pages);
                progress.rows(u"Печать страниц"_s, end, qint64(rows.size()));
            }
        } catch (const WorkCancelled &) {
            printer.abort();
            throw;
        }
        painter.end();
        return true;
    } catch (const WorkCancelled &) {
        return false;
    }
}

void PrintGrid(DBGrid &grid, const QString &listName)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(listName);
    // Across the page when the grid is wider than the page is.
    const qreal portrait = printer.pageLayout().paintRect(QPageLayout::Inch).width();
    if (inchesOf(grid, ExcelColumnsOf(grid)) > portrait)
        printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, grid.window());
    preview.setWindowTitle(PrintCaption + u" — "_s + listName);
    // Asked again whenever the page setup changes, and to print.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        bool printed = false;
        ReportErrors([&] { printed = PrintRows(*target, grid, listName); });
        if (!printed)
            QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
    });
    preview.exec();
}
