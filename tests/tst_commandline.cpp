// The program's command line: the help and the version are printed and the
// run ends, a wrong command line is told of in Russian and ends it with status
// 2, all without a display and without a file made; a catalogue named (a
// Cyrillic name in a Cyrillic folder, a relative one, one after "--") is
// opened where it is, films.mdb in the working folder when none is named. The
// parse in this process, then the program itself and the starter
// (tests/starter.cpp, the program's run with its window closed at once) in
// processes of their own.
#include "app/CommandLine.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// ParseCommandLine's output must equal this whole string, newline included; the child-process rows
// only require the output to begin with it.
const QString Version = u"filmcat 1.4\n"_s;
// Expected error texts end with this line, so a change of its wording is made here once and not
// row by row.
const QString HelpAdvice = u"Справка о параметрах: filmcat --help\n"_s;

// A working folder and a home of its own for a program run in a child
// process, every setting of the user's folders pointing into the home.
class Sandbox {
public:
    // Both folders must exist before a child starts: QProcess can't start a program in a working
    // directory that is missing.
    Sandbox()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(work()));
        QVERIFY(QDir().mkpath(home()));
    }
    // The Cyrillic letters and the space are deliberate: a run has to cope with both in its
    // working folder, even when the row's arguments are plain ASCII.
    QString work() const { return m_dir.filePath(u"рабочая папка"_s); }
    QString home() const { return m_dir.filePath(u"home"_s); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Every file and folder in the sandbox but the two it was made with.
    QStringList made() const
    {
        // Paths are relative to the sandbox and sorted, so a test can compare them with literals.
        // QDir::Hidden is needed for names such as "home/.config", which the listing would
        // otherwise pass over.
        QStringList found;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QDir(m_dir.path()).relativeFilePath(it.next());
            // Only the two folders themselves are left out, by exact name. What lies inside them
            // is still reported, for example "рабочая папка/films.mdb".
            if (name != QDir(m_dir.path()).relativeFilePath(work()) && name != u"home"_s)
                found.append(name);
        }
        found.sort();
        return found;
    }

    // Starts from the caller's environment, so the search path and the like still reach the child,
    // then overrides what decides the display, the locale and the user's folders.
    QProcessEnvironment environment(bool display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a value such as "offscreen" inherited from the test's own
        // caller would let a program that needs a display pass the test without one.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (display)
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // LC_ALL outranks LANG and the other LC_ variables, so the child works in UTF-8 whatever
        // the locale of the machine.
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        env.insert(u"HOME"_s, home());
        // The XDG variables take precedence over HOME. If they were inherited, HOME alone would
        // not keep the child's settings inside the sandbox, and made() would miss them.
        env.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        env.insert(u"XDG_STATE_HOME"_s, home() + u"/.local/state"_s);
        env.insert(u"XDG_CACHE_HOME"_s, home() + u"/.cache"_s);
        env.insert(u"XDG_DATA_HOME"_s, home() + u"/.local/share"_s);
        // This folder is not made here, so if it turns up it is the child's doing; the test that
        // opens a catalogue leaves it out of its comparison.
        env.insert(u"XDG_RUNTIME_DIR"_s, home() + u"/run"_s);
        return env;
    }

private:
    // Deletes the folder with its contents when the Sandbox goes, so data rows leave nothing to
    // each other.
    QTemporaryDir m_dir;
};

// The status stays -1 unless the program ended by itself in time. The tests expect 0 or 2, so a
// crash, a timeout or a failed start can't pass for success.
struct Run {
    int status = -1;
    QString out, err;
};

// Blocks until the child ends. The sandbox must outlive the call, since it holds the child's
// working folder and home.
Run run(const QString &program, const QStringList &arguments, const Sandbox &sandbox, bool display)
{
    QProcess process;
    process.setWorkingDirectory(sandbox.work());
    process.setProcessEnvironment(sandbox.environment(display));
    process.start(program, arguments);
    Run result;
    // False both after 60 seconds and when the program could not be started; either way the caller
    // gets the untouched Run with status -1 and no text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed child to be gone before QProcess is destroyed and the sandbox's
        // folder is removed.
        process.waitForFinished();
        return result;
    }
    // The exit code means something only after a normal exit. After a crash the text is still read
    // below, so a failure message can show it.
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Whether the file is a catalogue: an SQLite file with the film table.
bool isCatalogue(const QString &path)
{
    // A file that is missing, is no database or is an empty database gives false, with no message
    // of its own.
    sqlite3 *db = nullptr;
    bool film = false;
    // Read-only without SQLITE_OPEN_CREATE, so the check can't itself create the catalogue it
    // looks for. Opening doesn't yet read the file's contents: a file that is not a database fails
    // only when the statement is prepared.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Film'", -1, &statement,
                               nullptr)
            == SQLITE_OK)
            film = sqlite3_step(statement) == SQLITE_ROW;
        // Must come before sqlite3_close, which refuses to close a connection with a statement
        // left open. When preparing failed the pointer is null, and finalizing does nothing.
        sqlite3_finalize(statement);
    }
    // Needed after a failed open as well, because SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return film;
}

} // namespace

// Qt Test calls the function ending in _data first, then the test of the same name once for each
// row. A QFETCH must match its column in both name and type.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void endsAtOnceWithoutDisplayOrFile_data();
    void endsAtOnceWithoutDisplayOrFile();
    void catalogueNamedIsOpenedWhereItIs_data();
    void catalogueNamedIsOpenedWhereItIs();
};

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
    // Without the "--" the same word would print the help; after it, it is a plain file name.
    QTest::newRow("a file named like an option, after --")
        << QStringList{u"--"_s, u"--help"_s} << u"--help"_s << 0 << none << none;
    // "offscreen" is the value of -platform. Were it taken for a file, "каталог.mdb" would be a
    // second one and the run would end with status 2.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"--style=fusion"_s, u"каталог.mdb"_s}
        << u"каталог.mdb"_s << 0 << none << none;
    QTest::newRow("--version") << QStringList{u"--version"_s} << none << 0 << Version << none;
    QTest::newRow("-v") << QStringList{u"-v"_s} << none << 0 << Version << none;
    // The error wins over the help: status 2 and nothing on standard output.
    QTest::newRow("an unknown option beside the help")
        << QStringList{u"--help"_s, u"--frobnicate"_s} << none << 2 << none
        << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s} << none << 2 << none
                                       << u"filmcat: неизвестный параметр «--frobnicate».\n"_s + HelpAdvice;
    QTest::newRow("an unknown option beside a file") << QStringList{u"films.mdb"_s, u"-x"_s} << none << 2 << none
                                                     << u"filmcat: неизвестный параметр «-x».\n"_s + HelpAdvice;
    // The message names the option only, with "=films.mdb" cut off.
    QTest::newRow("an unknown option with a value") << QStringList{u"--каталог=films.mdb"_s} << none << 2 << none
                                                    << u"filmcat: неизвестный параметр «--каталог».\n"_s + HelpAdvice;
    // Both are reported in one message, in the order given and with the plural wording.
    QTest::newRow("two unknown options") << QStringList{u"-x"_s, u"--yes"_s} << none << 2 << none
                                         << u"filmcat: неизвестные параметры «-x», «--yes».\n"_s + HelpAdvice;
    QTest::newRow("a value where none is taken")
        << QStringList{u"--version=2"_s} << none << 2 << none
        << u"filmcat: параметр «--version» пишется без значения.\n"_s + HelpAdvice;
    QTest::newRow("Qt's option without its value")
        << QStringList{u"-platform"_s} << none << 2 << none
        << u"filmcat: после параметра «-platform» нужно значение.\n"_s + HelpAdvice;
    QTest::newRow("two files") << QStringList{u"a.mdb"_s, u"б.mdb"_s} << none << 2 << none
                               << u"filmcat: лишний аргумент «б.mdb»: программа открывает один каталог.\n"_s
                                      + HelpAdvice;
    // An empty argument is not the same as no argument: the row "nothing" falls back to films.mdb,
    // this one is an error.
    QTest::newRow("an empty name") << QStringList{QString()} << none << 2 << none
                                   << u"filmcat: имя файла каталога пустое.\n"_s + HelpAdvice;
    const QString address = u"postgresql://коллекция@nas.local/films"_s;
    QTest::newRow("a server") << QStringList{u"--server"_s, address} << address << 0 << none << none;
    QTest::newRow("a server, postgres://")
        << QStringList{u"--server=postgres://nas/films"_s} << u"postgres://nas/films"_s << 0 << none << none;
    // Files and servers share the one catalogue string, so the parser puts "./" before such a file
    // name. It still means the same relative path but no longer begins like an address.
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
        << QStringList{u"--server"_s, u"host=nas dbname=films"_s} << none << 2 << none
        << u"filmcat: адрес сервера «host=nas dbname=films» записан неверно: он начинается с postgresql://, "
           u"например postgresql://пользователь@сервер/база.\n"_s
               + HelpAdvice;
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
    // The parser expects the program's name first, as in QCoreApplication::arguments(), so the
    // rows leave it out and it is added here.
    const CommandLine line = ParseCommandLine(QStringList{u"filmcat"_s} + arguments);
    QCOMPARE(line.catalogue, catalogue);
    // Ties the two together: a run goes on exactly when there is a catalogue to open. "--version"
    // leaves the catalogue empty and ends; no arguments give films.mdb and go on.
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

    // Only the first line of the help is fixed here; the text below it may change without touching
    // the test.
    const QString help = u"Использование: filmcat [ПАРАМЕТР]... [ФАЙЛ]\n"_s;
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << help << QString();
    QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << help << QString();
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
    // Every string starts with an empty one, so startsWith alone would let stray output pass where
    // none is expected. The second condition demands that both are empty or neither is.
    QVERIFY2(program.out.startsWith(out) && out.isEmpty() == program.out.isEmpty(), qPrintable(program.out));
    QCOMPARE(program.err, err);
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
    // Resolved from the child's working folder: "../" leaves "рабочая папка" and reaches "Фильмы"
    // beside it.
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
    // No shell expands "~" for QProcess, and the sandbox's path isn't known when the rows are
    // built. mid(2) drops "~/", so "~/Фильмы/films.mdb" becomes that path inside the sandbox.
    for (QString &argument : arguments)
        if (argument.startsWith(u"~/"_s))
            argument = sandbox.path(argument.mid(2));

    const Run starter = run(QStringLiteral(STARTER), arguments, sandbox, true);
    QVERIFY2(starter.status == 0, qPrintable(starter.out + starter.err));
    QVERIFY(isCatalogue(sandbox.path(catalogue)));
    // The catalogue, and the window's settings in the home; nothing else anywhere.
    QStringList expected{catalogue, u"home/.config"_s, u"home/.config/filmcat"_s,
                         u"home/.config/filmcat/filmcat.conf"_s};
    // The test made this folder itself, but made() lists it like any other.
    if (!folder.isEmpty())
        expected.append(folder);
    // made() returns a sorted list and the comparison is by position, so this one has to be sorted
    // too, after the last append.
    expected.sort();
    QStringList made = sandbox.made();
    made.removeIf([&catalogue](const QString &name) {
        return name.startsWith(u"home/run"_s)                                     // Qt's runtime folder
               || name == catalogue + u"-wal"_s || name == catalogue + u"-shm"_s; // the engine's, beside the file
    });
    QVERIFY2(made == expected, qPrintable(made.join(u", "_s)));
}

// Runs on QCoreApplication, so the test process itself needs no display; the children get theirs
// through environment().
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
