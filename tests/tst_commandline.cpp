// The program's command line: the help and the version are printed and the
// run ends, a wrong command line is told of in Russian and ends it with status
// 2, all without a display and without a file made; a catalogue named (a
// Cyrillic name in a Cyrillic folder, a relative one, one after "--") is
// opened where it is, films.mdb in the working folder when none is named, and
// ~/films.mdb from the menu's entry. A server's address is a URL or a libpq
// connection string, on the command line and in the settings. The parse in
// this process, then the program itself and the starter (tests/starter.cpp,
// the program's run with its window closed at once) in processes of their
// own, on a server of the test's own where one is needed.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/db/Files.h"
#include "platform/report/Report.h"
#include "tests/support/Files.h"
#include "tests/support/PgCluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Compared whole with what both the in-process parse and the child run print, the line end
// included, so a change of version has to be made here too.
const QString Version = u"filmcat 1.4\n"_s;
// The refusals expected below end with this line; the rows add it after the sentence that tells
// what is wrong.
const QString HelpAdvice = u"Справка о параметрах: filmcat --help\n"_s;

// A working folder and a home of its own for a program run in a child
// process, every setting of the user's folders pointing into the home.
class Sandbox {
public:
    Sandbox()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(work()));
        QVERIFY(QDir().mkpath(home()));
    }
    // The name has Cyrillic letters and a blank, so each child run started in it also tries such a
    // path.
    QString work() const { return m_dir.filePath(u"рабочая папка"_s); }
    QString home() const { return m_dir.filePath(u"home"_s); }
    // The name has to be relative: QTemporaryDir::filePath does not take absolute ones.
    // "home/films.mdb" gives the file of that name in the sandbox's home.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every file and folder in the sandbox but the two it was made with.
    QStringList made() const
    {
        QStringList found;
        // Hidden is needed because .config and .local begin with a dot, and System lists what is
        // neither a file nor a folder, such as a FIFO or a broken link. Without them a stray entry
        // would go unseen.
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QDir(m_dir.path()).relativeFilePath(it.next());
            // Just the two folders themselves are left out, not what is in them: "home" is
            // dropped, while "home/.config" is listed.
            if (name != QDir(m_dir.path()).relativeFilePath(work()) && name != u"home"_s)
                found.append(name);
        }
        // The file system gives entries in no set order; callers compare the list with a sorted
        // one of their own.
        found.sort();
        return found;
    }

    QProcessEnvironment environment(bool display) const
    {
        // Starts from the test's own environment, so that what the program needs to run (PATH,
        // library folders) stays, and changes just what could lead it to a real display or a real
        // home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed in both cases. With a display asked for, the offscreen platform is put in their
        // place, so no window appears on the desktop of whoever runs the tests.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (display)
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // LC_ALL overrides the other locale variables. The encoding has to be UTF-8, since the
        // names are Cyrillic and run() decodes the output as UTF-8.
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        env.insert(u"HOME"_s, home());
        // HOME alone would not do: an XDG variable inherited from the session takes precedence
        // over it and would send the program to the real user's folders.
        env.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        env.insert(u"XDG_STATE_HOME"_s, home() + u"/.local/state"_s);
        env.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
        env.insert(u"XDG_DATA_HOME"_s, home() + u"/.local/share"_s);
        // This folder is not made beforehand. If Qt makes it, it shows up in made() as "home/run",
        // which a test that allows for it has to filter out.
        env.insert(u"XDG_RUNTIME_DIR"_s, home() + u"/run"_s);
        return env;
    }

private:
    // Removes the folder with all its contents when the sandbox goes, so a sandbox has to outlive
    // the processes that run in it.
    QTemporaryDir m_dir;
};

struct Run {
    // Stays -1 when the program did not start, crashed or ran out of time. An exit code on Unix is
    // 0 to 255, so -1 cannot be taken for a status a test expects.
    int status = -1;
    QString out, err;
};

// Runs the program to its end and gathers its output. While it waits, QProcess goes on reading
// both pipes, so a long output does not block the child. It suits programs that end by themselves;
// one that keeps its window open would use up the whole wait.
Run run(const QString &program, const QStringList &arguments, const Sandbox &sandbox, bool display)
{
    QProcess process;
    process.setWorkingDirectory(sandbox.work());
    process.setProcessEnvironment(sandbox.environment(display));
    process.start(program, arguments);
    Run result;
    // False after 60 seconds and also when the program could not be started. Either way the result
    // keeps status -1 and empty texts, and the second wait collects the killed child.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() means nothing, so the status is left at -1, while what the program
    // wrote before it is still returned for the failure message.
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Whether the file is a catalogue: an SQLite file with the film table.
bool isCatalogue(const QString &path)
{
    sqlite3 *db = nullptr;
    bool film = false;
    // Opened for reading and without SQLITE_OPEN_CREATE, so asking about a missing file does not
    // make one. SQLite reads the file's contents later: a file of another kind may well open here
    // and fail at the prepare below, which also gives false.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Film'", -1, &statement,
                               nullptr)
            == SQLITE_OK)
            film = sqlite3_step(statement) == SQLITE_ROW;
        // Has to come before the close, which refuses while a statement is still open. After a
        // failed prepare the pointer is null, and finalizing null does nothing.
        sqlite3_finalize(statement);
    }
    // Called after a failed open as well, because SQLite usually hands out a handle even then and
    // it has to be released.
    sqlite3_close(db);
    return film;
}

} // namespace

// Qt Test runs each slot once for each row of the slot named like it with _data, or once if there
// is none. The two that parse work in this process; the others start children, each run in a new
// Sandbox, so rows do not see each other's files.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void endsAtOnceWithoutDisplayOrFile_data();
    void endsAtOnceWithoutDisplayOrFile();
    void catalogueNamedIsOpenedWhereItIs_data();
    void catalogueNamedIsOpenedWhereItIs();
    void menuEntryOpensItsCatalogue_data();
    void menuEntryOpensItsCatalogue();
    void serverAddress_data();
    void serverAddress();
    void serverByConnectionString();
    void specialFilesAreToldWithoutWaiting_data();
    void specialFilesAreToldWithoutWaiting();
    void logIsTheUsersAlone_data();
    void logIsTheUsersAlone();
};

// An empty catalogue goes together with a run that ends at once, either with an output and status
// 0 or with an error and status 2. parse() holds endsAtOnce() to the same rule.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<QString>("catalogue");     // empty: the run ends at once
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    const QString none;
    QTest::newRow("nothing") << QStringList{} << u"films.mdb"_s << 0 << none << none;
    QTest::newRow("a file") << QStringList{u"/дом/Фильмы/films.mdb"_s} << u"/дом/Фильмы/films.mdb"_s << 0 << none
                            << none;
    QTest::newRow("a relative file with a space")
        << QStringList{u"Мои фильмы.mdb"_s} << u"Мои фильмы.mdb"_s << 0 << none << none;
    QTest::newRow("a file named like an option, after --")
        << QStringList{u"--"_s, u"--help"_s} << u"--help"_s << 0 << none << none;
    // "-platform" takes the next argument as its value, so "offscreen" must not be counted as a
    // catalogue. Were it counted, "каталог.mdb" would be a second file and the line would be
    // refused.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"--style=fusion"_s, u"каталог.mdb"_s}
        << u"каталог.mdb"_s << 0 << none << none;
    QTest::newRow("--version") << QStringList{u"--version"_s} << none << 0 << Version << none;
    QTest::newRow("-v") << QStringList{u"-v"_s} << none << 0 << Version << none;
    // A wrong option wins over the help: nothing goes to the output, and the status is 2 although
    // --help came first.
    QTest::newRow("an unknown option beside the help")
        << QStringList{u"--help"_s, u"--frobnicate"_s} << none << 2 << none
        << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s} << none << 2 << none
                                       << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("an unknown option beside a file") << QStringList{u"films.mdb"_s, u"-x"_s} << none << 2 << none
                                                     << u"filmcat: неизвестный параметр «-x».\n"_s + HelpAdvice;
    // The option is told by its name alone: the text from the sign "=" on is cut off, so
    // "--каталог=films.mdb" is named as «--каталог».
    QTest::newRow("an unknown option with a value") << QStringList{u"--каталог=films.mdb"_s} << none << 2 << none
                                                    << u"filmcat: неизвестный параметр «--каталог».\n"_s + HelpAdvice;
    QTest::newRow("two unknown options") << QStringList{u"-x"_s, u"--yes"_s} << none << 2 << none
                                         << u"filmcat: неизвестные параметры «-x», «--yes».\n"_s + HelpAdvice;
    QTest::newRow("a value where none is taken")
        << QStringList{u"--version=2"_s} << none << 2 << none
        << u"filmcat: параметр «--version» пишется без значения.\n"_s + HelpAdvice;
    QTest::newRow("Qt's option without its value")
        << QStringList{u"-platform"_s} << none << 2 << none
        << u"filmcat: после параметра «-platform» нужно значение.\n"_s + HelpAdvice;
    // The first file is taken as the catalogue and the second is the one complained of.
    QTest::newRow("two files") << QStringList{u"a.mdb"_s, u"б.mdb"_s} << none << 2 << none
                               << u"filmcat: лишний аргумент «б.mdb»: программа открывает один каталог.\n"_s
                                      + HelpAdvice;
    // An argument that is empty is not the same as no argument: the first row, with none, opens
    // films.mdb, while this one is refused.
    QTest::newRow("an empty name") << QStringList{QString()} << none << 2 << none
                                   << u"filmcat: имя файла каталога пустое.\n"_s + HelpAdvice;
    const QString address = u"postgresql://коллекция@nas.local/films"_s;
    QTest::newRow("a server") << QStringList{u"--server"_s, address} << address << 0 << none << none;
    QTest::newRow("a server, postgres://")
        << QStringList{u"--server=postgres://nas/films"_s} << u"postgres://nas/films"_s << 0 << none << none;
    // A file and a server share the catalogue field, and a server is told by its URL. The "./" put
    // in front keeps such a file name from being read as an address later, and still leads to the
    // same file.
    QTest::newRow("a file named like a server's address stays a file")
        << QStringList{u"postgresql://nas/films"_s} << u"./postgresql://nas/films"_s << 0 << none << none;
    QTest::newRow("a server and a file")
        << QStringList{u"--server"_s, address, u"films.mdb"_s} << none << 2 << none
        << u"filmcat: лишний аргумент «films.mdb»: программа открывает либо файл, либо каталог на сервере.\n"_s
               + HelpAdvice;
    QTest::newRow("a server with a copy")
        << QStringList{u"--server"_s, address, u"--copy-to"_s, address} << none << 2 << none
        << u"filmcat: параметр --server не сочетается с --import, --copy-to и --copy-from: для копирования адрес "
           u"сервера указывается в них самих.\n"_s
               + HelpAdvice;
    QTest::newRow("a server's address that is not one")
        << QStringList{u"--server"_s, u"nas/films"_s} << none << 2 << none
        << u"filmcat: адрес сервера «nas/films» записан неверно: нужен адрес вида "
           u"postgresql://пользователь@сервер/база или строка подключения вида host=сервер dbname=база.\n"_s
               + HelpAdvice;
    QTest::newRow("a file named like a connection string stays a file")
        << QStringList{u"host=nas dbname=films"_s} << u"host=nas dbname=films"_s << 0 << none << none;
    // The home of the test's own process, not of a sandbox, because the parse runs here. A file
    // named beside --home takes its place, as the second row below shows.
    const QString home = QDir::home().filePath(u"films.mdb"_s);
    QTest::newRow("from the menu: films.mdb in the home") << QStringList{u"--home"_s} << home << 0 << none << none;
    QTest::newRow("from the menu with a file")
        << QStringList{u"--home"_s, u"/дом/films.mdb"_s} << u"/дом/films.mdb"_s << 0 << none << none;
    QTest::newRow("a server without its address")
        << QStringList{u"--server"_s} << none << 2 << none
        << u"filmcat: после параметра «--server» нужно значение.\n"_s + HelpAdvice;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, catalogue);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);
    // ParseCommandLine takes the whole list as a program receives it, so the program's name goes
    // first and the rows leave it out.
    const CommandLine line = ParseCommandLine(QStringList{u"filmcat"_s} + arguments);
    QCOMPARE(line.catalogue, catalogue);
    // Follows from the table's rule: a row with a catalogue must go on to open it, and a row
    // without one must end.
    QCOMPARE(line.endsAtOnce(), catalogue.isEmpty());
    QCOMPARE(line.status, status);
    QCOMPARE(line.output, output);
    QCOMPARE(line.error, error);
}

void TestCommandLine::endsAtOnceWithoutDisplayOrFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // what standard output begins with
    QTest::addColumn<QString>("err");

    // Just the first line of the help: the test checks how the output begins, so the list of
    // options can grow without a change here.
    const QString help = u"Использование: filmcat [ПАРАМЕТР]... [ФАЙЛ]\n"_s;
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << help << QString();
    QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << help << QString();
    // The help wins over a catalogue named beside it, and films.mdb must not be made on the way.
    QTest::newRow("the help with a file") << QStringList{u"films.mdb"_s, u"--help"_s} << 0 << help << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << Version << QString();
    QTest::newRow("-v") << QStringList{u"-v"_s} << 0 << Version << QString();
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s} << 2 << QString()
                                       << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("an unknown option with a file") << QStringList{u"--frobnicate"_s, u"films.mdb"_s} << 2 << QString()
                                                   << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("two files") << QStringList{u"films.mdb"_s, u"фильмы.mdb"_s} << 2 << QString()
                               << u"filmcat: лишний аргумент «фильмы.mdb»: программа открывает один каталог.\n"_s
                                      + HelpAdvice;
    QTest::newRow("an empty name") << QStringList{QString()} << 2 << QString()
                                   << u"filmcat: имя файла каталога пустое.\n"_s + HelpAdvice;
}

void TestCommandLine::endsAtOnceWithoutDisplayOrFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Sandbox sandbox;
    // No display: the program would abort if it asked the window system for one.
    const Run program = run(QStringLiteral(FILMCAT), arguments, sandbox, false);
    QCOMPARE(program.status, status);
    // Every text starts with an empty one, so startsWith alone would let any output pass in the
    // rows that expect none. The second half closes that: with out empty, program.out has to be
    // empty too.
    QVERIFY2(program.out.startsWith(out) && out.isEmpty() == program.out.isEmpty(), qPrintable(program.out));
    QCOMPARE(program.err, err);
    // The home is looked through as well, so a settings folder or a log made before the run ends
    // would fail the test.
    QCOMPARE(sandbox.made(), QStringList());
}

void TestCommandLine::catalogueNamedIsOpenedWhereItIs_data()
{
    QTest::addColumn<QStringList>("arguments"); // "~" stands for the sandbox
    QTest::addColumn<QString>("catalogue");     // in the sandbox
    QTest::addColumn<QString>("folder");        // to make first, in the sandbox

    const QString work = u"рабочая папка/"_s;
    QTest::newRow("none named: films.mdb in the working folder") << QStringList{} << work + u"films.mdb"_s << QString();
    QTest::newRow("a Cyrillic name in a Cyrillic folder")
        << QStringList{u"~/Фильмы/мой каталог.mdb"_s} << u"Фильмы/мой каталог.mdb"_s << u"Фильмы"_s;
    // Resolved from the working folder: "../Фильмы/каталог.mdb" goes up from it to the sandbox's
    // root and lands in "Фильмы/каталог.mdb" there.
    QTest::newRow("a relative name") << QStringList{u"../Фильмы/каталог.mdb"_s} << u"Фильмы/каталог.mdb"_s
                                     << u"Фильмы"_s;
    QTest::newRow("a name that begins with a dash, after --")
        << QStringList{u"--"_s, u"-новый.mdb"_s} << work + u"-новый.mdb"_s << QString();
    QTest::newRow("Qt's own option beside the name")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"~/Фильмы/films.mdb"_s} << u"Фильмы/films.mdb"_s << u"Фильмы"_s;
}

void TestCommandLine::catalogueNamedIsOpenedWhereItIs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, catalogue);
    QFETCH(QString, folder);
    Sandbox sandbox;
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(sandbox.path(folder)));
    // No shell stands between QProcess and the program to expand the "~", so it is done here, and
    // to the sandbox's root, not its home: "~/Фильмы/films.mdb" loses its first two characters and
    // gets the root in front.
    for (QString &argument : arguments)
        if (argument.startsWith(u"~/"_s))
            argument = sandbox.path(argument.mid(2));

    const Run starter = run(QStringLiteral(STARTER), arguments, sandbox, true);
    QVERIFY2(starter.status == 0, qPrintable(starter.out + starter.err));
    QVERIFY(isCatalogue(sandbox.path(catalogue)));
    // The catalogue, and the window's settings in the home; nothing else anywhere.
    QStringList expected{catalogue, u"home/.config"_s, u"home/.config/filmcat"_s,
                         u"home/.config/filmcat/filmcat.conf"_s};
    // The folder was made by the test itself, but made() lists it like anything else.
    if (!folder.isEmpty())
        expected.append(folder);
    expected.sort();
    QStringList made = sandbox.made();
    // These are dropped from the list and not added to the expected one, so the test holds whether
    // or not they are there when the program has ended.
    made.removeIf([&catalogue](const QString &name) {
        return name.startsWith(u"home/run"_s)                                     // Qt's runtime folder
               || name == catalogue + u"-wal"_s || name == catalogue + u"-shm"_s; // the engine's, beside the file
    });
    QVERIFY2(made == expected, qPrintable(made.join(u", "_s)));
}

void TestCommandLine::menuEntryOpensItsCatalogue_data()
{
    QTest::addColumn<QString>("handed");    // by a file manager, in the sandbox; empty: none
    QTest::addColumn<QString>("catalogue"); // in the sandbox

    QTest::newRow("from the menu: ~/films.mdb") << QString() << u"home/films.mdb"_s;
    QTest::newRow("a file handed by a file manager") << u"Фильмы/мой каталог.mdb"_s << u"Фильмы/мой каталог.mdb"_s;
}

// The menu's entry run as a launcher runs it, in a folder of the launcher's
// own: the catalogue is made where the entry says, nowhere else.
void TestCommandLine::menuEntryOpensItsCatalogue()
{
    QFETCH(QString, handed);
    QFETCH(QString, catalogue);
    Sandbox sandbox;
    QFile entry(QStringLiteral(DESKTOP_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QStringList exec;
    // Splits at blanks with no regard for quotes, which is enough as long as the entry's command
    // has no quoted words. Should there be several Exec= lines, the last one counts.
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5)).split(u' ', Qt::SkipEmptyParts);
    QVERIFY(!exec.isEmpty());
    // The entry has to name the program without a path. The word is taken off the list because the
    // built program is started in its place below.
    QCOMPARE(exec.takeFirst(), u"filmcat"_s);
    QStringList arguments;
    for (const QString &word : std::as_const(exec)) {
        // "%f" is the launcher's sign for one file. With none handed it has to vanish, not become
        // an empty argument, which the program refuses as an empty name.
        if (word != u"%f"_s)
            arguments.append(word);
        else if (!handed.isEmpty()) // one argument, blanks and all
            arguments.append(sandbox.path(handed));
    }
    if (!handed.isEmpty())
        QVERIFY(QDir().mkpath(QFileInfo(sandbox.path(handed)).path()));

    // Not done through run(), which waits for the end: this is the program itself, not the
    // starter, and it stays open until it is told to go.
    QProcess program;
    program.setWorkingDirectory(sandbox.work());
    program.setProcessEnvironment(sandbox.environment(true));
    program.start(QStringLiteral(FILMCAT), arguments);
    QVERIFY(program.waitForStarted());
    // The program runs until its window is closed: it is ended once it has
    // made a new catalogue, where it should or where it should not.
    QStringList places{catalogue, u"рабочая папка/films.mdb"_s, u"home/films.mdb"_s};
    // Keeps the first of equal names, so the right place stays at index 0 and the rest are wrong
    // ones. From the menu the list becomes home/films.mdb and the one in the working folder; with
    // a file handed over all three remain.
    places.removeDuplicates();
    const auto madeOne = [&] {
        return std::any_of(places.cbegin(), places.cend(),
                           [&](const QString &place) { return isCatalogue(sandbox.path(place)); });
    };
    // Ends when a catalogue appears in any of the places, when the program ends by itself, or
    // after 60 seconds. The wait of 50 ms is the pause between two looks and is cut short if the
    // program ends.
    for (QDeadlineTimer limit(60000); !madeOne() && program.state() == QProcess::Running && !limit.hasExpired();)
        program.waitForFinished(50);
    // Noted before terminate(), after which the program would not be running in any case. A
    // program that ended too early fails below with its own error text.
    const bool running = program.state() == QProcess::Running;
    program.terminate();
    if (!program.waitForFinished()) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(running, qPrintable(QString::fromUtf8(program.readAllStandardError())));
    // Skips the right place at index 0. Mere existence is enough to fail here, even if the file is
    // not a finished catalogue.
    for (const QString &elsewhere : places.mid(1))
        QVERIFY2(!QFileInfo::exists(sandbox.path(elsewhere)), qPrintable(elsewhere));
    QVERIFY(isCatalogue(sandbox.path(catalogue)));
}

void TestCommandLine::serverAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::addColumn<QString>("why");

    const QString address = u"postgresql://коллекция@nas.local/films"_s;
    QTest::newRow("a URL") << address << address << QString();
    QTest::newRow("a URL, postgres://") << u"postgres://nas/films"_s << u"postgres://nas/films"_s << QString();
    // The string becomes a URL with nothing between "//" and "?": each pair goes into the query in
    // the order given, its value percent-encoded.
    QTest::newRow("a connection string") << u"host=nas.local dbname=films user=коллекция"_s
                                         << u"postgresql://?host=nas.local&dbname=films&user="_s
                                                + QString::fromLatin1(QUrl::toPercentEncoding(u"коллекция"_s))
                                         << QString();
    // Spaces, tabs and line ends all count as blanks, also around "=". The slashes of "/run/pg"
    // come out as %2F.
    QTest::newRow("blanks around the signs and between")
        << u"  host = /run/pg\tport=5433 \n"_s << u"postgresql://?host=%2Frun%2Fpg&port=5433"_s << QString();
    // Within quotes, blanks belong to the value and \' stands for a quote, so the options become
    // -c search_path='a b' before encoding. An empty quoted value is kept as "dbname=" and not
    // dropped.
    QTest::newRow("quoted values, quotes and blanks within")
        << u"host='/run/my pg' options='-c search_path=\\'a b\\'' dbname=''"_s
        << u"postgresql://?host=%2Frun%2Fmy%20pg&options=-c%20search_path%3D%27a%20b%27&dbname="_s << QString();
    QTest::newRow("a backslash takes the next character")
        << u"dbname=my\\ films\\\\"_s << u"postgresql://?dbname=my%20films%5C"_s << QString();
    // Only the first "=" parts the keyword from the value. The rest, a&b=c%d?#, has to be encoded,
    // or "&b=" would start another parameter and "#" would cut the URL short.
    QTest::newRow("a URL's signs in a value")
        << u"dbname=a&b=c%d?#"_s << u"postgresql://?dbname=a%26b%3Dc%25d%3F%23"_s << QString();
    QTest::newRow("a database's name alone")
        << u"films"_s << QString()
        << u"нужен адрес вида postgresql://пользователь@сервер/база или строка подключения вида host=сервер dbname=база"_s;
    QTest::newRow("no sign after a keyword")
        << u"host nas dbname=films"_s << QString() << u"после «host» нужен знак «=»"_s;
    QTest::newRow("a quote not closed") << u"host='/run/pg dbname=films"_s << QString()
                                        << u"кавычка в значении «host» не закрыта"_s;
    // The last quote follows a backslash and so belongs to the value; the text runs out with the
    // value still open.
    QTest::newRow("a quote closed only by an escaped one")
        << u"host='/run/pg\\'"_s << QString() << u"кавычка в значении «host» не закрыта"_s;
    QTest::newRow("a misspelt keyword") << u"host=nas dbnmae=films"_s << QString()
                                        << u"неизвестный параметр подключения «dbnmae»"_s;
    // Keywords are compared with regard to case: "host" is known, "Host" is not.
    QTest::newRow("a keyword in capitals")
        << u"Host=nas"_s << QString() << u"неизвестный параметр подключения «Host»"_s;
}

// The same reading for --server, --copy-to, --copy-from and the settings'
// address, which is taken when no catalogue is named.
void TestCommandLine::serverAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, why);
    const QString refused =
        url.isEmpty() ? u"filmcat: адрес сервера «"_s + text + u"» записан неверно: "_s + why + u".\n"_s + HelpAdvice
                      : QString();
    // Each option is paired with the field its address goes to, so one loop checks all three.
    // --copy-from also needs the file to copy into. For a refused address the field has to stay
    // empty, which is what url holds then.
    const std::pair<QStringList, QString CommandLine::*> options[] = {
        {{u"--server"_s, text}, &CommandLine::catalogue},
        {{u"--copy-to"_s, text}, &CommandLine::copyTo},
        {{u"--copy-from"_s, text, u"new.mdb"_s}, &CommandLine::copyFrom},
    };
    for (const auto &[arguments, taken] : options) {
        const CommandLine line = ParseCommandLine(QStringList{u"filmcat"_s} + arguments);
        QCOMPARE(line.*taken, url);
        QCOMPARE(line.error, refused);
        QCOMPARE(line.status, url.isEmpty() ? WrongCommandLine : 0);
    }

    // Set up before the value is written, because a failed QCOMPARE returns from the function at
    // once and the address would otherwise stay in the settings for the next row.
    const auto forget = qScopeGuard([] { QSettings(u"filmcat"_s, u"filmcat"_s).remove(u"Catalogue"_s); });
    // The QSettings object lives for this one statement and writes its value out as it goes, so
    // SavedCatalogue finds it there.
    QSettings(u"filmcat"_s, u"filmcat"_s).setValue(u"Catalogue/server"_s, text);
    QString told;
    const Report::Presenter before =
        Report::SetPresenter([&told](const QString &text, const std::exception &) { told = text; });
    // Declared after told and before, so it runs ahead of their end: the presenter, which writes
    // into told, is replaced while told still exists.
    const auto restore = qScopeGuard([&before] { Report::SetPresenter(before); });
    // A wrong address in the settings does not end the run as it does on the command line: the
    // name passed in is opened instead, and the user is told why.
    QCOMPARE(SavedCatalogue(u"films.mdb"_s), url.isEmpty() ? u"films.mdb"_s : url);
    QCOMPARE(told.isEmpty(), !url.isEmpty());
    if (!url.isEmpty())
        return;
    // The same reason in another setting: after a colon on the command line, here a sentence of
    // its own with a capital and a full stop. "после «host» нужен знак «=»" becomes "После «host»
    // нужен знак «=»."
    QVERIFY2(told.endsWith(u"открыт каталог "_s + Files::Shown(u"films.mdb"_s) + u".\n\n"_s + why.left(1).toUpper()
                           + why.mid(1) + u'.'),
             qPrintable(told));
}

// A connection string on the command line opens the catalogue on a real
// server, and copies it from there: libpq reads the program's URL of it as
// it reads the string, and no file is made of it.
void TestCommandLine::serverByConnectionString()
{
    PgCluster server;
    // A machine without the server's programs skips the test; a server that is installed but fails
    // to start is a failure, told by the next check.
    if (!server.installed())
        QSKIP(qPrintable(server.failure()));
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    const QString connection = QString::fromUtf8(server.connectionString());
    // Makes sure the run goes through the reading of quoted values; a string without any would
    // leave that part untried.
    QVERIFY2(connection.contains(u"host='"_s), qPrintable(connection)); // a quoted value among them
    Sandbox sandbox;

    const Run opened = run(QStringLiteral(STARTER), {u"--server"_s, connection}, sandbox, true);
    QVERIFY2(opened.status == 0, qPrintable(opened.out + opened.err));
    const PgConnection db = server.connect();
    QCOMPARE(PQstatus(db.get()), CONNECTION_OK);
    // to_regclass gives NULL for a missing table where a plain query would fail, so the answer is
    // one row either way, "t" or "f". The pointer frees the result when the test returns.
    const std::unique_ptr<PGresult, decltype(&PQclear)> film(PQexec(db.get(), "SELECT to_regclass('film') IS NOT NULL"),
                                                             &PQclear);
    QCOMPARE(QByteArray(PQgetvalue(film.get(), 0, 0)), QByteArray("t"));
    // Had the string been taken for a file's name, or the default catalogue been opened, a file
    // would stand here.
    QVERIFY2(QDir(sandbox.work()).isEmpty(), qPrintable(QDir(sandbox.work()).entryList().join(u", "_s)));

    // Run without a display: copying has to work where no window can be opened. The relative name
    // lands in the working folder.
    const Run copied = run(QStringLiteral(FILMCAT), {u"--copy-from"_s, connection, u"back.mdb"_s}, sandbox, false);
    QVERIFY2(copied.status == 0, qPrintable(copied.err));
    QVERIFY(isCatalogue(sandbox.work() + u"/back.mdb"_s));
}

namespace {

// The sandbox's log and settings, as the program names them.
QString logOf(const Sandbox &sandbox)
{
    // Follows XDG_STATE_HOME as Sandbox::environment sets it; the two have to change together, as
    // do the settings' path below and XDG_CONFIG_HOME.
    return sandbox.home() + u"/.local/state/filmcat/filmcat.log"_s;
}
QString settingsOf(const Sandbox &sandbox)
{
    return sandbox.home() + u"/.config/filmcat/filmcat.conf"_s;
}

bool makeFifo(const QString &path)
{
    // mkfifo fails if the name is taken, so true means that this call made the FIFO.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

mode_t modeOf(const QString &path)
{
    // Zeroed so that a failed lstat gives mode 0, which passes for no FIFO, no link and none of
    // the permissions expected. lstat looks at a link itself and not at what it leads to.
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode;
}

} // namespace

void TestCommandLine::specialFilesAreToldWithoutWaiting_data()
{
    QTest::addColumn<bool>("window");       // the program's run with its window, else without one
    QTest::addColumn<QStringList>("named"); // the command line; "fifo.mdb" is a FIFO in the working folder
    QTest::addColumn<QString>("fifo");      // where else a FIFO stands: "log", "settings"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told"); // on standard output or error, or in the log

    // The sandbox does not exist yet when the rows are built, so %1 stands for its working folder
    // and %2 for its settings file; the test puts the paths in.
    const QString isFifo = u"«%1/fifo.mdb» — это именованный канал (FIFO), а не файл."_s;
    // No server can be reached in that socket folder. The rows expect the FIFO to be told of, so
    // the local file has to be looked at before a failed connection ends the run.
    const QString unreachable = u"postgresql://kolya@/films?host=/nonexistent"_s;
    QTest::newRow("a FIFO as the catalogue")
        << true << QStringList{u"fifo.mdb"_s} << QString() << 1
        << u"Файл «%1/fifo.mdb» не является каталогом фильмов: это именованный канал (FIFO), а не обычный файл."_s;
    QTest::newRow("a device as the catalogue")
        << true << QStringList{u"/dev/zero"_s} << QString() << 1
        << u"Файл «/dev/zero» не является каталогом фильмов: это устройство, а не обычный файл."_s;
    QTest::newRow("a FIFO to convert") << false << QStringList{u"--import"_s, u"fifo.mdb"_s, u"new.mdb"_s} << QString()
                                       << 1 << isFifo;
    // old.mdb is not made by the test, yet the complaint expected is about the target.
    QTest::newRow("a FIFO to convert into")
        << false << QStringList{u"--import"_s, u"old.mdb"_s, u"fifo.mdb"_s} << QString() << 1 << isFifo;
    QTest::newRow("a FIFO to copy to a server")
        << false << QStringList{u"--copy-to"_s, unreachable, u"fifo.mdb"_s} << QString() << 1 << isFifo;
    QTest::newRow("a FIFO to copy from a server into")
        << false << QStringList{u"--copy-from"_s, unreachable, u"fifo.mdb"_s} << QString() << 1 << isFifo;
    // What the start logs before any window (a wrong address in the settings).
    QTest::newRow("a FIFO as the log") << true << QStringList() << u"log"_s << 0 << QString();
    // Unlike a FIFO as the catalogue, this does not stop the program: it starts, tells of the
    // settings and ends with 0.
    QTest::newRow("a FIFO as the settings")
        << true << QStringList() << u"settings"_s << 0
        << u"Настройки «%2» не прочитаны и не будут записаны: это именованный канал (FIFO), а не файл."_s;
}

// A FIFO waits for a writer when opened as a file is: every file the
// program opens is looked at first, and only a regular file is used.
void TestCommandLine::specialFilesAreToldWithoutWaiting()
{
    QFETCH(bool, window);
    QFETCH(QStringList, named);
    QFETCH(QString, fifo);
    QFETCH(int, status);
    QFETCH(QString, told);
    Sandbox sandbox;
    QVERIFY(makeFifo(sandbox.work() + u"/fifo.mdb"_s));
    QVERIFY(QDir().mkpath(QFileInfo(settingsOf(sandbox)).absolutePath()));
    if (fifo == u"log"_s) {
        QVERIFY(makeFifo(logOf(sandbox)));
        // "films" alone is no server address, so the start has a refusal to report and tries to
        // log it, which is when it meets the FIFO.
        writeBytes(settingsOf(sandbox), "[Catalogue]\nserver=films\n");
    } else if (fifo == u"settings"_s) {
        QVERIFY(makeFifo(settingsOf(sandbox)));
    }
    const Run ran = run(window ? QStringLiteral(STARTER) : QStringLiteral(FILMCAT), named, sandbox, window);
    // A program stuck on opening a FIFO would be killed by run() after 60 seconds and give -1,
    // which no row expects.
    QCOMPARE(ran.status, status);
    // The log is left out when it is the FIFO: reading it here would make the test itself wait for
    // a writer. That row expects an empty text, which any output contains, so its status and the
    // FIFO checks decide.
    const QString all = ran.out + ran.err + (fifo == u"log"_s ? QString() : QString::fromUtf8(bytesOf(logOf(sandbox))));
    const QString text = QString(told).replace(u"%1"_s, sandbox.work()).replace(u"%2"_s, settingsOf(sandbox));
    QVERIFY2(all.contains(text), qPrintable(all));
    // Each FIFO has to be there still, not replaced by a regular file of the same name.
    QVERIFY(S_ISFIFO(modeOf(sandbox.work() + u"/fifo.mdb"_s)));
    if (!fifo.isEmpty())
        QVERIFY(S_ISFIFO(modeOf(fifo == u"log"_s ? logOf(sandbox) : settingsOf(sandbox))));
}

void TestCommandLine::logIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("before"); // what stands at the log's name: "nothing", "open", "link"
    QTest::newRow("made anew") << u"nothing"_s;
    QTest::newRow("an earlier run's, open to others") << u"open"_s;
    QTest::newRow("a link planted at its name") << u"link"_s;
}

// The log holds what refused changes said, the user's own texts among them.
void TestCommandLine::logIsTheUsersAlone()
{
    QFETCH(QString, before);
    Sandbox sandbox;
    const QString log = logOf(sandbox);
    const QString folder = QFileInfo(log).absolutePath();
    const QString elsewhere = sandbox.path(u"elsewhere.txt"_s);
    if (before == u"open"_s) {
        writeBytes(log, "earlier\n");
        // Qt keeps the permissions in four hex digits, owner, user, group and others, so 0x7755 is
        // 0755 in the usual form and 0x6644 below is 0644. Both let others read, and the run has
        // to narrow them to 0700 and 0600.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(log, QFileDevice::Permissions(0x6644)));
    } else if (before == u"link"_s) {
        QVERIFY(QDir().mkpath(folder));
        writeBytes(elsewhere, "another file\n");
        QVERIFY(QFile::link(elsewhere, log));
    }
    // A regular file that is no catalogue: opening it is refused with status 1, and that refusal
    // is what the log has to hold.
    writeBytes(sandbox.work() + u"/notes.mdb"_s, "Телефон соседа +7 999 000-00-00");
    const Run ran = run(QStringLiteral(STARTER), {u"notes.mdb"_s}, sandbox, true);
    QCOMPARE(ran.status, 1);
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits, so none of those may be set either. The folder is checked in all three rows.
    QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
    // The link has to be neither followed nor replaced: it is still a link, and the file it leads
    // to has its old text. No log was written that could be read, so the row ends here.
    if (before == u"link"_s) {
        QVERIFY(S_ISLNK(modeOf(log)));
        QCOMPARE(bytesOf(elsewhere), QByteArray("another file\n"));
        return;
    }
    QCOMPARE(modeOf(log) & 07777, mode_t(0600));
    const QString logged = QString::fromUtf8(bytesOf(log));
    QVERIFY2(logged.contains(u"notes.mdb» не является каталогом фильмов"_s), qPrintable(logged));
    // An earlier run's text stays at the beginning and the new one comes after it; a log made anew
    // must not begin with it.
    QCOMPARE(logged.startsWith(u"earlier\n"_s), before == u"open"_s);
}

// The test makes no window of its own, so it gets an application object without a GUI and runs
// with no display; the programs that need one get theirs from the sandbox's environment.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
