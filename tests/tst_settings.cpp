// What the main window remembers between runs: its size, place, maximised
// state and every grid's column widths and order, changed by the user in one
// run and found again in the next (each run a window of its own over the
// catalogue, made as the program makes it), though never its tab; a settings
// file that is damaged or another's is read value by value, each value that
// cannot be right passed over, and never keeps the program from starting; the
// next close writes a whole file again. The settings live in a temporary
// folder (XDG_CONFIG_HOME), a fresh one for each case.
#include "app/Program.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DBGrid.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Column {
    QString field;
    int width = 0;
    bool operator==(const Column &) const = default;
};

// What the window remembers, as it stands.
struct Layout {
    QRect geometry; // when not maximised
    bool maximized = false;
    int tab = -1;
    QMap<QString, QList<Column>> grids; // each grid's columns in the order shown
    bool operator==(const Layout &) const = default;

    void reorder(const QString &grid, const QStringList &fields)
    {
        QList<Column> &columns = grids[grid];
        for (qsizetype place = 0; place < fields.size(); ++place)
            for (qsizetype i = place; i < columns.size(); ++i)
                if (columns[i].field == fields[place])
                    columns.move(i, place);
    }
    void widen(const QString &grid, const QString &field, int width)
    {
        for (Column &column : grids[grid])
            if (column.field == field)
                column.width = width;
    }
};

QString describe(const Layout &layout)
{
    const QRect &g = layout.geometry;
    QString text = u"%1,%2 %3×%4%5, tab %6"_s.arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height())
                       .arg(layout.maximized ? u" maximised"_s : QString())
                       .arg(layout.tab);
    for (auto grid = layout.grids.begin(); grid != layout.grids.end(); ++grid) {
        QStringList columns;
        for (const Column &column : *grid)
            columns.append(column.field + u' ' + QString::number(column.width));
        text += u"\n  "_s + grid.key() + u": "_s + columns.join(u", "_s);
    }
    return text;
}

QList<std::pair<QString, DBGrid *>> gridsOf(TFReg &window)
{
    return {{u"GridFilm"_s, window.GridFilm}, {u"ActorGrid"_s, window.ActorGrid}, {u"CatGrid"_s, window.CatGrid},
            {u"ListGrid"_s, window.ListGrid}, {u"BoxGrid"_s, window.BoxGrid},     {u"GridFilms"_s, window.GridFilms},
            {u"GridFind"_s, window.GridFind}, {u"ViewGrid"_s, window.ViewGrid}};
}

Layout layoutOf(TFReg &window)
{
    Layout layout;
    layout.geometry = window.normalGeometry();
    layout.maximized = window.isMaximized();
    layout.tab = window.PageControl->currentIndex();
    for (const auto &[name, grid] : gridsOf(window))
        for (int i = 0; i < grid->ColumnCount(); ++i)
            layout.grids[name].append({grid->Columns(i).FieldName, grid->Columns(i).Width()});
    return layout;
}

#define COMPARE_LAYOUT(actual, expected)                                                                               \
    QVERIFY2((actual) == (expected),                                                                                   \
             qPrintable(u"\nis:\n"_s + describe(actual) + u"\nexpected:\n"_s + describe(expected)))

// A point of the part of a column's title that is in sight, a share of the
// way across it.
QPoint titlePoint(QHeaderView *header, int position, double share)
{
    const int section = header->logicalIndex(position);
    const int left = std::max(header->sectionViewportPosition(section), 0);
    const int right =
        std::min(header->sectionViewportPosition(section) + header->sectionSize(section), header->viewport()->width());
    return {left + int((right - left) * share), header->height() / 2};
}

// A move of the mouse with its left button held (QTest's own moves carry no button).
void moveHeld(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The user drags with the left button, from one point to another, in steps.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    const int step = to.x() < from.x() ? -1 : 1;
    moveHeld(widget, from + QPoint(step * (QApplication::startDragDistance() + 1), 0));
    moveHeld(widget, (from + to) / 2);
    moveHeld(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// The user drags the title of the column at one position onto the title at another.
void dragTitle(DBGrid *grid, int from, int to)
{
    // Dropped on the target's far side, the column takes the target's place.
    QHeaderView *header = grid->horizontalHeader();
    drag(header->viewport(), titlePoint(header, from, 0.5), titlePoint(header, to, to < from ? 0.25 : 0.75));
}

// The user drags the right edge of the title of the column at a position.
void dragTitleEdge(DBGrid *grid, int position, int by)
{
    QHeaderView *header = grid->horizontalHeader();
    const int section = header->logicalIndex(position);
    const QPoint edge(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                      header->height() / 2);
    drag(header->viewport(), edge, edge + QPoint(by, 0));
}

QString settingsFile()
{
    return QSettings(u"filmcat"_s, u"filmcat"_s).fileName();
}

// A run's window up over the catalogue, as the program's run makes it.
struct Run {
    explicit Run(const QString &catalogue, WindowLayout layout = WindowLayout::Remembered) : program(catalogue, layout)
    {
        if (!QTest::qWaitForWindowExposed(&window()))
            qWarning("the main window was not shown");
    }
    TFReg &window() const { return program.window(); }
    ProgramWindow program;
};

// As the program writes its settings (an earlier version kept the tab too),
// with a few changes from the window as laid out.
const QByteArray Good = "[MainWindow]\n"
                        "position=@Point(40 30)\n"
                        "size=@Size(740 560)\n"
                        "maximized=false\n"
                        "tab=1\n"
                        "\n"
                        "[GridFilm]\n"
                        "order=Prim, NameR, LookBox, IndFilm, NameE, STime\n"
                        "widths\\NameR=300\n";

void asGood(Layout &layout)
{
    layout.geometry = QRect(40, 30, 740, 560);
    layout.reorder(u"GridFilm"_s, {u"Prim"_s, u"NameR"_s});
    layout.widen(u"GridFilm"_s, u"NameR"_s, 300);
}

} // namespace

using Place = std::function<void(const QString &file)>;
Q_DECLARE_METATYPE(Place)
using Expect = std::function<void(Layout &)>; // the layout as laid out, changed as the file says
Q_DECLARE_METATYPE(Expect)

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void layoutButNotTheTabIsRememberedBetweenRuns();
    void maximisedWindowComesBackMaximised();
    void toolsShowTheWindowAsLaidOut();
    void settingsAreReadValueByValue_data();
    void settingsAreReadValueByValue();
    void settingsThatCannotBeWrittenAreLogged();

private:
    QTemporaryDir m_config;
    int m_cases = 0;
    CatalogueFixture m_catalogue;
    Layout m_laidOut;      // the window with no settings
    QPoint m_laidOutPlace; // where its frame was placed
    QMargins m_frame;      // the frame's edges around the window's own area
};

void TestSettings::initTestCase()
{
    // The user's settings are never touched: before anything reads them,
    // they are looked for in a temporary folder.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QCOMPARE(settingsFile(), m_config.filePath(u"filmcat/filmcat.conf"_s));
    obeyFilePermissions();
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    m_catalogue.seed();
    const Run run(m_catalogue.path());
    m_laidOut = layoutOf(run.window());
    m_laidOutPlace = run.window().pos();
    const QRect frame = run.window().frameGeometry(), own = run.window().geometry();
    m_frame = {own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(),
               frame.bottom() - own.bottom()};
    QCOMPARE(m_laidOut.tab, 0);
    QVERIFY(!m_laidOut.maximized);
}

void TestSettings::init()
{
    // A settings folder of its own for each case (Qt keeps what it read of a
    // file for the process; another file is read afresh).
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       m_config.filePath(u"case"_s + QString::number(++m_cases)));
    QVERIFY(!QFile::exists(settingsFile()));
}

void TestSettings::layoutButNotTheTabIsRememberedBetweenRuns()
{
    Layout changed;
    {
        const Run first(m_catalogue.path());
        TFReg &window = first.window();
        COMPARE_LAYOUT(layoutOf(window), m_laidOut);
        dragTitle(window.GridFilm, 5, 0); // "Примечание" first
        QCOMPARE(window.GridFilm->Columns(0).FieldName, u"Prim"_s);
        const int nameWidth = window.GridFilm->Columns(3).Width();
        dragTitleEdge(window.GridFilm, 3, 40); // "Название", wider
        QCOMPARE(window.GridFilm->Columns(3).Width(), nameWidth + 40);
        Gui::clickTab(window.PageControl, 1);
        dragTitle(window.GridFilms, 0, 2); // "№ диска" after the titles
        QCOMPARE(window.GridFilms->Columns(2).FieldName, u"IndFilm"_s);
        dragTitleEdge(window.BoxGrid, 1, -30);
        window.setGeometry(40, 30, 740, 560); // the window manager moves and sizes it for the user
        changed = layoutOf(window);
        QVERIFY(!(changed == m_laidOut));
        window.close(); // on the boxes tab
    }
    QVERIFY(QFile::exists(settingsFile()));
    const Run second(m_catalogue.path());
    changed.tab = 0;
    COMPARE_LAYOUT(layoutOf(second.window()), changed);
    // The film list is the one shown, bound to its data.
    QVERIFY(second.window().TabSheet1->isVisible());
    QVERIFY(!second.window().TabSheet2->isVisible());
    QCOMPARE(second.window().GridFilm->model()->rowCount(), m_catalogue.scalar(u"SELECT COUNT(*) FROM Film"_s).toInt());
}

void TestSettings::maximisedWindowComesBackMaximised()
{
    const QRect normal(40, 30, 740, 560);
    {
        const Run first(m_catalogue.path());
        first.window().setGeometry(normal);
        first.window().showMaximized();
        QTRY_VERIFY(first.window().isMaximized());
        first.window().close();
    }
    {
        const Run second(m_catalogue.path());
        TFReg &window = second.window();
        QVERIFY(window.isMaximized());
        QTRY_COMPARE(window.frameGeometry(), window.screen()->availableGeometry());
        QCOMPARE(window.normalGeometry(), normal);
        window.showNormal(); // where the window comes back to
        QTRY_COMPARE(window.geometry(), normal);
        window.close();
    }
    const Run third(m_catalogue.path());
    QVERIFY(!third.window().isMaximized());
    QCOMPARE(third.window().geometry(), normal);
}

void TestSettings::toolsShowTheWindowAsLaidOut()
{
    // The screenshots and the benchmarks show the window the same on every machine.
    writeBytes(settingsFile(), Good);
    {
        const Run tool(m_catalogue.path(), WindowLayout::AsLaidOut);
        COMPARE_LAYOUT(layoutOf(tool.window()), m_laidOut);
        tool.window().setGeometry(10, 10, 720, 400);
        tool.window().close();
    }
    QCOMPARE(bytesOf(settingsFile()), Good);
}

void TestSettings::settingsAreReadValueByValue_data()
{
    QTest::addColumn<Place>("place");   // the settings file the run finds
    QTest::addColumn<Expect>("expect"); // what of it the window takes
    QTest::addColumn<bool>("writable"); // the close writes it anew

    const auto text = [](const QByteArray &bytes) {
        return Place([bytes](const QString &file) { writeBytes(file, bytes); });
    };
    const Expect laidOut = [](Layout &) {};
    QTest::newRow("none") << Place([](const QString &) {}) << laidOut << true;
    QTest::newRow("as the program writes it") << text(Good) << Expect(asGood) << true;
    QTest::newRow("empty") << text({}) << laidOut << true;
    QTest::newRow("garbage bytes") << Place([](const QString &file) {
        QRandomGenerator random(1234);
        QByteArray bytes(8192, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        writeBytes(file, bytes);
    }) << laidOut << true;
    QTest::newRow("zero bytes") << text(QByteArray(4096, '\0')) << laidOut << true;
    QTest::newRow("another program's window settings")
        << text("[General]\nversion=3\n[MainWindow]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0)\n"
                "windowState=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0\\xfd)\nState=2\n")
        << laidOut << true;
    QTest::newRow("JSON") << text(R"({"MainWindow": {"tab": 1, "size": [760, 560]}, "GridFilm": {"order": []}})")
                          << laidOut << true;
    QTest::newRow("cut off in the middle of a value")
        << text(Good.left(Good.indexOf("size=") + 10)) << Expect([](Layout &l) {
               l.geometry.moveTopLeft({40, 30});
           })
        << true;
    QTest::newRow("values of the wrong type")
        << text("[MainWindow]\nposition=@Size(40 30)\nsize=@Point(760 560)\nmaximized=banana\ntab=Коробки\n"
                "[GridFilm]\norder=@Size(1 2)\nwidths\\NameR=wide\nwidths\\Prim=@Point(300 1)\n"
                "widths\\NameE=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n[ActorGrid]\nwidths=300\norder\\Name=1\n")
        << laidOut << true;
    QTest::newRow("a negative size") << text("[MainWindow]\nsize=@Size(-760 -560)\n") << laidOut << true;
    QTest::newRow("a size under the window's least") << text("[MainWindow]\nsize=@Size(300 200)\n") << laidOut << true;
    // Square, as the screen is: both sides shrunk by one factor, it fills the screen.
    QTest::newRow("a size larger than every screen")
        << text("[MainWindow]\nsize=@Size(100000 100000)\n") << Expect([this](Layout &l) {
               l.geometry = QGuiApplication::primaryScreen()->availableGeometry().marginsRemoved(m_frame);
           })
        << true;
    QTest::newRow("a place off every screen")
        << text("[MainWindow]\nposition=@Point(-30000 -30000)\n") << laidOut << true;
    QTest::newRow("a place with the window's top above every screen")
        << text("[MainWindow]\nposition=@Point(40 -300)\n") << laidOut << true;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("a place with no more than a corner of the window's top on a screen")
        << text("[MainWindow]\nposition=@Point(" + QByteArray::number(screen.right() - 10) + " 30)\n") << laidOut
        << true;
    QTest::newRow("negative, zero and huge column widths")
        << text("[GridFilm]\nwidths\\NameR=-40\nwidths\\NameE=0\nwidths\\Prim=1000000\nwidths\\STime=2\n") << laidOut
        << true;
    QTest::newRow("widths of columns that do not exist")
        << text("[GridFilm]\nwidths\\Director=100\nwidths\\=100\n[NoGrid]\nwidths\\NameR=100\n") << laidOut << true;
    QTest::newRow("an order naming columns that do not exist")
        << text("[GridFilm]\norder=Director, Prim, , Budget, NameR\n") << Expect([](Layout &l) {
               l.reorder(u"GridFilm"_s, {u"Prim"_s, u"NameR"_s});
           })
        << true;
    QTest::newRow("an order naming a column twice")
        << text("[GridFilm]\norder=Prim, Prim, NameR, Prim\n[ViewGrid]\norder=LookFilmE\n") << Expect([](Layout &l) {
               l.reorder(u"GridFilm"_s, {u"Prim"_s, u"NameR"_s});
               l.reorder(u"ViewGrid"_s, {u"LookFilmE"_s});
           })
        << true;
    QTest::newRow("an empty order") << text("[GridFilm]\norder=\n[CatGrid]\norder=@Invalid()\n") << laidOut << true;
    // Maximised at once, the window keeps as its normal place the one it was
    // given before its frame was known: the frame's corner.
    QTest::newRow("maximised, nothing else") << text("[MainWindow]\nmaximized=true\n") << Expect([this](Layout &l) {
        l.maximized = true;
        l.geometry.moveTopLeft(m_laidOutPlace);
    }) << true;
    QTest::newRow("good values beside bad ones")
        << text("[MainWindow]\nposition=@Point(-30000 -30000)\nsize=@Size(760 560)\nmaximized=banana\ntab=3\n"
                "[GridFilm]\norder=Director, Prim\nwidths\\NameR=300\nwidths\\Prim=-1\n"
                "[ViewGrid]\nwidths\\LookFilmR=200\nwidths\\LookInd=x\n\x01\xff\xfe=\x80\n")
        << Expect([](Layout &l) {
               const QPoint middle = l.geometry.center(); // the place being off every screen
               l.geometry.setSize({760, 560});
               l.geometry.moveCenter(middle);
               l.reorder(u"GridFilm"_s, {u"Prim"_s});
               l.widen(u"GridFilm"_s, u"NameR"_s, 300);
               l.widen(u"ViewGrid"_s, u"LookFilmR"_s, 200);
           })
        << true;
    QTest::newRow("a folder in place of the file")
        << Place([](const QString &file) { QVERIFY(QDir().mkpath(file)); }) << laidOut << false;
    QTest::newRow("a file that may not be read") << Place([](const QString &file) {
        writeBytes(file, Good);
        QVERIFY(QFile::setPermissions(file, {}));
    }) << laidOut << false;
}

void TestSettings::settingsAreReadValueByValue()
{
    QFETCH(Place, place);
    QFETCH(Expect, expect);
    QFETCH(bool, writable);
    const QString file = settingsFile();
    place(file);
    Layout expected = m_laidOut;
    expect(expected);

    Layout closed;
    {
        const Run run(m_catalogue.path());
        QVERIFY(run.window().isVisible());
        COMPARE_LAYOUT(layoutOf(run.window()), expected);
        Gui::clickTab(run.window().PageControl, 2);
        closed = layoutOf(run.window());
        run.window().close();
    }
    if (!writable) {
        if (QFileInfo(file).isFile())
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        return;
    }
    // The next run finds a whole file: read here afresh from a copy (this
    // process keeps what it wrote), it gives the window as it closed.
    const QString copy = m_config.filePath(u"copy.conf"_s);
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    QSettings written(copy, QSettings::IniFormat);
    QCOMPARE(written.status(), QSettings::NoError);
    QCOMPARE_NE(written.value(u"MainWindow/tab"_s).toString(), u"2"_s); // the tab it closed on
    QCOMPARE(written.value(u"MainWindow/size"_s).toSize(), closed.geometry.size());
    QCOMPARE(written.value(u"MainWindow/position"_s).toPoint(), closed.geometry.topLeft());
    QCOMPARE(written.value(u"MainWindow/maximized"_s).toString(), closed.maximized ? u"true"_s : u"false"_s);
    QStringList order;
    for (const Column &column : closed.grids[u"GridFilm"_s]) {
        order.append(column.field);
        QCOMPARE(written.value(u"GridFilm/widths/"_s + column.field).toString(), QString::number(column.width));
    }
    QCOMPARE(written.value(u"GridFilm/order"_s).toStringList(), order);
}

void TestSettings::settingsThatCannotBeWrittenAreLogged()
{
    const QString folder = QFileInfo(settingsFile()).path();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const qint64 logged = QFileInfo(Report::LogFile()).size();
    {
        const Run run(m_catalogue.path());
        Gui::clickTab(run.window().PageControl, 1);
        run.window().close();
        QVERIFY(!run.window().isVisible());
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(!QFile::exists(settingsFile()));
    QFile log(Report::LogFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString added = QString::fromUtf8(log.readAll().mid(logged));
    QVERIFY2(added.contains(u"Настройки окна не сохранены в "_s + settingsFile()), qPrintable(added));
}

FILMCAT_GUI_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
