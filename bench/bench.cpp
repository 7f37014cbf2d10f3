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
#include "bench/Compare.h"
#include "bench/Generator.h"
#include "bench/Memory.h"
#include "bench/RawMdb.h"
#include "bench/RawSqlite.h"
#include "data/AccessImport.h"
#include "data/DataAccess.h"
#include "data/Service.h"
#include "export/DBToExcel.h"
#include "platform/sheet/XlsxSpreadsheet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/JetCatalogue.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/main/CatalogueWatch.h"
#include "ui/main/FMain.h"
#include "ui/main/GridExport.h"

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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

QString Catalogue;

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

// Qt's driver opens the program's connection without SQLite's mutex; a
// yardstick with it would pay for a lock on every call. False, the benchmark
// failed, when a connection has one.
bool withoutMutex(benchmark::State &state, std::initializer_list<sqlite3 *> handles)
{
    for (sqlite3 *handle : handles)
        if (!handle || sqlite3_db_mutex(handle)) {
            state.SkipWithError("a connection is open in SQLite's serialized mode, with a mutex");
            return false;
        }
    return true;
}

// What the program's first show reads, as it ran it; empty, the benchmark
// failed, when a connection has a mutex.
std::vector<Statement> firstShow(benchmark::State &state, const RawDb &db)
{
    Running.reset();
    const Program program;
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return {};
    std::vector<Statement> statements;
    for (Query *query : {&DA->Film, &DA->Box, &DA->Lica, &DA->Director, &DA->ListAct, &DA->ListCat, &DA->Dvij,
                         &DA->Boxis, &DA->Films, &DA->Actor, &DA->Category, &DA->Find, &DA->View})
        if (query->Active())
            statements.push_back(statementOf(db.handle(), *query));
    return statements;
}

void StartUp(benchmark::State &state)
{
    const std::vector<Statement> statements = firstShow(state, RawDb(Catalogue, RawDb::Rules::Catalogue));
    if (statements.empty())
        return;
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

// A process started with its output on a pipe, up to the first line it
// writes. Ending waits for the process to end, and kills it (by its id) when
// it has not ended in time or has said nothing.
class Spawned {
public:
    static constexpr int WaitMs = 120000;

    Spawned(const std::vector<std::string> &command, const std::vector<std::string> &environment)
    {
        std::vector<char *> argv, envp;
        for (const std::string &arg : command)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string &variable : environment)
            envp.push_back(const_cast<char *>(variable.c_str()));
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        if (failed) {
            ::close(m_out);
            throw std::runtime_error("cannot start " + command[0]);
        }
        readLine(m_line);
    }
    ~Spawned()
    {
        // The rest of its output is read, so that it never waits on a full pipe.
        for (std::string rest; readLine(rest);)
            ;
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }
    Spawned(const Spawned &) = delete;
    Spawned &operator=(const Spawned &) = delete;

    // What it wrote on its line; empty when it wrote none in time.
    const std::string &line() const { return m_line; }

private:
    // False at the end of its output, or when it stays silent too long.
    bool readLine(std::string &line)
    {
        pollfd wait{m_out, POLLIN, 0};
        for (char c; ::poll(&wait, 1, WaitMs) == 1 && ::read(m_out, &c, 1) == 1; line += c)
            if (c == '\n')
                return true;
        return false;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_line;
};

// The environment of this process with the variables given put in.
std::vector<std::string> environmentWith(const std::vector<std::string> &variables)
{
    std::vector<std::string> environment(variables);
    for (char **variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        const auto named = [&text](const std::string &given) {
            return given.compare(0, given.find('=') + 1, text.substr(0, text.find('=') + 1)) == 0;
        };
        if (std::none_of(variables.begin(), variables.end(), named))
            environment.emplace_back(text);
    }
    return environment;
}

// The whole start, from outside: from starting the real program on the
// catalogue to its film list painted with its rows; the window's settings in
// a folder of its own, made by a first start that is not timed. Beside it a
// process of SQLite alone that opens the catalogue and reads what the first
// show reads (bench/barestart.cpp). The ends of both processes are not timed.
// The peak memory is the program's process's, up to its first paint.
void StartUpProcess(benchmark::State &state)
{
    const QTemporaryDir folder;
    const std::string script = folder.filePath(u"first-show.sql"_s).toStdString();
    {
        const RawDb db(Catalogue, RawDb::Rules::Catalogue);
        const std::vector<Statement> statements = firstShow(state, db);
        if (statements.empty())
            return;
        QFile file(QString::fromStdString(script));
        if (!file.open(QIODevice::WriteOnly) || file.write(scriptOf(db.handle(), statements)) < 0)
            throw std::runtime_error("cannot write " + script);
    }
    Running.reset(); // the window taken down, as the other start leaves none behind
    const std::string catalogue = QFile::encodeName(Catalogue).toStdString();
    const std::vector<std::string> program{FILMCAT_PROGRAM, catalogue};
    const std::vector<std::string> environment = environmentWith(
        {"QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=" FILMCAT_PLUGINS, "QT_QPA_GENERIC_PLUGINS=filmcatfirstpaint",
         "XDG_CONFIG_HOME=" + QFile::encodeName(folder.path()).toStdString()});
    if (Spawned(program, environment).line().empty()) {
        state.SkipWithError("the program did not paint its film list");
        return;
    }
    std::optional<Spawned> started, bare;
    bool painted = true, read = true;
    double peak = 0;
    compare(
        state,
        [&] {
            started.emplace(program, environment);
            painted = painted && !started->line().empty();
        },
        [&] {
            bare.emplace(std::vector<std::string>{FILMCAT_BARESTART, catalogue, script}, environment);
            read = read && !bare->line().empty();
        },
        [&] {
            // The last round's bare process too: its end is not timed either.
            bare.reset();
            peak = std::max(peak, std::atof(started->line().c_str()) / 1024); // kB
            started.reset();
        });
    bare.reset();
    state.counters["peak_MB"] = peak;
    if (!painted || !read)
        state.SkipWithError("a start did not come to its end");
}

// The look at the file before it is opened (StartUp includes it): its header,
// tables and columns, and the engine's check of every page, beside that check
// alone on a handle of its own.
void Check(benchmark::State &state)
{
    const QString schema = QString::fromUtf8(SchemaSqlText);
    const QByteArray unchanging =
        QUrl::fromLocalFile(QFileInfo(Catalogue).absoluteFilePath()).toString(QUrl::FullyEncoded).toUtf8()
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

void Sort(benchmark::State &state, const QString &field)
{
    TFReg &main = window();
    TColumn &column = columnOf(main.GridFilm, field);
    main.GridFilmTitleClick(column);
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    const Statement statement = statementOf(db.handle(), DA->Film);
    RawQuery raw(db.handle(), statement.sql);
    compare(
        state, [&] { main.GridFilmTitleClick(column); }, [&] { benchmark::DoNotOptimize(raw.fetch(statement.binds)); });
    state.counters["rows"] = DA->Film.RecordCount();
}

// Counts the paints of the viewports it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const std::vector<DBGrid *> &grids)
    {
        for (DBGrid *grid : grids)
            grid->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
    std::set<QObject *> painted;
};

// Row by row through the film list, as with the arrow key held down, from a
// third of the way down; its actors, categories and lendings follow each step.
// With grids, the window paints after every step, as it does between two key
// presses: the events the step posted are handled (the paint among them), and
// a grid whose viewport they did not paint is painted then. The raw work is
// the three detail queries for the same films.
void moveThrough(benchmark::State &state, TDA &data, const std::vector<DBGrid *> &grids = {})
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
    if (!withoutMutex(state, {data.ADOCn.handle(), db.handle()}))
        return;
    PaintCounter paints(grids);
    double viewportPaints = 0;
    RawQuery actors(db.handle(), data.ListAct.SQL.Text());
    RawQuery categories(db.handle(), data.ListCat.SQL.Text());
    RawQuery lendings(db.handle(), data.Dvij.SQL.Text());
    const double seconds = compare(
        state,
        [&] {
            for (int row : rows) {
                films.setRecNo(row + 1);
                if (grids.empty())
                    continue;
                paints.painted.clear();
                QCoreApplication::processEvents();
                for (DBGrid *grid : grids)
                    if (!paints.painted.count(grid->viewport()))
                        grid->viewport()->repaint();
                viewportPaints += double(paints.painted.size());
            }
        },
        [&] {
            for (const std::vector<QVariant> &key : keys) {
                benchmark::DoNotOptimize(actors.fetch(key));
                benchmark::DoNotOptimize(categories.fetch(key));
                benchmark::DoNotOptimize(lendings.fetch(key));
            }
        },
        [&] {
            films.setRecNo(rows.front()); // back to the start: every step moves
            QCoreApplication::processEvents();
        });
    state.counters["move_us"] = seconds / Steps * 1e6;
    if (!grids.empty())
        state.counters["paints"] = viewportPaints / double(state.iterations()) / Steps; // grids painted a step
}

// The datasets alone, as the data module holds them.
void MovesInData(benchmark::State &state)
{
    TDA data(Catalogue);
    data.Film.Open();
    data.Dvij.Open();
    moveThrough(state, data);
}

// The same in the window, its four grids following.
void MovesInWindow(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(0);
    main.GridFilmTitleClick(columnOf(main.GridFilm, u"NameR"_s));
    moveThrough(state, *DA, {main.GridFilm, main.ActorGrid, main.CatGrid, main.ListGrid});
}

// The filter's search: by a part of the title, an actor, a category, or all three.
enum FilterBy { ByTitle = 1, ByActor = 2, ByCategory = 4 };
const QString FilterTitle = u"ноч"_s;

void Filter(benchmark::State &state, int by)
{
    TFReg &main = window();
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    // An actor and a category of a film the title search finds, so that all
    // three together find it too.
    const RawRows chosen = fetchAll(db.handle(),
                                    u"SELECT A.toAct, C.toCat FROM Film F "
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

// Rows read beforehand, found through a hash on the integer key in their
// first column, as a lookup dataset finds its rows.
struct KeyedRows {
    explicit KeyedRows(RawRows read) : rows(std::move(read))
    {
        const size_t columns = rows.rows ? rows.values.size() / size_t(rows.rows) : 1;
        for (size_t i = 0; i < rows.values.size(); i += columns)
            at.emplace(rows.values[i].integer, i + 1);
    }
    // The values after the key, or null.
    const RawRows::Value *find(const RawRows::Value &key) const
    {
        if (key.type != SQLITE_INTEGER)
            return nullptr;
        const auto found = at.find(key.integer);
        return found == at.end() ? nullptr : &rows.values[found->second];
    }
    RawRows rows;
    std::unordered_map<long long, size_t> at;
};

// The on-loan list. The program reads the open lendings and looks each row's
// name and titles up in the people and films it holds already, through a hash
// on their keys; so does the raw work: the same statement, then every row
// looked up in hash tables of the same columns, read beforehand as the
// program's are.
void OnLoan(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(3);
    Query &view = DA->View;
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    // Each key before the values looked up by it.
    const KeyedRows people(fetchAll(db.handle(), u"SELECT IndLic, Name FROM Lica"_s));
    const KeyedRows films(fetchAll(db.handle(), u"SELECT IndFilm, NameR, NameE, IndFilm FROM Film"_s));
    RawQuery lendings(db.handle(), view.SQL.Text());
    const size_t toLic = lendings.column(u"toLic"_s), toFilm = lendings.column(u"toFilm"_s);
    compare(
        state, [&] { ReadOnLoanList(main); },
        [&] {
            const RawRows rows = lendings.fetch();
            const size_t columns = size_t(lendings.columns());
            for (size_t i = 0; i < rows.values.size(); i += columns) {
                if (const RawRows::Value *name = people.find(rows.values[i + toLic]))
                    benchmark::DoNotOptimize(people.rows.text.data() + name->offset);
                if (const RawRows::Value *titles = films.find(rows.values[i + toFilm]))
                    for (int c = 0; c < 3; ++c)
                        benchmark::DoNotOptimize(titles[c]);
            }
            benchmark::DoNotOptimize(rows);
        });
    state.counters["rows"] = view.RecordCount();
    main.PageControl->setCurrentIndex(0);
}

// The same cells as the export of the films found, written by libxlsxwriter alone:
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
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                              seconds % 60);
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

// The export of the filter's list (the film list itself has no export
// command), after a search that finds every film.
void Export(benchmark::State &state)
{
    TFReg &main = window();
    main.PageControl->setCurrentIndex(2);
    main.Button3->click();
    main.AListsExecute();
    const QTemporaryDir folder;
    SpreadsheetClasses::Register(ExcelProgId, [&folder] {
        auto sheet = std::make_shared<XlsxSpreadsheet>(folder.path());
        sheet->OpenFile = [](const QString &) { return true; }; // saved, not shown
        return sheet;
    });
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    // The found films in their order, each with its box's number.
    const Statement found = statementOf(db.handle(), DA->Find);
    const RawRows rows = fetchAll(db.handle(),
                                  u"SELECT B.Nomer, F.IndFilm, F.NameR, F.NameE, F.STime, F.Prim FROM ("_s + found.sql
                                      + u") F LEFT JOIN Box B ON B.IndBox = F.toBox"_s,
                                  found.binds);
    const QString bare = folder.filePath(u"bare.xlsx"_s);
    ExportResult result;
    compare(
        state,
        [&] {
            const MessageBoxAnswer yes(QMessageBox::Yes); // "more than 1000 rows: go on?"
            result = GridToExcel(*main.GridFind);
        },
        [&] { writeBareWorkbook(bare, rows, 6); }, [&] { QFile::remove(result.file.path); });
    if (result.outcome != ExportDone || result.file.path.isEmpty())
        state.SkipWithError("the export failed");
    if (rows.rows != DA->Find.RecordCount())
        state.SkipWithError("the bare workbook has other rows than the list");
    state.counters["rows"] = rows.rows;
    QFile::remove(bare);
    DBToExcelEnd();
    main.Button3->click();
    main.PageControl->setCurrentIndex(0);
}

// The catalogue's NOCASE and like() against SQLite's ASCII ones, on the titles.
void Collation(benchmark::State &state, const QString &sql, const std::vector<QVariant> &binds)
{
    const RawDb catalogue(Catalogue, RawDb::Rules::Catalogue);
    const RawDb builtIn(Catalogue, RawDb::Rules::BuiltIn);
    if (!withoutMutex(state, {catalogue.handle(), builtIn.handle()}))
        return;
    RawQuery ours(catalogue.handle(), sql);
    RawQuery theirs(builtIn.handle(), sql);
    compare(
        state, [&] { benchmark::DoNotOptimize(ours.fetch(binds)); },
        [&] { benchmark::DoNotOptimize(theirs.fetch(binds)); });
}

// SQLite alone writing rows into a new catalogue the quickest way it takes
// them: the tables, the rows a hundred to a prepared statement in one
// transaction, then the indexes; the conversion's writing without its
// reading. The connection is set up as the conversion's writer sets up its
// own (data/AccessImport.cpp).
void writeBare(const QString &file, const std::vector<std::pair<QString, RawRows>> &tables)
{
    constexpr size_t Batch = 100;
    QStringList indexes;
    QStringList rest;
    for (const QString &line : QString::fromUtf8(SchemaSqlText).split(u'\n'))
        (line.startsWith(u"CREATE INDEX"_s) ? indexes : rest).append(line);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto exec = [db](const QString &sql) {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec(u"PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY; "
         u"PRAGMA locking_mode=EXCLUSIVE; BEGIN;"_s
         + rest.join(u'\n'));
    for (const auto &[table, rows] : tables) {
        if (rows.rows == 0)
            continue;
        const size_t columns = rows.values.size() / size_t(rows.rows);
        const auto prepare = [&](size_t count) {
            QString row = u"(?"_s;
            for (size_t c = 1; c < columns; ++c)
                row += u", ?"_s;
            row += u')';
            QString sql = u"INSERT INTO "_s + table + u" VALUES "_s + row;
            for (size_t r = 1; r < count; ++r)
                sql += u", "_s + row;
            sqlite3_stmt *insert = nullptr;
            sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &insert, nullptr);
            return insert;
        };
        sqlite3_stmt *full = prepare(Batch);
        for (size_t first = 0; first < size_t(rows.rows); first += Batch) {
            const size_t count = std::min(Batch, size_t(rows.rows) - first);
            sqlite3_stmt *insert = count == Batch ? full : prepare(count);
            for (size_t i = 0; i < count * columns; ++i) {
                const RawRows::Value &value = rows.values[first * columns + i];
                const int at = int(i) + 1;
                switch (value.type) {
                case SQLITE_INTEGER:
                    sqlite3_bind_int64(insert, at, value.integer);
                    break;
                case SQLITE_FLOAT:
                    sqlite3_bind_double(insert, at, value.real);
                    break;
                case SQLITE_NULL:
                    sqlite3_bind_null(insert, at);
                    break;
                default:
                    sqlite3_bind_text(insert, at, rows.text.data() + value.offset, int(value.size), SQLITE_STATIC);
                }
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
            if (insert != full)
                sqlite3_finalize(insert);
        }
        sqlite3_finalize(full);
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

// A film's English title saved from its editor: its read, the write and the
// film list's one row read again, beside SQLite alone writing the title and
// reading that row; "whole_ms" is the whole list read again, as it was
// before a saved edit read only its row.
void SavedEdit(benchmark::State &state)
{
    window();
    Query &films = DA->Film;
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    TFilmRec rec;
    rec.IndFilm = films.FieldByName(u"IndFilm"_s).AsLargeInt();
    RawQuery row(db.handle(), u"SELECT * FROM Film WHERE IndFilm = ?"_s);
    int round = 0;
    compare(
        state,
        [&] {
            ReadFilm(rec); // as the editor reads it
            rec.NameE = u"Saved %1"_s.arg(++round);
            WriteFilm(rec);
            films.RefreshRow(rec.IndFilm);
        },
        [&] {
            fetchAll(db.handle(), u"UPDATE Film SET NameE = ? WHERE IndFilm = ?"_s,
                     {u"Bare %1"_s.arg(round), qlonglong(rec.IndFilm)});
            benchmark::DoNotOptimize(row.fetch({qlonglong(rec.IndFilm)}));
        });
    const auto start = Clock::now();
    films.Refresh();
    state.counters["whole_ms"] = secondsOf(Clock::now() - start) * 1000;
}

// Another program's change of one film: the window's lists read again as the
// watch reads them, beside SQLite alone reading the changed row.
void OtherProgramsChange(benchmark::State &state)
{
    TFReg &main = window();
    auto *watch = main.findChild<CatalogueWatch *>();
    const RawDb db(Catalogue, RawDb::Rules::Catalogue);
    if (!watch || !withoutMutex(state, {DA->ADOCn.handle(), db.handle()}))
        return;
    const qlonglong film = DA->Film.FieldByName(u"IndFilm"_s).AsLargeInt();
    RawQuery row(db.handle(), u"SELECT * FROM Film WHERE IndFilm = ?"_s);
    int round = 0;
    const auto change = [&] {
        fetchAll(db.handle(), u"UPDATE Film SET Prim = ? WHERE IndFilm = ?"_s, {u"%1"_s.arg(++round), film});
    };
    change();
    compare(
        state, [&] { watch->Follow(DA->ADOCn.ChangedElsewhere()); },
        [&] { benchmark::DoNotOptimize(row.fetch({film})); }, change);
}

// An earlier catalogue brought up to date, as the first start of this
// version does it once: the data module opened on it, the copy beside it made,
// every page checked and the step taken; beside SQLite alone copying the
// file, checking it and taking the step. "open_ms" is the data module opened
// on a catalogue already up to date, for what the start costs without it.
void Upgrade(benchmark::State &state)
{
    Running.reset();
    const QString earlier = Catalogue + u".earlier"_s;
    if (!QFile::exists(earlier)) {
        QFile::copy(Catalogue, earlier + u".part"_s);
        {
            const RawDb db(earlier + u".part"_s, RawDb::Rules::Catalogue);
            fetchAll(db.handle(), u"ALTER TABLE Dvij DROP COLUMN Srok"_s);
            fetchAll(db.handle(), u"PRAGMA user_version = 1"_s);
            fetchAll(db.handle(), u"PRAGMA journal_mode = DELETE"_s);
        }
        QFile::rename(earlier + u".part"_s, earlier);
    }
    const QString program = Catalogue + u".upgraded"_s, bare = Catalogue + u".bare"_s;
    const auto remove = [&] {
        for (const QString &file : {program, bare})
            for (const QString &beside : {u""_s, u"-wal"_s, u"-shm"_s, u".bak"_s})
                QFile::remove(file + beside);
    };
    const auto fresh = [&] {
        remove();
        for (const QString &file : {program, bare})
            QFile::copy(earlier, file);
    };
    fresh();
    compare(
        state,
        [&] {
            TDA data(program, nullptr, TDA::PageCheck::Beside);
            if (!data.BringUpToDate().isEmpty() || !data.DueDates())
                state.SkipWithError("the catalogue was not brought up to date");
        },
        [&] {
            QFile::copy(bare, bare + u".bak"_s);
            const RawDb db(bare, RawDb::Rules::Catalogue);
            benchmark::DoNotOptimize(fetchAll(db.handle(), u"PRAGMA quick_check"_s));
            for (const QString &sql : {u"BEGIN IMMEDIATE"_s, u"ALTER TABLE Dvij ADD COLUMN Srok REAL"_s,
                                       u"PRAGMA user_version = 2"_s, u"COMMIT"_s})
                fetchAll(db.handle(), sql);
        },
        fresh);
    const auto start = Clock::now();
    {
        TDA data(Catalogue, nullptr, TDA::PageCheck::Beside);
    }
    state.counters["open_ms"] = secondsOf(Clock::now() - start) * 1000;
    remove();
}

void registerAll(int films)
{
    const auto add = [films](const std::string &name, const std::function<void(benchmark::State &)> &run) {
        Register(name, films, run);
    };
    add("StartUp", StartUp);
    add("StartUp/process", StartUpProcess);
    add("Check", Check);
    for (const char16_t *field : {u"IndFilm", u"NameR", u"NameE", u"STime", u"Prim"})
        add("Sort/" + QString::fromUtf16(field).toStdString(),
            [field](benchmark::State &state) { Sort(state, QString::fromUtf16(field)); });
    add("Move1000/data", MovesInData);
    add("Move1000/window", MovesInWindow);
    for (const auto &[name, by] : std::initializer_list<std::pair<const char *, int>>{
             {"title", ByTitle}, {"actor", ByActor}, {"category", ByCategory}, {"all", ByTitle | ByActor | ByCategory}})
        add(std::string("Filter/") + name, [by](benchmark::State &state) { Filter(state, by); });
    add("OnLoan", OnLoan);
    add("Export/found", Export);
    add("Collation/NOCASE",
        [](benchmark::State &state) { Collation(state, u"SELECT NameR FROM Film ORDER BY NameR"_s, {}); });
    add("Collation/like", [](benchmark::State &state) {
        Collation(state, u"SELECT IndFilm FROM Film WHERE NameR LIKE ?"_s, {QString(u"%"_s + FilterTitle + u"%"_s)});
    });
    add("SavedEdit", SavedEdit);
    add("OtherProgramsChange", OtherProgramsChange);
    add("Import", Import);
    add("Upgrade", Upgrade);
}

} // namespace

int main(int argc, char *argv[])
{
    const BenchLine line = StartBenchmarks(argc, argv, "filmcat_bench");
    if (line.endWith >= 0)
        return line.endWith;
    GuiApplication app(argc, argv);
    DBToExcelModule spreadsheets;
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    Catalogue = line.catalogue();
    registerAll(line.films);
    benchmark::RunSpecifiedBenchmarks();
    Running.reset();
    benchmark::Shutdown();
    return 0;
}
