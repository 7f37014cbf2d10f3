// The application facade: Russian standard buttons, the one idle slot, the
// screen cursor that always comes back, and the report of an error that
// escaped a handler while the program goes on: a handler's own, made before
// Qt sees the error, and the last one, of an error thrown through Qt.
#include "platform/widgets/Application.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/MessageBoxAnswer.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Qt::StringLiterals;

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void questionHasRussianYesNo();
    void idleSlotRunsWhenTheQueueIsEmpty();
    void cursorComesBackHoweverTheWorkEnds();
    void handlerReportsItsOwnErrorAndStaysUsable();
    void escapedErrorIsReportedAndTheProgramGoesOn();
};

void TestApplication::initTestCase()
{
    Application.Initialize();
    Application.Title = u"Список фильмов"_s;
}

void TestApplication::questionHasRussianYesNo()
{
    MessageBoxAnswer answer(QMessageBox::No);
    const int result = Application.MessageBox(u"Вы действительно хотите удалить строку?"_s, u"Удаление строки"_s,
                                              MB_TASKMODAL | MB_ICONQUESTION | MB_YESNO);
    QCOMPARE(result, int(IDNO));
    QVERIFY(answer.answered);
    QCOMPARE(answer.icon, QMessageBox::Question);
    QCOMPARE(answer.caption, u"Удаление строки"_s);
    QStringList buttons = answer.buttons;
    for (QString &text : buttons)
        text.remove(u'&');
    buttons.sort();
    QCOMPARE(buttons, (QStringList{u"Да"_s, u"Нет"_s}));

    MessageBoxAnswer yes(QMessageBox::Yes);
    QCOMPARE(Application.MessageBox(u"?"_s, u"?"_s, MB_YESNO | MB_ICONQUESTION), int(IDYES));
}

void TestApplication::idleSlotRunsWhenTheQueueIsEmpty()
{
    QDialog dialog;
    auto *ok = new QPushButton(u"OK"_s, &dialog);
    ok->setEnabled(false);
    int calls = 0;
    Application.OnIdle = [&](QObject *, bool &) {
        ++calls;
        ok->setEnabled(true); // what list dialogs do: buttons in step with their data
    };
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    dialog.exec();
    QVERIFY(calls > 0);
    QVERIFY(ok->isEnabled());

    Application.OnIdle = nullptr; // an empty slot calls nothing
    QTimer::singleShot(20, &dialog, &QDialog::accept);
    const int before = calls;
    dialog.exec();
    QCOMPARE(calls, before);
}

void TestApplication::cursorComesBackHoweverTheWorkEnds()
{
    QVERIFY(!QApplication::overrideCursor());
    try {
        WaitCursor wait(crSQLWait);
        QCOMPARE(Screen.Cursor(), crSQLWait);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        Screen.setCursor(crHourGlass);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(Screen.Cursor(), crDefault);
    QVERIFY(!QApplication::overrideCursor());
}

void TestApplication::handlerReportsItsOwnErrorAndStaysUsable()
{
    QPushButton button(u"Сбой"_s);
    int calls = 0;
    connect(&button, &QPushButton::clicked, &button, Reporting([&calls] {
        ++calls;
        throw std::runtime_error("Что-то пошло не так");
    }));
    button.show();
    MessageBoxAnswer answer({QMessageBox::Ok, QMessageBox::Ok});
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton); // the button came through its first click whole
    QCOMPARE(calls, 2);
    QCOMPARE(answer.texts, QStringList({u"Что-то пошло не так"_s, u"Что-то пошло не так"_s}));
    QCOMPARE(answer.caption, u"Список фильмов"_s);
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QVERIFY(!button.isDown());
}

void TestApplication::escapedErrorIsReportedAndTheProgramGoesOn()
{
#if defined(__SANITIZE_ADDRESS__)
    // Qt's frames the error unwinds through are built without exceptions and
    // skip their cleanups: what they held for the button is lost, the price
    // of this net that the program's own handlers never pay.
    __lsan::ScopedDisabler lostInQt;
#endif
    QPushButton button(u"Сбой"_s);
    connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("Что-то пошло не так"); });
    button.show();
    MessageBoxAnswer answer(QMessageBox::Ok);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(answer.answered);
    QCOMPARE(answer.text, u"Что-то пошло не так"_s);
    QCOMPARE(answer.caption, u"Список фильмов"_s);
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QVERIFY(button.isVisible());
}

FILMCAT_GUI_TEST_MAIN(TestApplication)

#include "tst_application.moc"
