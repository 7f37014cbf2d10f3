// A spreadsheet application as the export drives it: exactly the calls it
// makes on Excel's object model, and nothing more. The application gives
// workbooks, a workbook its worksheets by number; cells are addressed by row
// and column from 1, a block by its two corner cells. A call that fails
// throws SpreadsheetError. Besides, a spreadsheet that saves each workbook as
// a file tells where it went and shows the progress of its saving.
//
// Classes are found by ProgID, as Automation finds them: "start" makes a new
// instance; "attach" finds the one still running, that is, the instance made
// last that somebody still holds.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class SpreadsheetError : public std::runtime_error {
public:
    explicit SpreadsheetError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct SheetCell {
    int row = 0;
    int column = 0;
};

struct SheetRange {
    SheetCell from; // top left
    SheetCell to;   // bottom right
};

// Rows of the block, each its cells from left to right; every value is text.
using SheetValues = std::vector<std::vector<QString>>;
// The rows of a block handed over one at a time, top to bottom, as the sheet
// takes them, so that a long list never has to be in memory whole: fills the
// next row's cells (given as many as the block is wide, empty); false when
// there are no more, and the rest of the block stays empty.
using SheetRows = std::function<bool(std::vector<QString> &cells)>;

class Worksheet {
public:
    virtual ~Worksheet() = default;

    virtual void setCells(int row, int column, const QString &text) = 0;
    virtual SheetCell Cells(int row, int column) = 0;
    // Columns(columns).ColumnWidth, columns as "A:A"; width in Excel's units.
    virtual void setColumnWidth(const QString &columns, double width) = 0;
    virtual SheetRange Range(const SheetCell &from, const SheetCell &to) = 0;
    virtual void setNumberFormat(const SheetRange &range, const QString &format) = 0;
    virtual void setFontSize(const SheetRange &range, int size) = 0;
    virtual void setValue(const SheetRange &range, const SheetRows &rows) = 0;
    // The same with every row at hand.
    void setValue(const SheetRange &range, const SheetValues &values);
};

class SpreadsheetWorkbook {
public:
    virtual ~SpreadsheetWorkbook() = default;

    virtual Worksheet &WorkSheets(int index) = 0;
    virtual void Close(bool saveChanges) = 0;
};

// The file a workbook was saved as.
struct SheetFile {
    QString path;        // empty: none saved
    bool opened = false; // and a program opened it
};

// Told of the steps of the saving of a workbook, to show its progress; it
// may throw to stop it, and then no file is left.
struct SaveProgress {
    // Runs a step that cannot be split; unset, it runs right away.
    std::function<void(const QString &what, const std::function<void()> &work)> whole;
};

// Excel's XlWindowState values.
enum : int { xlMinimized = -4140, xlNormal = -4143 };

class Spreadsheet {
public:
    virtual ~Spreadsheet() = default;

    virtual void setEnableEvents(bool enable) = 0;
    virtual std::shared_ptr<SpreadsheetWorkbook> WorkbooksAdd() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual int WindowState() = 0;
    virtual void setWindowState(int state) = 0;
    virtual void setScreenUpdating(bool update) = 0;
    virtual void Quit() = 0;

    // Where the last workbook shown went, for a spreadsheet that saves each as
    // a file, and the progress of its saving; Excel keeps its workbooks
    // itself: no file, nothing to show.
    virtual SheetFile SavedFile() const { return {}; }
    virtual void setSaveProgress(const SaveProgress &) {}
};

// Makes a new instance; may throw or give null when it cannot.
using SpreadsheetFactory = std::function<std::shared_ptr<Spreadsheet>()>;

namespace SpreadsheetClasses {

// Registering a ProgID again replaces its class and forgets its running instance.
void Register(const QString &progId, SpreadsheetFactory factory);
void Unregister(const QString &progId);
bool IsRegistered(const QString &progId);

// The running instance of the class, or null.
std::shared_ptr<Spreadsheet> GetActiveObject(const QString &progId);
// A new instance, which becomes the running one; null when the class is not
// registered or could not make one.
std::shared_ptr<Spreadsheet> CreateObject(const QString &progId);

} // namespace SpreadsheetClasses
