// Films from a CSV file as the user loads them: the file's first rows in a
// grid with a choice above each column of what it holds (as its title names
// it, where the title is known), the dry run's refusals and the films the
// catalogue holds already, checked again at every change of a choice, and
// «Загрузить» only while nothing would be refused.
#pragma once

#include "data/CsvImport.h"

#include <QDialog>
#include <QList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TFormImportCsv : public QDialog {
    Q_OBJECT
public:
    TFormImportCsv(CsvImport::Sheet sheet, QWidget *parent = nullptr);

    // Made in tab order; Columns[k] chooses for the file's column k.
    QTableWidget *Preview;
    QList<QComboBox *> Columns;
    QLabel *FileLabel, *Summary;
    QPlainTextEdit *Refusals;
    QCheckBox *AlsoPresent;
    QPushButton *LoadBtn, *CancBtn;

    // How many rows of the file the grid shows.
    static constexpr int PreviewRows = 20;

    // The films the last «Загрузить» wrote; 0 before.
    qsizetype added() const { return m_added; }

    void LoadBtnClick();

private:
    void createControls();
    void showFile();
    void fillPreview();
    void wireHandlers();
    QList<CsvImport::Column> chosen() const;
    // The dry run again, for the choices as they are now.
    void check();
    void showChecked();

    CsvImport::Sheet m_sheet;
    std::optional<CsvImport::Checked> m_checked;
    QString m_wrongChoice;
    qsizetype m_added = 0;
};

// The window's command: asks for the file («Файлы CSV (*.csv)»), reads it and
// runs the dialog; what came of it is told. True when films were added: the
// lists that show films, actors and categories are then to be read again.
bool ImportCsvExecute(QWidget *parent);
// The same for a file already chosen; the films added.
qsizetype ImportCsvFile(QWidget *parent, const QString &file);
