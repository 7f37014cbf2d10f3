/*
 * Takes films from a CSV file into the catalogue: ImportCsvExecute asks for the file,
 * ImportCsvFile reads it into a sheet, and the modal form checks that sheet and writes it. The
 * user's column choices live only in the combo boxes, and chosen() collects them anew for each
 * check and for the write. check() leaves either a result in m_checked or a reason in
 * m_wrongChoice; showChecked() turns these and the tick into texts and enabled buttons, without
 * checking again.
 */
#include "ui/dialogs/ImportCsv.h"

#include "platform/db/Files.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Progress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString Caption = u"Загрузка фильмов из CSV"_s;

QLabel *makeText(QWidget *parent, const QRect &place)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, place);
    return label;
}

} // namespace

// The order matters: fillPreview makes the combo boxes that wireHandlers connects, and sets their
// first choices while no handler listens, so filling starts no checks. The one check at the end
// then sees all the choices together.
TFormImportCsv::TFormImportCsv(CsvImport::Sheet sheet, QWidget *parent)
    : QDialog(parent, DialogFormFlags), m_sheet(std::move(sheet))
{
    setWindowTitle(Caption);
    createControls();
    fillPreview();
    wireHandlers();
    PlaceDialogForm(this, {600, 439});
    showFile();
    check();
}

void TFormImportCsv::createControls()
{
    FileLabel = makeText(this, {8, 8, 584, 17});
    FileLabel->setWordWrap(false);
    Preview = new QTableWidget(this);
    Place(Preview, {8, 28, 584, 196});
    Summary = makeText(this, {8, 230, 584, 30});
    Refusals = new QPlainTextEdit(this);
    Refusals->setReadOnly(true);
    Refusals->setAccessibleName(u"Проверка файла"_s);
    Place(Refusals, {8, 262, 584, 100});
    AlsoPresent = new QCheckBox(this);
    Place(AlsoPresent, {8, 370, 584, 17});
    LoadBtn = MakeBitBtn(this, u"Загрузить"_s, u"ok"_s, {412, 404, 85, 27});
    CancBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, {507, 404, 85, 27});
}

// One line at the form's size, however deep the folder: the path loses its
// middle, the whole of it in the tooltip.
void TFormImportCsv::showFile()
{
    const QString path = Files::Shown(m_sheet.file);
    const QString before = u"Файл "_s, after = u", строк с фильмами: "_s + QString::number(m_sheet.rows.size())
                                               + u". Выберите над каждым столбцом, что в нём."_s;
    const QFontMetrics metrics(FileLabel->font());
    // The fixed words are kept whole and the path gets what is left: with a label 584 wide and 430
    // taken by the words, 154. A negative remainder counts as 0.
    const int room = FileLabel->width() - metrics.horizontalAdvance(before + after);
    FileLabel->setText(before + metrics.elidedText(path, Qt::ElideMiddle, std::max(room, 0)) + after);
    FileLabel->setToolTip(path);
}

void TFormImportCsv::fillPreview()
{
    // Grid row 0 holds the choices, so the file's row r stands in grid row r + 1: 3 films make 4
    // grid rows, 500 make 21.
    const int rows = int(std::min<qsizetype>(PreviewRows, m_sheet.rows.size()));
    const int columns = int(m_sheet.titles.size());
    Preview->setRowCount(rows + 1);
    Preview->setColumnCount(columns);
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList titles, lines{u"Что в столбце"_s};
    const QList<CsvImport::Column> recognised = CsvImport::Recognise(m_sheet.titles);
    for (int k = 0; k < columns; ++k) {
        titles.append(m_sheet.titles[k].isEmpty() ? u"Столбец "_s + QString::number(k + 1) : m_sheet.titles[k]);
        auto *choice = new QComboBox(Preview);
        for (CsvImport::Column column : CsvImport::Columns())
            choice->addItem(CsvImport::Caption(column), int(column));
        // Found by the column's value, not its position, so the order of the list may change
        // freely. Recognise has to give one entry for each title, in the same order.
        choice->setCurrentIndex(choice->findData(int(recognised[k])));
        choice->setAccessibleName(u"Что в столбце «"_s + titles.last() + u'»');
        Preview->setCellWidget(0, k, choice);
        Columns.append(choice);
    }
    // The file's own line numbers, as the refusals name them.
    for (int r = 0; r < rows; ++r) {
        const CsvImport::Sheet::Row &row = m_sheet.rows[r];
        lines.append(QString::number(row.line));
        // Rows may differ in length from the titles: with 5 columns, a row of 3 cells leaves the
        // last two empty, and cells beyond the fifth are not shown.
        for (int k = 0; k < std::min<int>(columns, int(row.cells.size())); ++k)
            Preview->setItem(r + 1, k, new QTableWidgetItem(row.cells[k]));
    }
    Preview->setHorizontalHeaderLabels(titles);
    Preview->setVerticalHeaderLabels(lines);
    Preview->resizeColumnsToContents();
    // Wide enough for the choice, yet no wider than 300: a column of 450 becomes 300, and one of
    // 40 under a choice of 120 becomes 120.
    for (int k = 0; k < columns; ++k)
        Preview->setColumnWidth(k, std::clamp(Preview->columnWidth(k), Columns[k]->sizeHint().width(), 300));
}

void TFormImportCsv::wireHandlers()
{
    for (QComboBox *choice : std::as_const(Columns))
        connect(choice, &QComboBox::currentIndexChanged, this, Reporting([this] { check(); }));
    // A tick changes only what is done with films already found, so the last result is shown anew
    // without another dry run.
    connect(AlsoPresent, &QCheckBox::toggled, this, [this] { showChecked(); });
    connect(LoadBtn, &QPushButton::clicked, this, Reporting(this, &TFormImportCsv::LoadBtnClick));
    connect(CancBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QList<CsvImport::Column> TFormImportCsv::chosen() const
{
    QList<CsvImport::Column> columns;
    for (const QComboBox *choice : Columns)
        columns.append(CsvImport::Column(choice->currentData().toInt()));
    return columns;
}

void TFormImportCsv::check()
{
    m_checked.reset();
    m_wrongChoice.clear();
    // Shown as they were until the check has an answer: a failed read leaves nothing loadable.
    showChecked();
    const WaitCursor waiting(crHourGlass);
    try {
        // A CsvError becomes text in the form. Any other exception leaves this method with
        // m_checked still empty and the load button already disabled.
        m_checked = CsvImport::Check(m_sheet, chosen());
    } catch (const CsvImport::CsvError &error) {
        m_wrongChoice = Report::Reason(error);
    }
    showChecked();
}

void TFormImportCsv::showChecked()
{
    const qsizetype present = m_checked ? m_checked->present.size() : 0;
    AlsoPresent->setText(u"Добавить и фильмы, которые уже есть в каталоге ("_s + QString::number(present) + u')');
    AlsoPresent->adjustSize(); // a click beside its text is no click on it
    // Disabling does not clear the tick: it counts again when another choice of columns finds
    // films already present.
    AlsoPresent->setEnabled(present > 0);
    const qsizetype toAdd = m_checked ? m_checked->toAdd(AlsoPresent->isChecked()) : 0;
    // One refused row is enough to block the whole file, however many good ones it has.
    LoadBtn->setEnabled(m_checked && m_checked->refused.isEmpty() && toAdd > 0);
    if (!m_checked) {
        Summary->setText(m_wrongChoice.isEmpty() ? QString() : u"Загрузить нельзя: столбцы выбраны не так."_s);
        Refusals->setPlainText(m_wrongChoice);
        return;
    }
    QStringList said;
    if (!m_checked->refused.isEmpty())
        said.append(u"Строк, которые нельзя загрузить: "_s + QString::number(m_checked->refused.size())
                    + u". Исправьте их в файле и откройте его снова; пока они есть, ничего не записывается."_s);
    else
        said.append(u"Будет добавлено фильмов: "_s + QString::number(toAdd) + u'.');
    Summary->setText(said.join(u' '));
    QString listed = CsvImport::Shown(m_checked->refused);
    // The refusals come first; the blank line is added only when there are some.
    if (present > 0)
        listed += (listed.isEmpty() ? QString() : u"\n\n"_s)
                  + (AlsoPresent->isChecked() ? u"Будут добавлены ещё раз:\n"_s : u"Не будут добавлены:\n"_s)
                  + CsvImport::Shown(m_checked->present);
    Refusals->setPlainText(listed);
}

void TFormImportCsv::LoadBtnClick()
{
    try {
        WorkProgress progress(Caption);
        // The write takes the sheet and the choices, not m_checked. If it throws, m_added keeps
        // its value and the dialog stays open; only a completed write reaches accept().
        m_added = CsvImport::Write(m_sheet, chosen(), AlsoPresent->isChecked(), [&](qint64 done, qint64 total) {
            progress.rows(u"Загрузка фильмов из файла CSV…"_s, done, total);
        });
    } catch (const WorkCancelled &) {
        Report::Log(u"Загрузка фильмов из "_s + Files::Shown(m_sheet.file) + u" отменена; каталог не изменён."_s);
        return;
    } catch (const std::exception &error) {
        Report::Failure(u"Фильмы не загружены; каталог не изменён."_s, error);
        check(); // as the catalogue is now
        return;
    }
    accept();
}

// Returns 0 alike for a cancelled read, a failed one and a dialog closed without loading, so the
// caller learns only whether films were added.
qsizetype ImportCsvFile(QWidget *parent, const QString &file)
{
    CsvImport::Sheet sheet;
    try {
        WorkProgress progress(Caption);
        sheet = CsvImport::Read(file, [&](qint64 done, qint64) { progress.busy(u"Чтение файла CSV…"_s, done); });
    } catch (const WorkCancelled &) {
        return 0;
    } catch (const std::exception &error) {
        Report::Failure(u"Фильмы не загружены."_s, error);
        return 0;
    }
    TFormImportCsv form(std::move(sheet), parent);
    if (ShowModal(&form) != mrOk)
        return 0;
    Application.MessageBox(u"Загружено фильмов: "_s + QString::number(form.added()) + u'.', Application.Title, MB_OK);
    return form.added();
}

bool ImportCsvExecute(QWidget *parent)
{
    const QString file =
        QFileDialog::getOpenFileName(parent, Caption, QString(), u"Файлы CSV (*.csv);;Все файлы (*)"_s);
    return !file.isEmpty() && ImportCsvFile(parent, file) > 0;
}
