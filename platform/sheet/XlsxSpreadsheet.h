// The spreadsheet where there is no Excel: each workbook is written with
// libxlsxwriter as an .xlsx file in the documents folder, its rows as they
// come (in order, each row's cells before the next row's, so that a long list
// never stays in memory), and when the application is made visible the file
// gets its name and is opened with the desktop's default program. A workbook
// closed without saving leaves no file behind, and a file is never written
// through a link or over another file. A failure says why, in Russian, and
// names the folder.
#pragma once

#include "platform/sheet/Spreadsheet.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

class XlsxWorkbook;

class XlsxSpreadsheet : public Spreadsheet {
public:
    using Opener = std::function<bool(const QString &path)>;

    // An empty folder means the user's documents folder, looked up when saving.
    explicit XlsxSpreadsheet(const QString &folder = {});
    ~XlsxSpreadsheet() override;

    // Opens a saved file; by default with the desktop's program for it.
    Opener OpenFile;
    // The time a saved file is named after; by default the present.
    std::function<QDateTime()> Now;

    void setEnableEvents(bool) override {}
    std::shared_ptr<SpreadsheetWorkbook> WorkbooksAdd() override;
    // Showing saves and opens every workbook not saved yet.
    void setVisible(bool visible) override;
    int WindowState() override { return xlNormal; }
    void setWindowState(int) override {}
    void setScreenUpdating(bool) override {}
    // Drops the workbooks not saved yet.
    void Quit() override;
    SheetFile SavedFile() const override { return m_saved; }
    void setSaveProgress(const SaveProgress &progress) override { m_saveProgress = progress; }

private:
    QString folder() const;

    QString m_folder;
    std::vector<std::weak_ptr<XlsxWorkbook>> m_workbooks;
    SaveProgress m_saveProgress;
    SheetFile m_saved;
};

// Name of the file a list is saved as: "Список фильмов 2026-12-20 15-04-05.xlsx",
// with " (2)", " (3)"... added while such a file, or a link, is in the folder.
QString freeListFileName(const QString &folder, const QDateTime &at);
