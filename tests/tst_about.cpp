// The About box opened as the version button opens it: its caption, a fresh
// box each time, the two links (what they point at, the look under the mouse,
// a click that leaves the box open) and the ways it closes.
#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "platform/widgets/WebLabel.h"
#include "tests/support/GuiDriver.h"
#include "ui/dialogs/FAbout.h"
#include "ui/dialogs/Manual.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The colour is looked up by the label's own foreground role, so it is the one the label paints
// its text with, whichever role that is.
QColor textColour(const QLabel *label)
{
    return label->palette().color(label->foregroundRole());
}

// Sends the enter event straight to the widget, so the result does not hang on where the real
// pointer is. The event wants the same middle point three times: in the widget's, the window's and
// the screen's coordinates.
void hover(QWidget *widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
}

// The counterpart of hover(); a leave event carries no position.
void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// Finds the help window by its type among the top-level windows, hidden ones included, so a caller
// must still check that it is visible. Null when there is none.
TManualForm *findManual()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *manual = qobject_cast<TManualForm *>(widget))
            return manual;
    return nullptr;
}

} // namespace

// The tests share one recorder: initTestCase() points WebLabel::opener at m_opened, and init()
// empties the list before each test. A test that puts another opener in place has to bring the
// recorder back.
class TestAbout : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;

private slots:
    void initTestCase()
    {
        Application.Initialize();
        // Never a real mail program or browser: the targets are recorded.
        WebLabel::opener = [this](const QUrl &target) { m_opened.append(target); };
    }
    void init() { m_opened.clear(); }
    // Runs after each test, so an AboutBox pointer left set is blamed on the test that left it.
    void cleanup() { QVERIFY(!AboutBox); }

    // The box is built but not shown here. The caption it gets on opening is checked in the next
    // test, from inside exec().
    void noCaptionUntilShown()
    {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QString());
        QCOMPARE(box.size(), QSize(337, 186));
    }

    void freshBoxWithCaptionEachOpening()
    {
        // A QPointer turns null when its object is destroyed, which is how the end of the test
        // sees that the box was freed.
        QPointer<TAboutBox> first;
        int openings = 0;
        for (int opening = 1; opening <= 2; ++opening) {
            QString caption;
            // Starts as true, the failing value, so a handler that did not run cannot pass for a
            // fresh box.
            bool markedBefore = true;
            TAboutBox *shown = nullptr;
            // Must be set up before exec(), which blocks until this handler clicks OK. Afterwards
            // *came tells whether the handler ran.
            auto came = Gui::onNextDialog([&](QDialog *d) {
                caption = d->windowTitle();
                // The mark is a dynamic property on the object itself: a new box has none and
                // reads as false, while the first box shown a second time would read as true.
                markedBefore = d->property("opened before").toBool();
                d->setProperty("opened before", true);
                shown = qobject_cast<TAboutBox *>(d);
                QTest::mouseClick(qobject_cast<TAboutBox *>(d)->OKButton, Qt::LeftButton);
            });
            WithForm(AboutBox, [&](TAboutBox &box) {
                ++openings;
                if (opening == 1)
                    first = &box;
                box.exec();
            });
            QVERIFY(*came);
            QCOMPARE(caption, u"О программе"_s);
            QVERIFY2(!markedBefore, "the box of the first opening came again");
            // Compared with null and not followed: the box it pointed to is gone by now.
            QVERIFY(shown);
            QVERIFY(!AboutBox);
            QVERIFY2(!first, "the box was not freed after it closed");
        }
        QCOMPARE(openings, 2);
    }

    void emailLineAsBuilt()
    {
        TAboutBox box;
        // A child of a window not yet shown reports isVisible() as false, so the box has to be
        // shown before its links are checked.
        box.show();
        const QString email = TAboutBox::builtEmail();
        // The address comes from the build and may be empty, so the test holds for both kinds of
        // build: line and address are there together or not at all.
        QCOMPARE(box.sWebLabel1->isVisible(), !email.isEmpty());
        if (!email.isEmpty())
            QCOMPARE(box.sWebLabel1->target(), QUrl(u"mailto:"_s + email));
    }

    void siteLinkAsBuilt()
    {
        TAboutBox box;
        box.show();
        QVERIFY(box.sWebLabel2->isVisible());
        const QString web = TAboutBox::builtWeb();
        // With a site address built in, the link shows and opens that address; without one it
        // falls back to the guide, under a caption of its own.
        if (!web.isEmpty()) {
            QCOMPARE(box.sWebLabel2->text(), web);
            QCOMPARE(box.sWebLabel2->target(), QUrl(web));
            return;
        }
        QCOMPARE(box.sWebLabel2->target(), ManualUrl());
        QCOMPARE(box.sWebLabel2->text(), u"Описание программы"_s);
    }

    // The link to the guide, handed to the system's handler as every link
    // is, opens the program's own help window with the Russian guide.
    void theGuideOpensInTheHelpWindow()
    {
        const auto recorded = WebLabel::opener;
        WebLabel::opener = [](const QUrl &target) { QDesktopServices::openUrl(target); };
        // Puts the recorder back even when a QVERIFY below returns early; otherwise the tests
        // after this one would open real links.
        const auto again = qScopeGuard([&] { WebLabel::opener = recorded; });
        auto came = Gui::onNextDialog([&](QDialog *d) {
            auto *box = qobject_cast<TAboutBox *>(d);
            QTest::mouseClick(box->sWebLabel2, Qt::LeftButton);
            // The help window may need some turns of the event loop to appear, so the wait comes
            // before the box is accepted.
            QTRY_VERIFY(findManual());
            box->accept();
        });
        // Empty addresses are passed on purpose, so the second link leads to the guide whatever
        // the build holds. With round brackets this line would declare a function instead of a
        // box.
        TAboutBox box{QString(), QString()};
        box.exec();
        QVERIFY(*came);
        TManualForm *manual = findManual();
        QVERIFY(manual);
        QVERIFY(manual->isVisible());
        QVERIFY2(manual->Text->toPlainText().contains(u"Главное окно"_s),
                 qPrintable(manual->Text->toPlainText().left(200)));
        manual->close();
    }

    void setAddressesShowBothLinks()
    {
        TAboutBox box(u"support@example.org"_s, u"https://example.org/filmcat"_s);
        box.show();
        QVERIFY(box.sWebLabel1->isVisible());
        QCOMPARE(box.sWebLabel1->text(), u"EMail: support@example.org"_s);
        QCOMPARE(box.sWebLabel1->target(), QUrl(u"mailto:support@example.org"_s));
        QCOMPARE(box.sWebLabel2->text(), u"https://example.org/filmcat"_s);
        QCOMPARE(box.sWebLabel2->target(), QUrl(u"https://example.org/filmcat"_s));
        // The whole text is shown, not cut off.
        for (const QLabel *link : {box.sWebLabel1, box.sWebLabel2})
            QVERIFY(link->width() >= link->sizeHint().width());
    }

    void clickOnEitherLinkOpensItsTargetAndLeavesTheBoxOpen()
    {
        QList<QUrl> opened;
        bool openAfterClicks = false;
        auto came = Gui::onNextDialog([&](QDialog *d) {
            auto *box = qobject_cast<TAboutBox *>(d);
            QTest::mouseClick(box->sWebLabel1, Qt::LeftButton);
            QTest::mouseClick(box->sWebLabel2, Qt::LeftButton);
            // Lets a close that was merely queued by the clicks take effect before the box is
            // asked whether it is still open.
            QCoreApplication::processEvents();
            // Taken while the box is open, because after exec() it is hidden whatever the clicks
            // did.
            opened = m_opened;
            openAfterClicks = box->isVisible() && QApplication::activeModalWidget() == box;
            box->accept();
        });
        TAboutBox box(u"support@example.org"_s, u"https://example.org/filmcat"_s);
        box.exec();
        QVERIFY(*came);
        QVERIFY(openAfterClicks);
        QCOMPARE(opened, QList<QUrl>({QUrl(u"mailto:support@example.org"_s), QUrl(u"https://example.org/filmcat"_s)}));
    }

    void clickOnTheReadmeLink()
    {
        bool openAfterClick = false;
        QUrl target;
        auto came = Gui::onNextDialog([&](QDialog *d) {
            auto *box = qobject_cast<TAboutBox *>(d);
            target = box->sWebLabel2->target();
            QTest::mouseClick(box->sWebLabel2, Qt::LeftButton);
            QCoreApplication::processEvents();
            openAfterClick = box->isVisible();
            box->accept();
        });
        TAboutBox box{QString(), QString()};
        box.exec();
        QVERIFY(*came);
        QVERIFY(openAfterClick);
        // After exec() the box is hidden, so isVisible() would be false for any child.
        // isVisibleTo() asks whether the line would show if the box did.
        QVERIFY(!box.sWebLabel1->isVisibleTo(&box));
        QCOMPARE(m_opened, QList<QUrl>({ManualUrl()}));
        QCOMPARE(m_opened.first(), target);
    }

    void onlyALeftClickOnTheLabelOpens()
    {
        WebLabel link(u"Описание программы"_s, QUrl(u"https://example.org/"_s));
        link.resize(link.sizeHint());
        link.show();
        // Counts over the whole test, so the single signal expected at the end also proves that
        // the right click and the drag away sent none.
        QSignalSpy opened(&link, &WebLabel::opened);
        QTest::mouseClick(&link, Qt::RightButton);
        QVERIFY(m_opened.isEmpty());
        // Pressed on the label, let go outside it: no click.
        QTest::mousePress(&link, Qt::LeftButton);
        // The release still goes to the label, with a point 20 pixels beyond its right and bottom
        // edges.
        QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(link.width() + 20, link.height() + 20));
        QVERIFY(m_opened.isEmpty());
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl>({QUrl(u"https://example.org/"_s)}));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toUrl(), QUrl(u"https://example.org/"_s));
    }

    void linksTurnRedUnderTheMouse()
    {
        TAboutBox box(u"support@example.org"_s, QString());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Each link goes through blue, red and blue again, so a colour that sticks after the mouse
        // has left is caught as well; the underline must stay throughout.
        for (WebLabel *link : {box.sWebLabel1, box.sWebLabel2}) {
            QCOMPARE(textColour(link), QColor(Qt::blue));
            QVERIFY(link->font().underline());
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            hover(link);
            QCOMPARE(textColour(link), QColor(Qt::red));
            QVERIFY(link->font().underline());
            unhover(link);
            QCOMPARE(textColour(link), QColor(Qt::blue));
            QVERIFY(link->font().underline());
        }
        // One link under the mouse leaves the other one blue.
        hover(box.sWebLabel2);
        QCOMPARE(textColour(box.sWebLabel1), QColor(Qt::blue));
        unhover(box.sWebLabel2);
    }

    void productNameIsRedAndCentred()
    {
        TAboutBox box;
        QCOMPARE(textColour(box.ProductName), QColor(Qt::red));
        QVERIFY(box.ProductName->wordWrap());
        QVERIFY(box.ProductName->alignment() & Qt::AlignHCenter);
        QVERIFY(box.ProductName->text().endsWith(u"Облегчает поиск и учет видеофильмов."_s));
        QCOMPARE(box.Version->text(), u"Версия 1.4"_s);
        QVERIFY(!box.Image1->pixmap().isNull());
        QCOMPARE(box.OKButton->text(), u"OK"_s);
        QVERIFY(box.OKButton->isDefault());
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << u"OK"_s << int(QDialog::Accepted);
        QTest::newRow("Enter") << u"Enter"_s << int(QDialog::Accepted);
        QTest::newRow("Return") << u"Return"_s << int(QDialog::Accepted);
        QTest::newRow("close box") << u"close"_s << int(QDialog::Rejected);
    }
    void closes()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        auto came = Gui::onNextDialog([how](QDialog *d) {
            // The keys go to the widget that has the focus, as real typing would, and to the box
            // itself when nothing has it.
            auto *box = qobject_cast<TAboutBox *>(d);
            if (how == u"OK"_s)
                QTest::mouseClick(box->OKButton, Qt::LeftButton);
            else if (how == u"Enter"_s)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Enter);
            else if (how == u"Return"_s)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
            else
                box->close();
        });
        // Neither Accepted (1) nor Rejected (0), so a box that did not run cannot match an
        // expected result.
        int ended = -1;
        bool stillOpen = true;
        WithForm(AboutBox, [&](TAboutBox &box) {
            ended = box.exec();
            stillOpen = box.isVisible();
        });
        QVERIFY(*came);
        QCOMPARE(ended, result);
        QVERIFY(!stillOpen);
    }
};

// The include below brings in the meta-object code, which a Q_OBJECT class defined in a source
// file needs.
FILMCAT_GUI_TEST_MAIN(TestAbout)
#include "tst_about.moc"
