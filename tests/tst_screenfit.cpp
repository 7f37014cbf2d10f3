// The main window and the dialogs come up within the available area of their
// screen when it is smaller than they were drawn for, the window with what it
// remembers and without. Run by CTest at twice the scale on one screen of
// 1600 × 1000 and on two side by side, 1024 × 768 and 1600 × 1000 (device
// pixels). The settings live in a temporary folder, a fresh one for each case.
#include "app/Program.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Forms.h"
#include "tests/support/AllDialogs.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/Files.h"
#include "tests/support/GuiDriver.h"
#include "ui/main/FMain.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The window's own area as drawn, and its least, in design pixels.
constexpr QSize Drawn(731, 535);
constexpr QSize DrawnLeast(712, 366);

// A window centres its own area before its frame is known: its frame's
// middle may be off the screen's by the frame's edge.
constexpr int CentreSlack = 2;

QString settingsFile()
{
    return QSettings(u"filmcat"_s, u"filmcat"_s).fileName();
}

// What the window remembers, as the program writes it.
QByteArray remembered(QPoint place, std::optional<QSize> size = std::nullopt)
{
    QString text = u"[MainWindow]\nposition=@Point(%1 %2)\n"_s.arg(place.x()).arg(place.y());
    if (size)
        text += u"size=@Size(%1 %2)\n"_s.arg(size->width()).arg(size->height());
    return text.toUtf8();
}

// A case for each screen, by its name.
void eachScreen()
{
    QTest::addColumn<int>("screen");
    for (int i = 0; i < QGuiApplication::screens().size(); ++i)
        QTest::addRow("%s", qPrintable(QGuiApplication::screens().at(i)->name())) << i;
}

QMargins frameEdges(const QWidget &window)
{
    const QRect frame = window.frameGeometry(), own = window.geometry();
    return {own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(),
            frame.bottom() - own.bottom()};
}

// What of the screen the window's own area may take, with its frame around it.
QSize roomFor(const QWidget &window, const QScreen *screen)
{
    return screen->availableGeometry().marginsRemoved(frameEdges(window)).size();
}

// A size too large for the room, both sides shrunk by one factor, to no less than the least.
QSize shrunk(QSize size, QSize room, QSize least)
{
    const double factor = std::min({1.0, double(room.width()) / size.width(), double(room.height()) / size.height()});
    return QSize(int(size.width() * factor), int(size.height() * factor)).expandedTo(least);
}

bool centredOn(const QRect &frame, const QRect &area)
{
    const QPoint off = frame.center() - area.center();
    return std::abs(off.x()) <= CentreSlack && std::abs(off.y()) <= CentreSlack;
}

QString describe(QSize size)
{
    return u"%1×%2"_s.arg(size.width()).arg(size.height());
}

QString describe(const QRect &rect)
{
    return u"%1,%2 "_s.arg(rect.x()).arg(rect.y()) + describe(rect.size());
}

// A run's window up over the catalogue, as the program's run makes it.
struct Run {
    explicit Run(const QString &catalogue) : program(catalogue, WindowLayout::Remembered)
    {
        if (!QTest::qWaitForWindowExposed(&window()))
            qWarning("the main window was not shown");
    }
    TFReg &window() const { return program.window(); }
    ProgramWindow program;
};

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowComesUpWithinItsScreen_data();
    void windowComesUpWithinItsScreen();
    void sizeGivenOnTheScreenComesBack_data();
    void sizeGivenOnTheScreenComesBack();
    void dialogsComeUpWithinTheirParentsScreen_data();
    void dialogsComeUpWithinTheirParentsScreen();

private:
    QTemporaryDir m_config;
    int m_cases = 0;
    CatalogueFixture m_catalogue;
};

void TestScreenFit::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
    m_catalogue.seed();
    // Every screen smaller than the window as drawn: else nothing here needs fitting.
    const QWidget inTheFormsFont;
    const QSize drawn = FormScale(&inTheFormsFont)(Drawn);
    for (const QScreen *screen : QGuiApplication::screens()) {
        QVERIFY2(screen->availableGeometry().size().boundedTo(drawn) != drawn,
                 qPrintable(screen->name() + u" holds the window as drawn"_s));
    }
}

void TestScreenFit::init()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       m_config.filePath(u"case"_s + QString::number(++m_cases)));
    QVERIFY(!QFile::exists(settingsFile()));
}

void TestScreenFit::cleanup()
{
    Application.Initialize(); // the forms' own font again
}

void TestScreenFit::windowComesUpWithinItsScreen_data()
{
    QTest::addColumn<QByteArray>("settings"); // what the window remembers
    QTest::addColumn<int>("screen");          // the one it comes up on
    QTest::addColumn<QSize>("asked");         // the size it is to shrink from: as drawn when none
    QTest::addColumn<bool>("centred");

    const QList<QScreen *> screens = QGuiApplication::screens();
    const QSize tooLarge = screens.first()->availableGeometry().size() * 3;
    const QPoint offEvery(-30000, -30000);
    QTest::newRow("nothing remembered") << QByteArray() << 0 << QSize() << true;
    QTest::newRow("a place off every screen") << remembered(offEvery) << 0 << QSize() << true;
    QTest::newRow("a size larger than the screen, at a place off every screen")
        << remembered(offEvery, tooLarge) << 0 << tooLarge << true;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect area = screens[i]->availableGeometry();
        const QByteArray name = screens[i]->name().toUtf8();
        // Wider than the screen's shape, so that one side gives the factor.
        const QSize wide(area.width() * 3, area.height() * 2);
        QTest::addRow("%s: a size larger than the screen", name.constData())
            << remembered(area.topLeft() + QPoint(10, 10), wide) << i << wide << false;
        QTest::addRow("%s: a place with the window past the screen's bottom", name.constData())
            << remembered({area.left() + 10, area.bottom() - 60}) << i << QSize() << false;
    }
}

void TestScreenFit::windowComesUpWithinItsScreen()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, screen);
    QFETCH(QSize, asked);
    QFETCH(bool, centred);
    if (!settings.isEmpty())
        writeBytes(settingsFile(), settings);

    const Run run(m_catalogue.path());
    const TFReg &window = run.window();
    const QScreen *on = QGuiApplication::screens().at(screen);
    const QRect area = on->availableGeometry();
    const QSize room = roomFor(window, on);
    const FormScale scale(&window);
    const QRect frame = window.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(describe(frame) + u" is not within "_s + describe(area)));
    QCOMPARE(window.minimumSize(), scale(DrawnLeast).boundedTo(room));
    const QSize expected = shrunk(asked.isValid() ? asked : scale(Drawn), room, window.minimumSize());
    const QSize off = window.size() - expected;
    QVERIFY2(std::abs(off.width()) <= 1 && std::abs(off.height()) <= 1,
             qPrintable(describe(window.size()) + u", expected "_s + describe(expected)));
    if (centred)
        QVERIFY2(centredOn(frame, area), qPrintable(describe(frame) + u" is not centred on "_s + describe(area)));
}

void TestScreenFit::sizeGivenOnTheScreenComesBack_data()
{
    eachScreen();
}

void TestScreenFit::sizeGivenOnTheScreenComesBack()
{
    // Smaller than the screen, and than the window's least size as drawn
    // where the screen is narrower than that.
    QFETCH(int, screen);
    const QScreen *on = QGuiApplication::screens().at(screen);
    const QRect area = on->availableGeometry();
    QRect given;
    {
        const Run first(m_catalogue.path());
        TFReg &window = first.window();
        const QSize room = roomFor(window, on);
        const QSize least = FormScale(&window)(DrawnLeast).boundedTo(room);
        const QMargins edges = frameEdges(window);
        given = QRect(area.topLeft() + QPoint(edges.left(), edges.top()), (least + room) / 2);
        window.setGeometry(given); // the user moves and sizes it
        QCOMPARE(window.geometry(), given);
        window.close();
    }
    const Run second(m_catalogue.path());
    QCOMPARE(second.window().geometry(), given);
}

void TestScreenFit::dialogsComeUpWithinTheirParentsScreen_data()
{
    eachScreen();
}

void TestScreenFit::dialogsComeUpWithinTheirParentsScreen()
{
    QFETCH(int, screen);
    const QRect area = QGuiApplication::screens().at(screen)->availableGeometry();
    QApplication::setFont(QFont(u"DejaVu Sans"_s, 12)); // the largest people choose
    writeBytes(settingsFile(), remembered(area.topLeft() + QPoint(10, 10)));
    const Run run(m_catalogue.path());
    QVERIFY(area.contains(run.window().frameGeometry()));

    int larger = 0; // of the dialogs drawn larger than the screen
    QStringList wrong;
    for (const MadeDialog &each : AllDialogs()) {
        const std::unique_ptr<QDialog> form(each.make(&run.window()));
        larger += form->size().boundedTo(area.size()) != form->size();
        QRect frame;
        bool fixed = false;
        const auto came = Gui::onNextDialog([&](QDialog *shown) {
            frame = shown->frameGeometry();
            fixed = shown->minimumSize() == shown->maximumSize();
            shown->reject();
        });
        ShowModal(form.get());
        QVERIFY(*came);
        const QString name = QString::fromLatin1(each.name) + u": "_s;
        if (!area.contains(frame) || !centredOn(frame, area))
            wrong << name + describe(frame) + u" is not centred within "_s + describe(area);
        if (!fixed)
            wrong << name + u"its size is no longer fixed"_s;
    }
    QVERIFY2(larger > 0, "no dialog is drawn larger than the screen");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

FILMCAT_GUI_TEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
