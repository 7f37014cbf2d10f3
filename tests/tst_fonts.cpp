// Every form shows all its text whatever the font: the main window's four tabs
// and every dialog, under the fonts a Debian desktop offers, at the sizes
// people choose. Run again by CTest at twice the scale.
#include "platform/widgets/Application.h"
#include "tests/support/AllDialogs.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/TextFit.h"

#include <QFontInfo>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// One data row is one family and size. The test makes it the application font, then builds a fresh
// main window and each dialog from AllDialogs, so that they are laid out under it. Each form is
// saved as a picture and its clipped texts go into one shared list, which is checked only at the
// end, so that a single run names all the forms that fail. cleanup then restores the font for the
// next row.
class TestFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void nothingIsClipped_data();
    void nothingIsClipped();
};

void TestFonts::initTestCase()
{
    Application.Initialize();
}

void TestFonts::cleanup()
{
    Application.Initialize(); // the forms' own font again
}

void TestFonts::nothingIsClipped_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::newRow("design font") << u"MS Sans Serif"_s << 8;
    for (const QString &family : {u"Liberation Sans"_s, u"DejaVu Sans"_s, u"Noto Sans"_s})
        for (int points : {8, 9, 10, 11, 12})
            QTest::addRow("%s %d", qPrintable(family), points) << family << points;
}

void TestFonts::nothingIsClipped()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    const QFont font(family, points);
    // Qt quietly puts another family in place of a missing one, so the resolved name is compared;
    // otherwise the row would test the substitute. The design font is exempt, and its substitute
    // is accepted.
    if (family != u"MS Sans Serif"_s && QFontInfo(font).family() != family)
        QSKIP("the font is not installed");
    QApplication::setFont(font);
    // Spaces become hyphens for the picture's name: "Noto Sans 9" gives Noto-Sans-9-FMain-tab1.
    const QString setting = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');

    QStringList clipped;
    const auto check = [&](QWidget *form, const QString &name) {
        savePicture(form, setting + u'-' + name);
        for (const QString &line : clippedTexts(form))
            clipped << name + u": "_s + line;
    };

    MainWindowFixture main;
    for (int tab = 0; tab < main.window->PageControl->count(); ++tab) {
        main.window->PageControl->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        check(main.window, u"FMain-tab"_s + QString::number(tab + 1));
    }
    for (const MadeDialog &each : AllDialogs()) {
        const std::unique_ptr<QDialog> form(each.make(main.window));
        form->show();
        QCoreApplication::processEvents();
        check(form.get(), QString::fromLatin1(each.name));
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
