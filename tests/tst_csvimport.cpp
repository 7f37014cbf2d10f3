// Films from a CSV file: files the test writes, read and checked against a
// real catalogue file; every hostile file and refused row told in Russian with
// its line, the catalogue unchanged; a good file's films, actors, categories
// and boxes as the catalogue then holds them; films already there; the
// program's command line run as a process of its own; and the dialog driven
// as the user would, without a display.
#include "data/CsvImport.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"
#include "ui/dialogs/ImportCsv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace CsvImport;

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// A file as the user is shown it.
QString shown(const QString &path)
{
    return u"«"_s + path + u"»"_s;
}

// Every row of the tables an import writes, to tell that nothing changed.
QString contents(const CatalogueFixture &fixture)
{
    QStringList tables;
    for (const auto &[row, table] : {std::pair{u"IndFilm || quote(NameR) || quote(NameE) || quote(Prim) || "
                                               u"quote(toBox) || quote(STime)"_s,
                                               u"Film"_s},
                                     {u"IndBox || quote(Nomer)"_s, u"Box"_s},
                                     {u"IndAct || quote(Name)"_s, u"Actor"_s},
                                     {u"IndCat || quote(Name)"_s, u"Category"_s},
                                     {u"IndLAct || ',' || toFilm || ',' || toAct"_s, u"ListAct"_s},
                                     {u"IndLCat || ',' || toFilm || ',' || toCat"_s, u"ListCat"_s}})
        tables.append(
            fixture.scalar(u"SELECT group_concat(row, ';') FROM (SELECT "_s + row + u" AS row FROM "_s + table + u')')
                .toString());
    return tables.join(u'\n');
}

// The dry run's refusals, or why the file or the columns were refused; a
// write after them must refuse too.
QString refusalOf(const QString &file)
{
    try {
        const Sheet sheet = Read(file);
        const QList<Column> columns = Recognise(sheet.titles);
        const QString refused = Shown(Check(sheet, columns).refused);
        try {
            Write(sheet, columns, true);
        } catch (const CsvError &) {
            return refused;
        }
        return u"written: "_s + refused;
    } catch (const CsvError &error) {
        return Report::Reason(error);
    }
}

QStringList captions(const QList<Column> &columns)
{
    QStringList names;
    for (Column column : columns)
        names.append(Caption(column));
    return names;
}

// Picks an entry of a combo box as the user does: its list opened, the entry clicked.
void choose(QComboBox *box, const QString &caption)
{
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex entry = list->model()->index(box->findText(caption), 0);
    QVERIFY(entry.isValid());
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(box->currentText(), caption);
}

struct Run {
    int status = -1;
    QString err;
};

// The program itself in a working folder, with a home of its own.
Run runProgram(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    env.insert(u"HOME"_s, folder + u"/home"_s);
    env.insert(u"XDG_STATE_HOME"_s, folder + u"/home/state"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, folder + u"/home/config"_s);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(FILMCAT), arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCsvImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Application.Title = u"Список фильмов"_s; }
    void init();
    void cleanup();

    void hostileFilesAndRowsAreRefused_data();
    void hostileFilesAndRowsAreRefused();
    void titlesAreRecognised_data();
    void titlesAreRecognised();
    void wrongChoicesOfColumnsAreRefused_data();
    void wrongChoicesOfColumnsAreRefused();
    void runningTimes_data();
    void runningTimes();
    void goodFileIsLoaded();
    void filmsAlreadyThereAreNamed_data();
    void filmsAlreadyThereAreNamed();
    void commandLine_data();
    void commandLine();
    void dialogLoadsWhatTheUserChose();
    void dialogCancelWritesNothing();
    void boxDeletedMeanwhileWritesNothing();
    void commandAsksForTheFile();

private:
    QString write(const QByteArray &bytes, const QString &name = u"films.csv"_s) const;
    CatalogueFixture *m_fixture = nullptr;
};

void TestCsvImport::init()
{
    m_fixture = new CatalogueFixture;
    m_fixture->seed();
    m_fixture->open();
}

void TestCsvImport::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
}

QString TestCsvImport::write(const QByteArray &bytes, const QString &name) const
{
    const QString path = m_fixture->dirPath() + u'/' + name;
    writeBytes(path, bytes);
    return path;
}

void TestCsvImport::hostileFilesAndRowsAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("stands"); // what is at the name: "file", "fifo", "folder", "nothing", "huge"
    QTest::addColumn<QString>("told");   // %1: the file, as shown

    const auto file = [](const char *name, const QByteArray &bytes, const QString &told) {
        QTest::newRow(name) << bytes << u"file"_s << told;
    };
    file("a quote not closed", utf8(u"Название,Время\n\"Брат,1:40\nЁлки,1:30\n"_s),
         u"Строка 2 файла %1: кавычка, которой открыто поле, не закрыта до конца файла."_s);
    file("text after a closing quote", utf8(u"Название\n\"Брат\"ишка\n"_s),
         u"Строка 2 файла %1: после кавычки, которой закрыто поле, идёт ещё текст; кавычка внутри поля в кавычках "
         u"пишется дважды (\"\")."_s);
    file("a NUL byte", utf8(u"Название\nБрат\nЁл"_s) + QByteArray(1, '\0') + utf8(u"ки\n"_s),
         u"Строка 3 файла %1: в файле нулевой байт: это не текст, а файл другого рода."_s);
    file("a 10 MB field", utf8(u"Название,Примечание\nБрат,"_s) + QByteArray(10 << 20, 'a') + '\n',
         u"Строка 2 файла %1: поле длиннее 8192 байт, а в каталоге таких длинных текстов нет."_s);
    file("a 10 MB field in quotes",
         utf8(u"Название,Примечание\nБрат,1:40\nЁлки,\"\n"_s) + QByteArray(10 << 20, 'a') + "\"\n",
         u"Строка 3 файла %1: поле длиннее 8192 байт, а в каталоге таких длинных текстов нет; возможно, не закрыта "
         u"кавычка, которой оно открыто."_s);
    file("Windows-1251", utf8(u"Название;Коробка\nБрат;A1\n"_s) + "\xc5\xeb\xea\xe8;A1\n",
         u"Строка 3 файла %1: текст не в кодировке UTF-8 (возможно, в Windows-1251). Сохраните файл в кодировке "
         u"UTF-8 (в электронной таблице — «CSV UTF-8») и загрузите его снова."_s);
    file("more films than a collection has", "Title\n" + QByteArray("x\n").repeated(MostFilms + 1),
         u"Строка 100002 файла %1: в файле больше 100000 фильмов; разделите его на части."_s);
    file("more columns than a film has", QByteArray("Title").append(QByteArray(",x").repeated(MostColumns)) + '\n',
         u"Строка 1 файла %1: полей больше 64."_s);
    file("empty", QByteArray(), u"Файл %1 пуст."_s);
    file("titles alone", "\xEF\xBB\xBFTitle,Box\r\n\r\n",
         u"В файле %1 нет ни одной строки с фильмом после строки заголовков."_s);
    file("no column of titles", utf8(u"Год,Время\n1997,1:40\n"_s),
         u"Не выбран столбец с названием фильма: укажите, какой столбец — «Название» или «Название (англ.)»."_s);
    QTest::newRow("a FIFO") << QByteArray() << u"fifo"_s << u"%1 — это именованный канал (FIFO), а не файл."_s;
    QTest::newRow("a folder") << QByteArray() << u"folder"_s << u"%1 — это папка, а не файл."_s;
    QTest::newRow("nothing") << QByteArray() << u"nothing"_s
                             << u"Не удаётся прочитать файл %1: файл или папка не найдены."_s;
    QTest::newRow("larger than a list of films")
        << QByteArray() << u"huge"_s << u"Файл %1 больше 64 МБ: это не список фильмов для загрузки."_s;

    // Rows the dry run refuses, every one named.
    file("a box the catalogue has not", utf8(u"Название,Коробка\nБрат,a1\nЁлки,Z9\n"_s),
         u"Строка 3: нет коробки «Z9»."_s);
    const QString notATime = u"записано не как Ч:ММ, Ч:ММ:СС или число минут (меньше суток)."_s;
    file("malformed times", utf8(u"Название;Время\nА;1:75\nБ;24:00\nВ;1440\nГ;1ч 30м\nД;1:30\n"_s),
         u"Строка 2: время «1:75» "_s + notATime + u"\nСтрока 3: время «24:00» "_s + notATime
             + u"\nСтрока 4: время «1440» "_s + notATime + u"\nСтрока 5: время «1ч 30м» "_s + notATime);
    // As the file counts them: an emoji is one character.
    file("a title too long", utf8(u"Title\n"_s + QString(u"😀"_s).repeated(60) + u'\n' + QString(61, u'ж') + u'\n'),
         u"Строка 3: «Название» длиннее 60 знаков (61)."_s);
    file("a note and an actor too long",
         utf8(u"Название,Примечание,Актёры\nБрат,"_s + QString(101, u'п') + u',' + QString(51, u'ж') + u'\n'),
         u"Строка 2: «Примечание» длиннее 100 знаков (101); имя актёра «"_s + QString(40, u'ж')
             + u"…» длиннее 50 знаков (51)."_s);
    file("a category too long", utf8(u"Название,Категории\nБрат,\"Драма; "_s + QString(51, u'к') + u"\"\n"_s),
         u"Строка 2: категория «"_s + QString(40, u'к') + u"…» длиннее 50 знаков (51)."_s);
    file("no title", utf8(u"Название,Название (англ.),Время\n,,1:30\n"_s), u"Строка 2: нет названия фильма."_s);
    file("more fields than titles", utf8(u"Название\nБрат,лишнее\nЁлки,\n"_s),
         u"Строка 2: полей больше, чем столбцов в первой строке (1)."_s);
    file("several faults of one row", utf8(u"Название,Коробка,Время\n\"Брат\nдва\",Z9,95 мин\n"_s),
         u"Строка 2: время «95 мин» "_s + notATime.chopped(1) + u"; нет коробки «Z9»."_s);
}

void TestCsvImport::hostileFilesAndRowsAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, stands);
    QFETCH(QString, told);
    const QString before = contents(*m_fixture);
    const QString path = m_fixture->dirPath() + u"/фильмы.csv"_s;
    if (stands == u"file"_s)
        writeBytes(path, bytes);
    else if (stands == u"fifo"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (stands == u"folder"_s)
        QVERIFY(QDir().mkpath(path));
    else if (stands == u"huge"_s) {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(MostFileBytes + 1)); // a hole: no disk taken
    }
    QCOMPARE(refusalOf(path), told.arg(shown(path)));
    QCOMPARE(contents(*m_fixture), before);
}

void TestCsvImport::titlesAreRecognised_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("columns");
    const QStringList all = {u"Название"_s, u"Название (англ.)"_s, u"Время"_s,    u"Примечание"_s,
                             u"Коробка"_s,  u"Актёры"_s,           u"Категории"_s};
    QTest::newRow("Russian") << all << all;
    QTest::newRow("English") << QStringList{u"Title"_s, u"English title"_s, u"Running time"_s, u"Note"_s,
                                            u"Box"_s,   u"Actors"_s,        u"Categories"_s}
                             << all;
    QTest::newRow("as people write them")
        << QStringList{u" НАЗВАНИЕ "_s, u"№ коробки"_s, u"Актеры"_s, u"жанр"_s, u"Год"_s, u"time"_s, u""_s}
        << QStringList{u"Название"_s,         u"Коробка"_s, u"Актёры"_s,          u"Категории"_s,
                       u"— не загружать —"_s, u"Время"_s,   u"— не загружать —"_s};
    QTest::newRow("a title twice: the second is the user's to choose")
        << QStringList{u"Title"_s, u"Название"_s} << QStringList{u"Название"_s, u"— не загружать —"_s};
}

void TestCsvImport::titlesAreRecognised()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, columns);
    QCOMPARE(captions(Recognise(titles)), columns);
}

void TestCsvImport::wrongChoicesOfColumnsAreRefused_data()
{
    QTest::addColumn<QList<Column>>("columns");
    QTest::addColumn<QString>("told");
    QTest::newRow("one thing twice")
        << QList<Column>{Column::Title, Column::Box, Column::Title}
        << u"Столбцы 1 («Имя») и 3 («Другое имя») оба выбраны как «Название»: для одного из них выберите другое."_s;
    QTest::newRow("no title")
        << QList<Column>{Column::None, Column::Box, Column::Note}
        << u"Не выбран столбец с названием фильма: укажите, какой столбец — «Название» или «Название (англ.)»."_s;
}

void TestCsvImport::wrongChoicesOfColumnsAreRefused()
{
    QFETCH(QList<Column>, columns);
    QFETCH(QString, told);
    const Sheet sheet = Read(write(utf8(u"Имя,Коробка,Другое имя\nБрат,A1,Brother\n"_s)));
    const QString before = contents(*m_fixture);
    for (const bool writing : {false, true}) {
        try {
            if (writing)
                Write(sheet, columns, false);
            else
                Check(sheet, columns);
            QFAIL("not refused");
        } catch (const CsvError &error) {
            QCOMPARE(Report::Reason(error), told);
        }
    }
    QCOMPARE(contents(*m_fixture), before);
}

void TestCsvImport::runningTimes_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("H:MM") << u"1:30"_s << QVariant(0.0625);
    QTest::newRow("HH:MM") << u"02:15"_s << QVariant(2.25 / 24);
    QTest::newRow("H:MM:SS") << u"1:30:36"_s << QVariant(5436.0 / 86400);
    QTest::newRow("minutes") << u"95"_s << QVariant(95.0 / 1440);
    QTest::newRow("the last minute of a day") << u"23:59"_s << QVariant(1439.0 / 1440);
    QTest::newRow("none") << u""_s << QVariant();
    QTest::newRow("nought") << u"0:00"_s << QVariant();
}

void TestCsvImport::runningTimes()
{
    QFETCH(QString, cell);
    QFETCH(QVariant, stored);
    const Sheet sheet = Read(write(utf8(u"Название,Время\nНовый,"_s + cell + u'\n')));
    QCOMPARE(Write(sheet, Recognise(sheet.titles), false), 1);
    const QVariant time = m_fixture->scalar(u"SELECT STime FROM Film WHERE NameR = 'Новый'"_s);
    QCOMPARE(time.isNull(), stored.isNull());
    if (!stored.isNull())
        QVERIFY2(qAbs(time.toDouble() - stored.toDouble()) < 1e-12, qPrintable(time.toString()));
}

void TestCsvImport::goodFileIsLoaded()
{
    // A spreadsheet's export: its mark, semicolons, CRLF, quotes around
    // separators, doubled quotes and a line break, the quote it puts before
    // a formula-looking cell.
    const QString path = write(
        "\xEF\xBB\xBF"
        + utf8(u"Название;Название (англ.);Время;Примечание;Коробка;Актёры;Категории\r\n"
               u"\"Брат 2\";Brother 2;2:02;\"Диск 1; \"\"режиссёрская\"\" версия\";b2;\"киану ривз; Новый Актёр\";"
               u"\"драма, Новая\"\r\n"
               u"'=1+2;=SUM(A1);95;\"две\r\nстроки\";;\"Бодров, Сергей; Новый актёр\";новая\r\n"
               u"'Round Midnight;'-5;;+7 @ночь;пустая;;\r\n"
               u";;;;;;\r\n"_s));
    const Sheet sheet = Read(path);
    QCOMPARE(sheet.separator, u';');
    QCOMPARE(sheet.rows.size(), 3); // the empty row left out
    QCOMPARE(sheet.rows[2].line, 5);
    const QList<Column> columns = Recognise(sheet.titles);
    const Checked checked = Check(sheet, columns);
    QCOMPARE(Shown(checked.refused), QString());
    QCOMPARE(checked.present.size(), 0);
    QCOMPARE(Write(sheet, columns, false), 3);

    QCOMPARE(m_fixture
                 ->scalar(u"SELECT group_concat(quote(NameR) || quote(NameE) || quote(Prim) || toBox || toDir || "
                          u"quote(round(STime * 1440)), ';') FROM (SELECT * FROM Film WHERE IndFilm > 5 "
                          u"ORDER BY IndFilm)"_s)
                 .toString(),
             u"'Брат 2''Brother 2''Диск 1; \"режиссёрская\" версия'20122.0;"
             u"'=1+2''=SUM(A1)''две строки'0095.0;"
             u"'''Round Midnight''-5''+7 @ночь'30NULL"_s);
    // Names as the catalogue's text rules compare them: those there are
    // linked, new ones made once.
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(IndAct || Name, ';') FROM Actor"_s).toString(),
             u"1Киану Ривз;2Сергей Бодров;3Одри Тоту;4Новый Актёр;5Бодров, Сергей"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(IndCat || Name, ';') FROM Category"_s).toString(),
             u"1Фантастика;2Комедия;3Драма;4Новая"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(toFilm || '-' || toAct, ';') FROM ListAct WHERE toFilm > 5"_s)
                 .toString(),
             u"6-1;6-4;7-5;7-4"_s);
    QCOMPARE(m_fixture->scalar(u"SELECT group_concat(toFilm || '-' || toCat, ';') FROM ListCat WHERE toFilm > 5"_s)
                 .toString(),
             u"6-3;6-4;7-4"_s);
}

void TestCsvImport::filmsAlreadyThereAreNamed_data()
{
    QTest::addColumn<bool>("alsoPresent");
    QTest::addColumn<int>("added");
    QTest::newRow("left out") << false << 1;
    QTest::newRow("added too, as asked") << true << 4;
}

void TestCsvImport::filmsAlreadyThereAreNamed()
{
    QFETCH(bool, alsoPresent);
    QFETCH(int, added);
    // "Ёлки"/"Yolki" is there: "е" is "ё" and the case does not count;
    // "Брат" alone is another film than "Брат"/"Brother".
    const Sheet sheet = Read(write(utf8(u"Title,English title\nМАТРИЦА,the matrix\nелки,YOLKI\nБрат,\n"
                                        u"Матрица,The Matrix\n"_s)));
    const QList<Column> columns = Recognise(sheet.titles);
    const Checked checked = Check(sheet, columns);
    QCOMPARE(Shown(checked.present), u"Строка 2: фильм «МАТРИЦА» / «the matrix» уже есть в каталоге.\n"
                                     u"Строка 3: фильм «елки» / «YOLKI» уже есть в каталоге.\n"
                                     u"Строка 5: фильм «Матрица» / «The Matrix» уже есть в каталоге."_s);
    QCOMPARE(checked.toAdd(alsoPresent), added);
    QCOMPARE(Write(sheet, columns, alsoPresent), added);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s).toInt(), 5 + added);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE NameR = 'Брат' AND NameE = ''"_s).toInt(), 1);

    // A second load of the same file finds its own films there.
    const Checked again = Check(sheet, columns);
    QCOMPARE(again.present.size(), 4);
    QCOMPARE(again.toAdd(false), 0);
}

void TestCsvImport::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // "films.csv" is the file written, in the working folder
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("told"); // how standard error ends; %1: the working folder
    QTest::addColumn<int>("films");    // in the catalogue afterwards

    const QByteArray good =
        utf8(u"Название,Название (англ.),Коробка,Год\nБрат 2,Brother 2,B2,2000\nМатрица,The Matrix,A1,1999\n"
             u"Новый,,,\n"_s);
    const QString present = u"Строка 3: фильм «Матрица» / «The Matrix» уже есть в каталоге.\n"_s;
    QTest::newRow("films added")
        << QStringList{u"--import-csv"_s, u"films.csv"_s} << good << 0
        << u"Не загружены столбцы с незнакомыми названиями: «Год».\n"
           u"Не добавлены фильмы, которые уже есть в каталоге (добавить и их: --also-existing):\n"_s
               + present + u"В каталог «%1/films.mdb» добавлено фильмов: 2.\n"_s
        << 7;
    QTest::newRow("those already there too")
        << QStringList{u"--import-csv"_s, u"films.csv"_s, u"--also-existing"_s} << good << 0
        << u"Добавлены ещё раз фильмы, которые уже были в каталоге:\n"_s + present
               + u"В каталог «%1/films.mdb» добавлено фильмов: 3.\n"_s
        << 8;
    QTest::newRow("the catalogue named") << QStringList{u"--import-csv"_s, u"films.csv"_s, u"films.mdb"_s}
                                         << QByteArray("Title\nNew\n") << 0
                                         << u"В каталог «%1/films.mdb» добавлено фильмов: 1.\n"_s << 6;
    QTest::newRow("rows refused")
        << QStringList{u"--import-csv"_s, u"films.csv"_s}
        << utf8(u"Название,Коробка,Время\nБрат 2,B2,1:30\nНовый,Z9,1:30\nЕщё,,полтора часа\n"_s) << 1
        << u"filmcat: Фильмы не загружены; каталог не изменён.\n\nЭти строки файла «%1/films.csv» загрузить нельзя:\n"
           u"Строка 3: нет коробки «Z9».\n"
           u"Строка 4: время «полтора часа» записано не как Ч:ММ, Ч:ММ:СС или число минут (меньше суток).\n"_s
        << 5;
    QTest::newRow("a FIFO of films") << QStringList{u"--import-csv"_s, u"fifo.csv"_s} << QByteArray() << 1
                                     << u"filmcat: Фильмы не загружены; каталог не изменён.\n\n«%1/fifo.csv» — это "
                                        u"именованный канал (FIFO), а не файл.\n"_s
                                     << 5;
    QTest::newRow("no catalogue there")
        << QStringList{u"--import-csv"_s, u"films.csv"_s, u"other.mdb"_s} << good << 1
        << u"filmcat: Фильмы не загружены; каталог не изменён.\n\nКаталог «%1/other.mdb» не найден.\n"_s << 5;
    QTest::newRow("--also-existing alone")
        << QStringList{u"--also-existing"_s} << good << 2
        << u"filmcat: параметр --also-existing действует только вместе с --import-csv.\n"
           u"Справка о параметрах: filmcat --help\n"_s
        << 5;
    QTest::newRow("with --import") << QStringList{u"--import-csv"_s, u"films.csv"_s, u"--import"_s, u"old.mdb"_s}
                                   << good << 2
                                   << u"filmcat: параметр --import-csv не сочетается с --import, --server, --copy-to "
                                      u"и --copy-from: фильмы из файла CSV добавляются в файл каталога.\n"
                                      u"Справка о параметрах: filmcat --help\n"_s
                                   << 5;
}

void TestCsvImport::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, csv);
    QFETCH(int, status);
    QFETCH(QString, told);
    QFETCH(int, films);
    m_fixture->close(); // the program's own run is the one on the file
    const QString folder = m_fixture->dirPath();
    write(csv);
    QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/fifo.csv"_s).constData(), 0600), 0);
    const QString before = contents(*m_fixture);
    const Run run = runProgram(folder, arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(run.err.endsWith(told.arg(folder)), qPrintable(run.err));
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film"_s).toInt(), films);
    if (status != 0)
        QCOMPARE(contents(*m_fixture), before);
    QVERIFY(!QFile::exists(folder + u"/other.mdb"_s));
}

void TestCsvImport::dialogLoadsWhatTheUserChose()
{
    const QString path = write(utf8(u"Имя;Название (англ.);Коробка;Актёры\n"
                                    u"Брат 2;Brother 2;Z9;Сергей Бодров\n"
                                    u"Матрица;The Matrix;A1;\n"
                                    u"Новый;New;b2;Новый Актёр\n"_s));
    MessageBoxAnswer answer(QMessageBox::Ok);
    qsizetype added = -1;
    const Gui::DialogUse use = Gui::useDialog<TFormImportCsv>(
        [](TFormImportCsv &form) {
            // The file's first rows, under their titles and line numbers, and what each column was taken for.
            QCOMPARE(form.Preview->rowCount(), 4);
            QCOMPARE(form.Preview->horizontalHeaderItem(0)->text(), u"Имя"_s);
            QCOMPARE(form.Preview->verticalHeaderItem(1)->text(), u"2"_s);
            QCOMPARE(form.Preview->item(3, 3)->text(), u"Новый Актёр"_s);
            QStringList chosen;
            for (QComboBox *choice : std::as_const(form.Columns))
                chosen.append(choice->currentText());
            QCOMPARE(chosen, (QStringList{u"— не загружать —"_s, u"Название (англ.)"_s, u"Коробка"_s, u"Актёры"_s}));
            QVERIFY(form.Refusals->toPlainText().startsWith(u"Строка 2: нет коробки «Z9»."_s));
            QVERIFY(!form.LoadBtn->isEnabled());

            choose(form.Columns[0], u"Название (англ.)"_s);
            QCOMPARE(form.Refusals->toPlainText(), u"Столбцы 1 («Имя») и 2 («Название (англ.)») оба выбраны как "
                                                   u"«Название (англ.)»: для одного из них выберите другое."_s);
            QVERIFY(!form.LoadBtn->isEnabled());
            choose(form.Columns[0], u"Название"_s);
            QVERIFY(!form.LoadBtn->isEnabled());
            // The box is not loaded: nothing is refused any more.
            choose(form.Columns[2], u"— не загружать —"_s);
            QCOMPARE(form.Summary->text(), u"Будет добавлено фильмов: 2."_s);
            QCOMPARE(form.Refusals->toPlainText(),
                     u"Не будут добавлены:\nСтрока 3: фильм «Матрица» / «The Matrix» уже есть в каталоге."_s);
            QCOMPARE(form.AlsoPresent->text(), u"Добавить и фильмы, которые уже есть в каталоге (1)"_s);
            QVERIFY(form.AlsoPresent->isEnabled() && !form.AlsoPresent->isChecked());
            Gui::click(form.AlsoPresent);
            QCOMPARE(form.Summary->text(), u"Будет добавлено фильмов: 3."_s);
            Gui::click(form.AlsoPresent);
            QCOMPARE(form.Summary->text(), u"Будет добавлено фильмов: 2."_s);
            QVERIFY(form.LoadBtn->isEnabled());
            Gui::click(form.LoadBtn);
        },
        [&] { added = ImportCsvFile(nullptr, path); });
    QVERIFY(use.came);
    QVERIFY(use.endedByUser);
    QCOMPARE(added, 2);
    QCOMPARE(answer.text, u"Загружено фильмов: 2."_s);
    QCOMPARE(m_fixture
                 ->scalar(u"SELECT group_concat(NameR || '/' || NameE || '/' || toBox, ';') FROM Film "
                          u"WHERE IndFilm > 5"_s)
                 .toString(),
             u"Брат 2/Brother 2/0;Новый/New/0"_s);
    QCOMPARE(m_fixture
                 ->scalar(u"SELECT group_concat(Name, ';') FROM (SELECT Name FROM Actor A JOIN ListAct L ON "
                          u"L.toAct = A.IndAct WHERE L.toFilm > 5 ORDER BY L.IndLAct)"_s)
                 .toString(),
             u"Сергей Бодров;Новый Актёр"_s);
}

void TestCsvImport::dialogCancelWritesNothing()
{
    const QString path = write(utf8(u"Название\nБрат 2\n"_s));
    const QString before = contents(*m_fixture);
    qsizetype added = -1;
    const Gui::DialogUse use = Gui::useDialog<TFormImportCsv>(
        [](TFormImportCsv &form) {
            QVERIFY(form.LoadBtn->isEnabled());
            QVERIFY(!form.AlsoPresent->isEnabled());
            Gui::click(form.CancBtn);
        },
        [&] { added = ImportCsvFile(nullptr, path); });
    QVERIFY(use.came && use.endedByUser);
    QCOMPARE(added, 0);
    QCOMPARE(contents(*m_fixture), before);
}

// Another program deletes a film's box while the dialog shows the file as
// loadable: «Загрузить» writes nothing, tells which row it cannot load now,
// and the dialog shows the file as the catalogue now is.
void TestCsvImport::boxDeletedMeanwhileWritesNothing()
{
    const QString path = write(utf8(u"Название;Коробка\nБрат 2;A1\nНовый;b2\n"_s));
    MessageBoxAnswer answer(QMessageBox::Ok);
    QString before;
    const Gui::DialogUse use = Gui::useDialog<TFormImportCsv>(
        [&](TFormImportCsv &form) {
            QVERIFY(form.LoadBtn->isEnabled());
            m_fixture->exec(u"DELETE FROM Box WHERE Nomer = 'B2'"_s);
            before = contents(*m_fixture);
            Gui::click(form.LoadBtn);
            QVERIFY(answer.answered);
            QVERIFY(form.isVisible());
            QCOMPARE(form.Refusals->toPlainText(), u"Строка 3: нет коробки «b2»."_s);
            QVERIFY(!form.LoadBtn->isEnabled());
            Gui::click(form.CancBtn);
        },
        [&] { QCOMPARE(ImportCsvFile(nullptr, path), 0); });
    QVERIFY(use.came && use.endedByUser);
    QCOMPARE(answer.text, u"Фильмы не загружены; каталог не изменён.\n\nПосле проверки файла другая программа "
                          u"изменила каталог, и теперь эти строки загрузить нельзя:\nСтрока 3: нет коробки «b2»."
                          u"\nНичего не записано."_s);
    QCOMPARE(contents(*m_fixture), before);
}

void TestCsvImport::commandAsksForTheFile()
{
    const QString path = write(utf8(u"Название\nБрат 2\n"_s));
    MessageBoxAnswer answer(QMessageBox::Ok);
    std::shared_ptr<bool> formCame;
    QStringList filters;
    const auto fileAsked = Gui::onNextDialog([&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        filters = files->nameFilters();
        formCame = Gui::onNextDialog([](QDialog *form) { Gui::click(Gui::buttonOf(form, u"Загрузить"_s)); });
        files->selectFile(path);
        QMetaObject::invokeMethod(files, &QDialog::accept); // as its Open button does
    });
    QVERIFY(ImportCsvExecute(nullptr));
    QVERIFY(*fileAsked);
    QVERIFY(formCame && *formCame);
    QCOMPARE(filters.value(0), u"Файлы CSV (*.csv)"_s);
    QCOMPARE(answer.text, u"Загружено фильмов: 1."_s);
    QCOMPARE(m_fixture->scalar(u"SELECT count(*) FROM Film WHERE NameR = 'Брат 2'"_s).toInt(), 1);
}

FILMCAT_GUI_TEST_MAIN(TestCsvImport)
#include "tst_csvimport.moc"
