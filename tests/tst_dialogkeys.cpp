// Every dialog by keyboard and for screen readers: a mnemonic on each of its
// buttons, none shared, Alt and the letter pressing the button; a name on
// each of its edits and grids.
#include "platform/widgets/Application.h"
#include "platform/widgets/Forms.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuiDriver.h"
#include "ui/dialogs/EdBox.h"
#include "ui/dialogs/EdFilm.h"
#include "ui/dialogs/EdLica.h"
#include "ui/dialogs/EdProk.h"
#include "ui/dialogs/FAbout.h"
#include "ui/dialogs/SelAct.h"
#include "ui/dialogs/SelCat.h"
#include "ui/dialogs/SelLic.h"
#include "ui/dialogs/SelectF.h"
#include "ui/dialogs/SelectN.h"
#include "ui/dialogs/VBox.h"
#include "ui/dialogs/VFilm.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMenu> // DBGrid keeps a pointer to its menu
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using MakeDialog = std::function<QDialog *()>;
// Lets QTest's data table carry the maker in a column and QFETCH take it out again.
Q_DECLARE_METATYPE(MakeDialog)

namespace {

// Gives back a function that makes the form, not the form itself. The data functions run before
// init() opens the catalogue, so the dialogs can be created only later, in the test.
template <class Form>
MakeDialog make()
{
    return [] { return new Form; };
}

// The letter after the mnemonic's mark, small; null without one.
QChar mnemonicOf(const QPushButton *button)
{
    const QString text = button->text();
    const qsizetype mark = text.indexOf(u'&');
    // For "О&тмена" the mark is at 1 and the result is т. A mark at the very end has no letter
    // after it and counts as none; a doubled mark gives the sign & itself, which the isLetter()
    // check refuses.
    return mark >= 0 && mark + 1 < text.size() ? text.at(mark + 1).toLower() : QChar();
}

// Names are read aloud, so the mark of a mnemonic, the colon of a label and blanks at the ends
// must not get into them. A failure here returns only to the caller, which goes on with the next
// control.
void checkName(const QWidget *control)
{
    const QString name = control->accessibleName();
    const QString what = QString::fromLatin1(control->metaObject()->className()) + u": \""_s + name + u'"';
    QVERIFY2(!name.isEmpty(), qPrintable(what));
    QVERIFY2(name == name.trimmed(), qPrintable(what));
    QVERIFY2(!name.contains(u'&') && !name.contains(u':'), qPrintable(what));
}

} // namespace

class TestDialogKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyButtonHasAMnemonicOfItsOwn_data();
    void everyButtonHasAMnemonicOfItsOwn();
    void everyEditAndGridIsNamed_data();
    void everyEditAndGridIsNamed();
    void altAndTheLetterPressTheButton_data();
    void altAndTheLetterPressTheButton();

private:
    // Fills the table for both tests that go through all the dialogs. It is not a slot, because
    // QTest would otherwise run it as a test.
    void dialogs();
    // The order of these two matters: members are destroyed in reverse, so the dialog goes before
    // the catalogue even without cleanup().
    std::unique_ptr<CatalogueFixture> m_fixture;
    std::unique_ptr<QDialog> m_dialog;
};

void TestDialogKeys::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestDialogKeys::init()
{
    m_fixture = std::make_unique<CatalogueFixture>();
    m_fixture->seed();
    m_fixture->open();
}

void TestDialogKeys::cleanup()
{
    m_dialog.reset(); // forms go before the catalogue
    m_fixture.reset();
}

void TestDialogKeys::dialogs()
{
    QTest::addColumn<MakeDialog>("makeDialog");
    QTest::newRow("box editor") << make<TFormEBox>();
    QTest::newRow("box viewer") << make<TFormVBox>();
    QTest::newRow("film editor") << make<TFormEFilm>();
    QTest::newRow("film viewer") << make<TFormVFilm>();
    QTest::newRow("person editor") << make<TFormEdLica>();
    QTest::newRow("name editor") << MakeDialog([] {
        auto *editor = new TFormEdProk;
        editor->setWindowTitle(u"Новый актер"_s); // the caller's, as the lists give it
        return editor;
    });
    QTest::newRow("about") << make<TAboutBox>();
    QTest::newRow("actors") << make<TFormSelAct>();
    QTest::newRow("categories") << make<TFormSelCat>();
    QTest::newRow("people") << make<TFormSelLic>();
    QTest::newRow("film chooser") << make<TSelectFForm>();
    QTest::newRow("name chooser") << make<TSelectNForm>();
}

void TestDialogKeys::everyButtonHasAMnemonicOfItsOwn_data()
{
    dialogs();
}

void TestDialogKeys::everyButtonHasAMnemonicOfItsOwn()
{
    QFETCH(MakeDialog, makeDialog);
    // The makers return a form without a parent; m_dialog owns it from here and cleanup() deletes
    // it.
    m_dialog.reset(makeDialog());
    m_dialog->show();
    // The letters are collected in lower case, so &Т and &т count as the same key, as they are on
    // the keyboard.
    QSet<QChar> taken;
    const QList<QPushButton *> buttons = m_dialog->findChildren<QPushButton *>();
    QVERIFY(!buttons.isEmpty());
    for (const QPushButton *button : buttons) {
        const QChar letter = mnemonicOf(button);
        // A button without a mnemonic gives a null character, which is not a letter, so this line
        // catches a missing mark as well as one before a digit or a blank.
        QVERIFY2(letter.isLetter(), qPrintable(button->text()));
        QVERIFY2(!taken.contains(letter), qPrintable(button->text()));
        taken.insert(letter);
    }
}

void TestDialogKeys::everyEditAndGridIsNamed_data()
{
    dialogs();
}

void TestDialogKeys::everyEditAndGridIsNamed()
{
    QFETCH(MakeDialog, makeDialog);
    m_dialog.reset(makeDialog());
    m_dialog->show();
    // A spin box has a line edit inside it. That one is passed over, and the spin box itself is
    // checked by the next loop.
    for (const QLineEdit *edit : m_dialog->findChildren<QLineEdit *>())
        if (!qobject_cast<QAbstractSpinBox *>(edit->parentWidget()))
            checkName(edit);
    for (const QAbstractSpinBox *box : m_dialog->findChildren<QAbstractSpinBox *>())
        checkName(box);
    for (const QTableView *grid : m_dialog->findChildren<QTableView *>()) {
        checkName(grid);
        // A grid has to bear the title of its dialog, so a form whose title is set by its caller
        // must have it before this point.
        QCOMPARE(grid->accessibleName(), m_dialog->windowTitle());
    }
}

void TestDialogKeys::altAndTheLetterPressTheButton_data()
{
    QTest::addColumn<MakeDialog>("makeDialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text"); // with its mnemonic
    // The caption is the plain word used to find the button; the text is compared exactly, with
    // its mark and the blanks that pad it.
    QTest::newRow("box editor: Отмена") << make<TFormEBox>() << u"Отмена"_s << u"О&тмена"_s;
    QTest::newRow("box viewer: Выход") << make<TFormVBox>() << u"Выход"_s << u" &Выход     "_s;
}

void TestDialogKeys::altAndTheLetterPressTheButton()
{
    QFETCH(MakeDialog, makeDialog);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    m_dialog.reset(makeDialog());
    m_dialog->show();
    m_dialog->activateWindow();
    // Shortcuts work only in the active window, so the key must not be sent before this wait is
    // over.
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QPushButton *button = Gui::buttonOf(m_dialog.get(), caption);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    bool clicked = false;
    connect(button, &QPushButton::clicked, this, [&clicked] { clicked = true; });
    const QChar letter = mnemonicOf(button);
    // The key goes to the widget that has the focus in the dialog, as a real one would, or to the
    // dialog itself if none has it.
    QWidget *focus = m_dialog->focusWidget() ? m_dialog->focusWidget() : m_dialog.get();
    // Qt's key codes for letters are those of the capitals: т is sent as the key Т, U+0422, with
    // the small letter as its text.
    QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(letter.toUpper().unicode()), QString(letter), Qt::AltModifier);
    QTRY_VERIFY(clicked); // a mnemonic animates the click, which comes a moment later
}

FILMCAT_GUI_TEST_MAIN(TestDialogKeys)
#include "tst_dialogkeys.moc"
