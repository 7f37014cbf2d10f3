/*
 * Turns argv into a CommandLine that says what the run is to do. ParseCommandLine lets Qt's parser
 * split the arguments, then goes down a fixed order: parse errors, help and version, combinations
 * that exclude each other, and last one branch per kind of run, which fills just the fields of
 * that kind. Each refusal is a fresh CommandLine from wrong(), with no catalogue or source set, so
 * endsAtOnce() holds for it. EndAtOnce then prints its text and hands back its status.
 */
#include "app/CommandLine.h"

#include "app/ServerAddress.h"
#include "data/ServerCatalogue.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString Program = u"filmcat"_s;

// The options of Qt's application objects (QGuiApplication, QApplication and
// the X11 platform's): known here so that they are not taken for unknown
// ones, and left in argv for the application object, which takes them out.
QList<QCommandLineOption> qtOptions()
{
    // These are declared with a value name, so the parser takes the next argument as their value.
    // Without it, "-platform offscreen" would leave "offscreen" among the positional arguments, to
    // be opened as a catalogue file.
    QList<QCommandLineOption> options;
    for (const QString &name :
         {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s, u"qwindowgeometry"_s,
          u"qwindowicon"_s, u"qwindowtitle"_s, u"geometry"_s, u"title"_s, u"icon"_s, u"display"_s, u"name"_s,
          u"session"_s, u"style"_s, u"stylesheet"_s, u"qmljsdebugger"_s})
        options.append(QCommandLineOption(name, QString(), u"value"_s));
    // These take no value: in "-reverse my.mdb" the file name stays a positional argument.
    for (const QString &name : {u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s})
        options.append(QCommandLineOption(name));
    for (QCommandLineOption &option : options)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return options;
}

// An option's names as the help shows them: one letter gets one dash, a longer name two, so help
// gives "-h, --help".
QString namesOf(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append((name.size() == 1 ? u"-"_s : u"--"_s) + name);
    return names.join(u", "_s);
}

// The help is put together here and not by Qt's parser. It lists just the options passed in, in
// their order, so a new option must be added to the caller's list as well as to the parser.
QString helpText(const QList<QCommandLineOption> &options)
{
    QString text = u"Использование: filmcat [ПАРАМЕТР]... [ФАЙЛ]\n"
                   u"  или:         filmcat --server АДРЕС\n"
                   u"  или:         filmcat --import СТАРЫЙ.mdb [НОВЫЙ]\n"
                   u"  или:         filmcat --import-csv ФИЛЬМЫ.csv [--also-existing] [ФАЙЛ]\n"
                   u"  или:         filmcat --copy-to АДРЕС [ФАЙЛ]\n"
                   u"  или:         filmcat --copy-from АДРЕС НОВЫЙ\n"
                   u"Каталог домашней коллекции фильмов на дисках.\n"
                   u"\n"
                   u"ФАЙЛ — файл каталога; без него открывается films.mdb в текущей папке\n"
                   u"(с --home — в домашней папке, как из меню).\n"
                   u"Если файла нет, создаётся новый пустой каталог.\n"
                   u"\n"
                   u"--server открывает каталог в базе данных PostgreSQL по адресу АДРЕС\n"
                   u"(postgresql://пользователь@сервер/база или строка подключения libpq:\n"
                   u"\"host=сервер dbname=база\"), с которым могут работать несколько компьютеров\n"
                   u"сразу; в пустой базе создаётся пустой каталог. Пароль берётся из ~/.pgpass.\n"
                   u"Тот же адрес можно записать в настройках (server в группе Catalogue).\n"
                   u"\n"
                   u"--import переносит каталог прежней программы для Windows (файл Microsoft Access)\n"
                   u"в новый каталог НОВЫЙ (по умолчанию films.mdb в текущей папке) без окна;\n"
                   u"существующий файл не перезаписывается, файл Access не изменяется.\n"
                   u"\n"
                   u"--import-csv добавляет фильмы из файла CSV (UTF-8, разделитель — запятая или точка\n"
                   u"с запятой, в первой строке названия столбцов: Название, Название (англ.), Время,\n"
                   u"Примечание, Коробка, Актёры, Категории или их английские названия) в каталог ФАЙЛ\n"
                   u"(по умолчанию films.mdb в текущей папке) без окна. Если хотя бы одну строку загрузить\n"
                   u"нельзя, программа называет все такие строки и ничего не записывает (код 1). Фильмы,\n"
                   u"которые уже есть в каталоге (то же название и английское название), называются и\n"
                   u"не добавляются; с --also-existing добавляются и они.\n"
                   u"\n"
                   u"--copy-to копирует каталог ФАЙЛ (по умолчанию films.mdb в текущей папке) в пустую\n"
                   u"базу данных PostgreSQL по адресу АДРЕС (как у --server) без окна;\n"
                   u"--copy-from копирует каталог из базы данных на сервере в новый файл НОВЫЙ. Пароль\n"
                   u"берётся из ~/.pgpass; база, где уже есть таблицы каталога, и существующий файл\n"
                   u"не изменяются.\n"
                   u"\n"
                   u"Параметры:\n"_s;
    // A first pass finds the longest name so that the descriptions line up. With
    // "--also-existing", 15 characters, each name is padded to 17, which keeps at least two spaces
    // before the description.
    qsizetype width = 0;
    for (const QCommandLineOption &option : options)
        width = std::max(width, namesOf(option).size());
    for (const QCommandLineOption &option : options)
        text += u"  "_s + namesOf(option).leftJustified(width + 2) + option.description() + u'\n';
    return text;
}

// The argument an unknown option's name came from, as the user typed it.
QString typed(const QStringList &arguments, const QString &name)
{
    // The parser gives names without dashes or value, so each argument is cut the same way before
    // comparing: "--colour=red" becomes "--colour", then "colour". What is returned keeps the
    // user's dashes but drops "=red". The first argument is skipped, being the program's own name.
    for (const QString &argument : arguments.mid(1)) {
        QString bare = argument.section(u'=', 0, 0);
        if (bare.startsWith(u'-') && QStringView(bare).mid(bare.startsWith(u"--"_s) ? 2 : 1) == name)
            return bare;
    }
    // No argument matched as a whole, so the name is given the dashes it would usually have.
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// Qt's parser tells its other errors in English (no translation is loaded
// this early); the two it has are told here in Russian.
QString wrongValue(const QString &qtText)
{
    // Both patterns depend on the exact English wording of Qt's messages, and capture the option
    // as Qt quotes it.
    static const QRegularExpression missing(u"^Missing value after '(.*)'\\.$"_s);
    static const QRegularExpression unexpected(u"^Unexpected value after '(.*)'\\.$"_s);
    if (const QRegularExpressionMatch m = missing.match(qtText); m.hasMatch())
        return u"после параметра «"_s + m.captured(1) + u"» нужно значение."_s;
    if (const QRegularExpressionMatch m = unexpected.match(qtText); m.hasMatch())
        return u"параметр «"_s + m.captured(1) + u"» пишется без значения."_s;
    // A message with any other wording is still shown, in Qt's own words after a Russian lead.
    return u"ошибка в командной строке: "_s + qtText;
}

// Builds the refusal that the checks below return. Everything that names a catalogue or a source
// stays empty, which is what makes endsAtOnce() true; a refusal must not be made by adding an
// error to a partly filled line.
CommandLine wrong(const QString &what)
{
    CommandLine line;
    line.error = Program + u": "_s + what + u"\nСправка о параметрах: filmcat --help\n"_s;
    line.status = WrongCommandLine;
    return line;
}

// The URL of a server's address given on the command line into url; false
// with refusal the wrong command line when the text is none.
bool readAddress(const QString &text, QString &url, CommandLine &refusal)
{
    // An empty url is the sign of failure, and address.wrong then holds the reason. The caller's
    // url is written only on success.
    const ServerAddress address = ReadServerAddress(text);
    if (address.url.isEmpty()) {
        refusal = wrong(text.isEmpty() ? u"адрес сервера пустой."_s
                                       : u"адрес сервера «"_s + text + u"» записан неверно: "_s + address.wrong + u'.');
        return false;
    }
    url = address.url;
    return true;
}

// The one file named after the options into file, byDefault when none is;
// false with refusal the wrong command line when more are named (why one is
// told by oneOnly) or the name is empty (emptyName: SQLite would open a
// temporary database).
bool readFile(const QStringList &files, const QString &byDefault, const QString &oneOnly, const QString &emptyName,
              QString &file, CommandLine &refusal)
{
    // Too many names is tested first, and the first surplus one is told: for "a.mdb b.mdb c.mdb"
    // that is b.mdb. An empty name counts as given, so it is refused and not replaced by
    // byDefault.
    if (files.size() > 1)
        refusal = wrong(u"лишний аргумент «"_s + files[1] + u"»: "_s + oneOnly);
    else if (!files.isEmpty() && files[0].isEmpty())
        refusal = wrong(emptyName);
    else {
        file = files.isEmpty() ? byDefault : files[0];
        return true;
    }
    return false;
}

} // namespace

// The order of the checks matters: each branch relies on the earlier ones having ruled out the
// combinations it does not test itself. arguments must begin with the program's name, which the
// parser skips.
CommandLine ParseCommandLine(const QStringList &arguments)
{
    // The option objects serve twice: they are registered with the parser and are later the keys
    // for isSet() and value(). Those with a third text, the value's name, require a value.
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"показать эту справку и выйти"_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"показать версию программы и выйти"_s);
    const QCommandLineOption home(u"home"_s, u"без ФАЙЛА взять films.mdb в домашней папке, а не в текущей"_s);
    const QCommandLineOption import(u"import"_s, u"перенести каталог Access СТАРЫЙ.mdb в новый каталог"_s,
                                    u"СТАРЫЙ.mdb"_s);
    const QCommandLineOption importCsv(u"import-csv"_s, u"добавить в каталог фильмы из файла CSV"_s, u"ФИЛЬМЫ.csv"_s);
    const QCommandLineOption alsoExisting(u"also-existing"_s,
                                          u"с --import-csv добавить и фильмы, которые уже есть в каталоге"_s);
    const QCommandLineOption server(u"server"_s, u"открыть каталог в базе данных на сервере АДРЕС"_s, u"АДРЕС"_s);
    const QCommandLineOption copyTo(u"copy-to"_s, u"скопировать каталог в пустую базу данных на сервере АДРЕС"_s,
                                    u"АДРЕС"_s);
    const QCommandLineOption copyFrom(u"copy-from"_s, u"скопировать каталог с сервера АДРЕС в новый файл"_s,
                                      u"АДРЕС"_s);
    QCommandLineParser parser;
    // Qt's options are written with one dash: "-platform offscreen".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(home);
    parser.addOption(server);
    parser.addOption(import);
    parser.addOption(importCsv);
    parser.addOption(alsoExisting);
    parser.addOption(copyTo);
    parser.addOption(copyFrom);
    parser.addOptions(qtOptions());

    // parse() only reports failure, where process() would print a message and end the program
    // itself. That leaves the wording and the exit status to wrong().
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // A failure with no unknown names is about an option's value, missing or not expected.
        if (unknown.isEmpty())
            return wrong(wrongValue(parser.errorText()));
        QStringList shown;
        // All unknown options are told in one message, so the user need not find them one run at a
        // time.
        for (const QString &name : unknown)
            shown.append(u'«' + typed(arguments, name) + u'»');
        return wrong((unknown.size() == 1 ? u"неизвестный параметр "_s : u"неизвестные параметры "_s)
                     + shown.join(u", "_s) + u'.');
    }
    CommandLine line;
    // Asked for help, the run shows it even beside options that could not be combined, as those
    // checks come later. An unknown option has already been refused above. Status stays 0.
    if (parser.isSet(help)) {
        line.output = helpText({help, version, home, server, import, importCsv, alsoExisting, copyTo, copyFrom});
        return line;
    }
    if (parser.isSet(version)) {
        line.output = Program + u' ' + QLatin1StringView(FILMCAT_VERSION) + u'\n';
        return line;
    }
    const QStringList files = parser.positionalArguments();
    // The menu's entry runs in whatever folder its launcher is in: it names the home.
    const QString byDefault = parser.isSet(home) ? QDir::home().filePath(u"films.mdb"_s) : u"films.mdb"_s;
    // Each flag counts as 0 or 1, so two of the three, or all of them, give a sum above 1.
    if (int(parser.isSet(import)) + int(parser.isSet(copyTo)) + int(parser.isSet(copyFrom)) > 1)
        return wrong(u"параметры --import, --copy-to и --copy-from не сочетаются: за один запуск переносится "
                     u"или копируется один каталог."_s);
    if (parser.isSet(importCsv)
        && (parser.isSet(import) || parser.isSet(copyTo) || parser.isSet(copyFrom) || parser.isSet(server)))
        return wrong(u"параметр --import-csv не сочетается с --import, --server, --copy-to и --copy-from: "
                     u"фильмы из файла CSV добавляются в файл каталога."_s);
    // On its own the flag would otherwise be dropped without a word, as only the CSV branch reads
    // it.
    if (parser.isSet(alsoExisting) && !parser.isSet(importCsv))
        return wrong(u"параметр --also-existing действует только вместе с --import-csv."_s);
    if (parser.isSet(importCsv)) {
        line.importCsv = parser.value(importCsv);
        line.alsoExisting = parser.isSet(alsoExisting);
        // An empty value, as in "--import-csv=", counts as set. Let through, it would make
        // endsAtOnce() true with nothing to print and status 0.
        if (line.importCsv.isEmpty())
            return wrong(u"имя файла CSV пустое."_s);
        // refused is returned and not line, whose importCsv is already filled and would make the
        // run look like a valid one.
        if (CommandLine refused; !readFile(files, byDefault, u"фильмы добавляются в один каталог."_s,
                                           u"имя файла каталога пустое."_s, line.csvInto, refused))
            return refused;
        return line;
    }
    if (parser.isSet(server)) {
        if (parser.isSet(import) || parser.isSet(copyTo) || parser.isSet(copyFrom))
            return wrong(u"параметр --server не сочетается с --import, --copy-to и --copy-from: для копирования "
                         u"адрес сервера указывается в них самих."_s);
        // The address takes the place of a file, so there is no default here and a positional
        // argument is an error.
        if (!files.isEmpty())
            return wrong(u"лишний аргумент «"_s + files[0]
                         + u"»: программа открывает либо файл, либо каталог на "
                           u"сервере."_s);
        // The server's url goes into the same field as a file's path; later code tells them apart
        // with ServerCatalogue::IsAddress.
        if (CommandLine refused; !readAddress(parser.value(server), line.catalogue, refused))
            return refused;
        line.named = true;
        return line;
    }
    if (parser.isSet(copyTo) || parser.isSet(copyFrom)) {
        // Exactly one of the two is set here, as both together were refused above. The flag picks
        // the option to read and the field to fill, which must stay in step.
        const bool to = parser.isSet(copyTo);
        if (CommandLine refused;
            !readAddress(parser.value(to ? copyTo : copyFrom), to ? line.copyTo : line.copyFrom, refused))
            return refused;
        // Copying from a server must name its new file. Without this test readFile would fall back
        // on films.mdb, which is meant for the other direction.
        if (!to && files.isEmpty())
            return wrong(u"после адреса сервера нужно имя нового файла каталога."_s);
        if (CommandLine refused; !readFile(files, byDefault, u"копируется один каталог."_s,
                                           u"имя файла каталога пустое."_s, line.copyFile, refused))
            return refused;
        return line;
    }
    if (parser.isSet(import)) {
        line.importFrom = parser.value(import);
        // importFrom is what marks this kind of run, so an empty one would pass for a run that
        // ends at once.
        if (line.importFrom.isEmpty())
            return wrong(u"имя файла Access пустое."_s);
        if (CommandLine refused; !readFile(files, byDefault, u"перенос пишет один новый каталог."_s,
                                           u"имя нового каталога пустое."_s, line.importTo, refused))
            return refused;
        return line;
    }
    if (CommandLine refused; !readFile(files, byDefault, u"программа открывает один каталог."_s,
                                       u"имя файла каталога пустое."_s, line.catalogue, refused))
        return refused;
    // A file is a file, even one whose name reads as a server's address.
    if (ServerCatalogue::IsAddress(line.catalogue))
        line.catalogue.prepend(u"./"_s);
    // Asks about the arguments and not line.catalogue, which is filled in either case. films.mdb
    // taken by default leaves this false, with --home too.
    line.named = !files.isEmpty();
    return line;
}

// Keeps argv[0], since ParseCommandLine expects the program's name in first place.
QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

// To be called only when endsAtOnce() holds. An empty text writes nothing, so output and error
// need no test, and each brings its own line end because fputs adds none.
int EndAtOnce(const CommandLine &line)
{
    std::fputs(line.output.toUtf8().constData(), stdout);
    std::fputs(line.error.toUtf8().constData(), stderr);
    std::fflush(stdout);
    return line.status;
}
