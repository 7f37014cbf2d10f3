// The program's own code paths at collection scale, each timed beside the
// same work done by SQLite's C API (or libxlsxwriter) alone; the time shown is
// the program's, "raw_ms" the bare work's, "ratio" the one over the other.
//
//   filmcat_bench [--films=N] [--data=FOLDER] [Google Benchmark options]
//
// The catalogue of N films (100,000 unless told) is generated into FOLDER
// (./bench-data unless told) once and kept there for the next run.
#include "SchemaText.h"
#include "app/Program.h"
#include "bench/Generator.h"
#include "bench/Memory.h"
#include "bench/RawMdb.h"
#include "bench/RawSqlite.h"
#include "data/AccessImport.h"
#include "data/DataAccess.h"
#include "export/DBToExcel.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/JetCatalogue.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString Catalogue;

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs the program's step and the raw one in turn, once per iteration; the
// benchmark's time is the program's. untimed runs after the program's step,
// for what must not be counted (taking a window down, removing a file).
// Returns the program's time of one iteration, in seconds.
double compare(benchmark::State &state, const std::function<void()> &program, const std::function<void()> &raw,
             const std::function<void()> &untimed = {})
{
    double programTime = 0;
    double rawTime = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        program();
        const auto programEnd = Clock::now();
        if (untimed)
            untimed();
        const auto rawStart = Clock::now();
        raw();
        const auto rawEnd = Clock::now();
        state.SetIterationTime(secondsOf(programEnd - start));
        programTime += secondsOf(programEnd - start);
        rawTime += secondsOf(rawEnd - rawStart);
    }
    const double n = double(state.iterations());
    state.counters["raw_ms"] = rawTime / n * 1000;
    state.counters["ratio"] = rawTime > 0 ? programTime / rawTime : 0;
    state.counters["peak_MB"] = peakResidentMB();
    return programTime / n;
}

// The program as it starts, painted once.
struct Program {
    Program() { QCoreApplication::processEvents(); }
    ProgramWindow up{Catalogue};
};

std::optional<Program> Running;

// The program kept up between the benchmarks that work in its window.
TFReg &window()
{
    if (!Running)
        Running.emplace();
    return Running->up.window();
}

std::vector<Query *> dataSets()
{
    return {&DA->Film, &DA->Box, &DA->Lica, &DA->Director, &DA->ListAct, &DA->ListCat, &DA->Dvij,
            &DA->Boxis, &DA->Films, &DA->Actor, &DA->Category, &DA->Find, &DA->View};
}

void StartUp(benchmark::State &state)
{
    Running.reset();
    // What the first show reads, as the program ran it.
    std::vector<Statement> statements;
    {
        const Program program;
        const RawDb db(Catalogue, RawDb::Rules::Catalogue);
        for (Query *query : dataSets())
            if (query->Active())
                statements.push_back(statementOf(db.handle(), *query));
    }
    std::optional<Program> program;
    double resident = 0;
    compare(
        state,
        [&] {
            program.emplace();
            resident = std::max(resident, residentMB());
        },
        [&] {
            const RawDb db(Catalogue, RawDb::Rules::Catalogue);
            for (const Statement &statement : statements)
                benchmark::DoNotOptimize(fetchAll(db.handle(), statement.sql, statement.binds));
        },
        [&] { program.reset(); });
    state.counters["rss_MB"] = resident; // the whole process with the catalogue open
}

// The look at the file before it is opened (StartUp includes it): its header,
// tables and columns, and the engine's check of every page, beside that check
// alone on a handle of its own.
void Check(benchmark::State &state)
{
    const QString schema = QString::fromUtf8(SchemaSqlText);
    const QByteArray unchanging = QUrl::fromLocalFile(QFileInfo(Catalogue).absoluteFilePath())
                                      .toString(QUrl::FullyEncoded)
                                      .toUtf8()
                                  + "?immutable=1";
    compare(
        state, [&] { Connection::Inspect(Catalogue, schema); },
        [&] {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(unchanging.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            benchmark::DoNotOptimize(fetchAll(db, u"PRAGMA quick_check"_s));
            sqlite3_close_v2(db);
        });
}

TColumn &columnOf(DBGrid *grid, const QString &field)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Columns(i).FieldName == field)
            return grid->Columns(i);
    throw std::runtime_error("no column " + field.toStdString());
}

void Sort(benchmark::State &state, const QString &field)
{
    TFReg &main = window();
    TColumn &column = columnOf(main.GridFilm, field);
    main.GridFilmTitleClick(column);
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    const Statement statement = statementOf(db.handle(), DA->Film);
    RawQuery raw(db.handle(), statement.sql);
    compare(
        state, [&] { main.GridFilmTitleClick(column); },
        [&] { benchmark::DoNotOptimize(raw.fetch(statement.binds)); });
    state.counters["rows"] = DA->Film.RecordCount();
}

// Row by row through the film list, as with the arrow key, from a third of the
// way down; its actors, categories and lendings follow each step. The raw work
// is the three detail queries for the same films.
void moveThrough(benchmark::State &state, TDA &data, bool painted)
{
    Query &films = data.Film;
    constexpr int Steps = 1000;
    std::vector<int> rows;
    std::vector<std::vector<QVariant>> keys;
    for (int i = 0; i < Steps; ++i) {
        rows.push_back((films.RecordCount() / 3 + i) % films.RecordCount());
        keys.push_back({films.valueAt(rows.back(), films.FieldByName(u"IndFilm"_s))});
    }
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    RawQuery actors(db.handle(), data.ListAct.SQL.Text());
    RawQuery categories(db.handle(), data.ListCat.SQL.Text());
    RawQuery lendings(db.handle(), data.Dvij.SQL.Text());
    const double seconds = compare(
        state,
        [&] {
            for (int row : rows)
                films.setRecNo(row + 1);
            if (painted)
                QCoreApplication::processEvents(); // the grids painted, as at the end of a run of key presses
        },
        [&] {
            for (const std::vector<QVariant> &key : keys) {
                benchmark::DoNotOptimize(actors.fetch(key));
                benchmark::DoNotOptimize(categories.fetch(key));
                benchmark::DoNotOptimize(lendings.fetch(key));
            }
        },
        [&] { films.setRecNo(rows.front()); }); // back to the start: every step moves
    state.counters["move_us"] = seconds / Steps * 1e6;
}

// The datasets alone, as the data module holds them.
void MovesInData(benchmark::State &state)
{
    TDA data(Catalogue);
    data.Film.Open();
    data.Dvij.Open();
    moveThrough(state, data, false);
}

// The same in the window, its four grids following.
void MovesInWindow(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(0);
    main.GridFilmTitleClick(columnOf(main.GridFilm, u"NameR"_s));
    moveThrough(state, *DA, true);
}

// The filter's search: by a part of the title, an actor, a category, or all three.
enum FilterBy { ByTitle = 1, ByActor = 2, ByCategory = 4 };
const QString FilterTitle = u"ноч"_s;

void Filter(benchmark::State &state, int by)
{
    TFReg &main = window();
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    // An actor and a category of a film the title search finds, so that all
    // three together find it too.
    const RawRows chosen = fetchAll(db.handle(), u"SELECT A.toAct, C.toCat FROM Film F "
                                                 u"JOIN ListAct A ON A.toFilm = F.IndFilm "
                                                 u"JOIN ListCat C ON C.toFilm = F.IndFilm "
                                                 u"WHERE F.NameR LIKE ? ORDER BY F.IndFilm LIMIT 1"_s,
                                    {QString(u"%"_s + FilterTitle + u"%"_s)});
    const bool found = chosen.rows > 0;
    main.PageControl->setCurrentIndex(2);
    main.Button3->click();
    if (by & ByTitle)
        main.EditNazv->setText(FilterTitle);
    // The filter's lists give the key of the name chosen.
    if (by & ByActor) {
        main.EditAct->setText(u"—"_s);
        setTag(main.EditAct, found ? int(chosen.values[0].integer) : 1);
    }
    if (by & ByCategory) {
        main.EditKat->setText(u"—"_s);
        setTag(main.EditKat, found ? int(chosen.values[1].integer) : 1);
    }
    main.AListsExecute();
    const Statement statement = statementOf(db.handle(), DA->Find);
    RawQuery raw(db.handle(), statement.sql);
    compare(
        state, [&] { main.AListsExecute(); }, [&] { benchmark::DoNotOptimize(raw.fetch(statement.binds)); });
    state.counters["rows"] = DA->Find.RecordCount();
    main.Button3->click();
}

void OnLoan(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(3);
    Query &view = DA->View;
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    RawQuery raw(db.handle(), u"SELECT D.*, L.Name, F.NameR, F.NameE, F.IndFilm FROM Dvij D "
                              u"LEFT JOIN Lica L ON L.IndLic = D.toLic LEFT JOIN Film F ON F.IndFilm = D.toFilm "
                              u"WHERE (D.Vozvr is Null) ORDER BY D.Data DESC"_s);
    compare(
        state,
        [&] {
            main.TabSheet4Show();
            // Every row with its looked-up names and titles, not just the rows in sight.
            for (int row = 0; row < view.RecordCount(); ++row)
                for (int i = 0; i < view.FieldCount(); ++i)
                    benchmark::DoNotOptimize(view.valueAt(row, view.Fields(i)));
        },
        [&] { benchmark::DoNotOptimize(raw.fetch()); });
    state.counters["rows"] = view.RecordCount();
    main.PageControl->setCurrentIndex(0);
}

// The same cells as the film list's export, written by libxlsxwriter alone:
// the rows fetched beforehand, each value turned to text as the list shows it.
void writeBareWorkbook(const QString &path, const RawRows &rows, int columns)
{
    lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *format = workbook_add_format(workbook);
    format_set_num_format(format, "@");
    format_set_font_size(format, 8);
    const char *titles[] = {"№ коробки", "№ диска", "Название", "Name ", "Время", "Примечание"};
    for (int c = 0; c < columns; ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 10, nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
    }
    std::string text;
    char buffer[32];
    for (int r = 0; r < rows.rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const RawRows::Value &value = rows.values[size_t(r) * size_t(columns) + size_t(c)];
            switch (value.type) {
            case SQLITE_INTEGER:
                text = std::to_string(value.integer);
                break;
            case SQLITE_FLOAT: {
                const long seconds = std::lround((value.real - std::floor(value.real)) * 86400);
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
                text = buffer;
                break;
            }
            case SQLITE_NULL:
                text.clear();
                break;
            default:
                text.assign(rows.text, value.offset, value.size);
            }
            worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), text.c_str(), format);
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("the bare workbook could not be written");
}

void Export(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(0);
    main.GridFilmTitleClick(columnOf(main.GridFilm, u"NameR"_s));
    const QTemporaryDir folder;
    SpreadsheetClasses::Register(ExcelProgId, [&folder] {
        auto sheet = std::make_shared<XlsxSpreadsheet>(folder.path());
        sheet->OpenFile = [](const QString &) { return true; }; // saved, not shown
        return sheet;
    });
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    const RawRows rows = fetchAll(db.handle(), u"SELECT B.Nomer, F.IndFilm, F.NameR, F.NameE, F.STime, F.Prim "
                                               u"FROM Film F LEFT JOIN Box B ON B.IndBox = F.toBox "
                                               u"ORDER BY F.NameR, F.NameE"_s);
    const QString bare = folder.filePath(u"bare.xlsx"_s);
    int outcome = ExportDone;
    compare(
        state,
        [&] {
            const MessageBoxAnswer yes(QMessageBox::Yes); // "more than 1000 rows: go on?"
            outcome = GridToExcel(*main.GridFilm);
        },
        [&] { writeBareWorkbook(bare, rows, 6); },
        [&] {
            QFile::remove(DBToExcel::LastFile.path);
        });
    if (outcome != ExportDone || DBToExcel::LastFile.path.isEmpty())
        state.SkipWithError("the export failed");
    state.counters["rows"] = rows.rows;
    QFile::remove(bare);
    DBToExcelEnd();
}

// The catalogue's NOCASE and like() against SQLite's ASCII ones, on the titles.
void Collation(benchmark::State &state, const QString &sql, const std::vector<QVariant> &binds)
{
    const RawDb catalogue(Catalogue, RawDb::Rules::Catalogue);
    const RawDb builtIn(Catalogue, RawDb::Rules::BuiltIn);
    RawQuery ours(catalogue.handle(), sql);
    RawQuery theirs(builtIn.handle(), sql);
    compare(
        state, [&] { benchmark::DoNotOptimize(ours.fetch(binds)); },
        [&] { benchmark::DoNotOptimize(theirs.fetch(binds)); });
}

// SQLite alone writing rows into a new catalogue: the tables, every row by one
// prepared statement in one transaction, then the indexes; no conversion
// into this schema can take less.
void writeBare(const QString &file, const std::vector<std::pair<QString, RawRows>> &tables)
{
    QStringList indexes;
    QStringList rest;
    for (const QString &line : QString::fromUtf8(SchemaSqlText).split(u'\n'))
        (line.startsWith(u"CREATE INDEX"_s) ? indexes : rest).append(line);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const auto exec = [db](const QString &sql) {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec(u"PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"_s + rest.join(u'\n'));
    for (const auto &[table, rows] : tables) {
        if (rows.rows == 0)
            continue;
        const size_t columns = rows.values.size() / size_t(rows.rows);
        QString sql = u"INSERT INTO "_s + table + u" VALUES (?"_s;
        for (size_t c = 1; c < columns; ++c)
            sql += u", ?"_s;
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, (sql + u')').toUtf8().constData(), -1, &insert, nullptr);
        for (size_t i = 0; i < rows.values.size(); i += columns) {
            for (size_t c = 0; c < columns; ++c) {
                const RawRows::Value &value = rows.values[i + c];
                const int at = int(c) + 1;
                switch (value.type) {
                case SQLITE_INTEGER: sqlite3_bind_int64(insert, at, value.integer); break;
                case SQLITE_FLOAT: sqlite3_bind_double(insert, at, value.real); break;
                case SQLITE_NULL: sqlite3_bind_null(insert, at); break;
                default: sqlite3_bind_text(insert, at, rows.text.data() + value.offset, int(value.size), SQLITE_STATIC);
                }
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    exec(indexes.join(u'\n') + u"COMMIT;"_s);
    sqlite3_close(db);
}

// The earlier Windows program's Access catalogue of the same films converted
// into a new catalogue, beside reading its tables with libmdb alone; and
// beside SQLite alone writing the rows the conversion writes.
void Import(benchmark::State &state)
{
    const QString access = Catalogue + u".access.mdb"_s;
    if (!QFile::exists(access))
        Jet::Write(access, Jet::ReadCatalogue(Catalogue));
    const QString converted = Catalogue + u".converted"_s;
    QFile::remove(converted);
    qint64 rows = 0;
    compare(
        state, [&] { rows = AccessImport::ToNewFile(access, converted, [](qint64, qint64) {}).rows; },
        [&] { benchmark::DoNotOptimize(ReadWithLibmdb(access)); }, [&] { QFile::remove(converted); });
    state.counters["rows"] = double(rows);

    std::vector<std::pair<QString, RawRows>> tables;
    {
        AccessImport::ToNewFile(access, converted, [](qint64, qint64) {});
        const RawDb db(converted, RawDb::Rules::Catalogue);
        for (const QString &table : {u"Film"_s, u"Box"_s, u"Actor"_s, u"Category"_s, u"Director"_s, u"Lica"_s,
                                     u"ListAct"_s, u"ListCat"_s, u"Dvij"_s})
            tables.emplace_back(table, fetchAll(db.handle(), u"SELECT * FROM "_s + table));
    }
    QFile::remove(converted);
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        writeBare(converted, tables);
        const double took = secondsOf(Clock::now() - start);
        best = i == 0 ? took : std::min(best, took);
        QFile::remove(converted);
    }
    state.counters["sqlite_write_ms"] = best * 1000;
}

void registerAll(int films)
{
    const std::string size = "/films:" + std::to_string(films);
    const auto add = [&size](const std::string &name, auto &&run) {
        benchmark::RegisterBenchmark((name + size).c_str(), run)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("StartUp", StartUp);
    add("Check", Check);
    for (const char16_t *field : {u"IndFilm", u"NameR", u"NameE", u"STime", u"Prim"})
        add("Sort/" + QString::fromUtf16(field).toStdString(),
            [field](benchmark::State &state) { Sort(state, QString::fromUtf16(field)); });
    add("Move1000/data", MovesInData);
    add("Move1000/window", MovesInWindow);
    for (const auto &[name, by] : std::initializer_list<std::pair<const char *, int>>{
             {"title", ByTitle}, {"actor", ByActor}, {"category", ByCategory},
             {"all", ByTitle | ByActor | ByCategory}})
        add(std::string("Filter/") + name, [by](benchmark::State &state) { Filter(state, by); });
    add("OnLoan", OnLoan);
    add("Export", Export);
    add("Collation/NOCASE", [](benchmark::State &state) {
        Collation(state, u"SELECT NameR FROM Film ORDER BY NameR"_s, {});
    });
    add("Collation/like", [](benchmark::State &state) {
        Collation(state, u"SELECT IndFilm FROM Film WHERE NameR LIKE ?"_s, {QString(u"%"_s + FilterTitle + u"%"_s)});
    });
    add("Import", Import);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int films = 100000;
    QString folder = QDir::current().filePath(u"bench-data"_s);
    std::vector<char *> rest{argv[0]};
    // Two seconds of each, unless told: one run of the longest is too few to trust.
    char defaultMinTime[] = "--benchmark_min_time=2";
    bool minTimeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--films="))
            films = arg.mid(8).toInt();
        else if (arg.startsWith("--data="))
            folder = QString::fromLocal8Bit(arg.mid(7));
        else
            rest.push_back(argv[i]);
        minTimeGiven = minTimeGiven || arg.startsWith("--benchmark_min_time");
    }
    if (!minTimeGiven)
        rest.push_back(defaultMinTime);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets;
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;

    QDir().mkpath(folder);
    Catalogue = QDir(folder).filePath(u"films-%1.mdb"_s.arg(films));
    if (!QFile::exists(Catalogue)) {
        std::fprintf(stderr, "generating %d films into %s\n", films, qPrintable(Catalogue));
        GenerateCatalogue(Catalogue, films);
    }
    registerAll(films);
    benchmark::RunSpecifiedBenchmarks();
    Running.reset();
    benchmark::Shutdown();
    return 0;
}
