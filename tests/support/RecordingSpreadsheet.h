// A spreadsheet that only writes down what it is asked, one text line per
// call with its arguments, and can be told to fail at a call.
#pragma once

#include "platform/sheet/Spreadsheet.h"

#include <QList>
#include <QStringList>

#include <memory>

class RecordingSpreadsheet : public Spreadsheet,
                             public SpreadsheetWorkbook,
                             public Worksheet,
                             public std::enable_shared_from_this<RecordingSpreadsheet> {
public:
    QStringList log;
    // A call whose line starts with this throws SpreadsheetError after being logged.
    QString failAt;
    // What WindowState reads.
    int windowState = xlNormal;
    // The last block value, every row as the sheet took it, and every column width, as passed.
    SheetValues values;
    QList<double> widths;

    void setEnableEvents(bool enable) override;
    std::shared_ptr<SpreadsheetWorkbook> WorkbooksAdd() override;
    void setVisible(bool visible) override;
    int WindowState() override;
    void setWindowState(int state) override;
    void setScreenUpdating(bool update) override;
    void Quit() override;

    Worksheet &WorkSheets(int index) override;
    void Close(bool saveChanges) override;

    void setCells(int row, int column, const QString &text) override;
    SheetCell Cells(int row, int column) override;
    void setColumnWidth(const QString &columns, double width) override;
    SheetRange Range(const SheetCell &from, const SheetCell &to) override;
    void setNumberFormat(const SheetRange &range, const QString &format) override;
    void setFontSize(const SheetRange &range, int size) override;
    using Worksheet::setValue;
    void setValue(const SheetRange &range, const SheetRows &rows) override;

private:
    void record(const QString &line);
};

// "Cells(2,1)" and "Range(Cells(2,1),Cells(6,3))", as the log writes them.
QString cellText(const SheetCell &cell);
QString rangeText(const SheetRange &range);
