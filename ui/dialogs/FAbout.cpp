/*
 * Builds a modal box of picture, texts and links once, in the constructor, and afterwards only
 * sets its caption at each show. The short constructor delegates to the one that takes the
 * addresses, so both build the same controls. The handler for the guide's links goes in before the
 * controls, one of which may carry such a link.
 */
#include "ui/dialogs/FAbout.h"

#include "platform/widgets/Controls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/WebLabel.h"
#include "ui/dialogs/Manual.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

TAboutBox *AboutBox = nullptr;

namespace {

// Places a label at its given place, grown where its text needs more room.
void placeFitting(QLabel *label, int left, int top, int width, int height)
{
    // The text must be set before this call, as the hint is measured from it. At a scale of 1, a
    // place of 185 by 13 with a hint of 210 by 15 becomes 210 by 15, while a hint of 90 by 13
    // leaves 185 by 13; the corner never moves.
    const QSize needs = label->sizeHint();
    const QRect place = FormScale(label)({left, top, width, height});
    label->setGeometry(place.x(), place.y(), qMax(place.width(), needs.width()), qMax(place.height(), needs.height()));
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : TAboutBox(builtEmail(), builtWeb(), parent)
{
}

TAboutBox::TAboutBox(const QString &email, const QString &web, QWidget *parent) : QDialog(parent, DialogFormFlags)
{
    // No caption until shown: FormShow gives it.
    InstallManualLinks();
    createControls(email, web);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    PlaceDialogForm(this, {337, 186});
}

QString TAboutBox::builtEmail()
{
    return QString::fromUtf8(FILMCAT_EMAIL);
}

QString TAboutBox::builtWeb()
{
    return QString::fromUtf8(FILMCAT_WEB);
}

void TAboutBox::createControls(const QString &email, const QString &web)
{
    // An etched edge: lowered outside, raised inside.
    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Place(Panel1, {8, 8, 321, 137});

    // Children of the panel are placed from its own corner: left 8 here is 16 on the form, before
    // scaling.
    Image1 = new QLabel(Panel1);
    Image1->setPixmap(Glyph(u"about"_s).pixmap(100, 100));
    Place(Image1, {8, 16, 100, 100});

    ProductName = new QLabel(u"Каталог домашней видеотеки. Облегчает поиск и учет видеофильмов."_s, Panel1);
    ProductName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ProductName->setWordWrap(true);
    QPalette red = ProductName->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ProductName->setPalette(red);
    // Wrapped text keeps its fixed box; the one-line labels below may grow.
    Place(ProductName, {120, 16, 185, 41});

    Version = new QLabel(u"Версия "_s + QString::fromUtf8(FILMCAT_VERSION), Panel1);
    placeFitting(Version, 120, 58, 185, 13);

    Copyright = new QLabel(u"© Разработчики filmcat"_s, Panel1);
    placeFitting(Copyright, 120, 73, 185, 13);

    sWebLabel1 = new WebLabel(u"EMail: "_s + email, QUrl(u"mailto:"_s + email), Panel1);
    placeFitting(sWebLabel1, 120, 92, 133, 13);
    // The label is made even without an address, so the pointer is valid either way.
    sWebLabel1->setVisible(!email.isEmpty());

    if (web.isEmpty())
        sWebLabel2 = new WebLabel(u"Описание программы"_s, ManualUrl(), Panel1);
    else
        sWebLabel2 = new WebLabel(web, QUrl(web), Panel1);
    placeFitting(sWebLabel2, 120, 112, 118, 13);

    OKButton = new QPushButton(u"OK"_s, this);
    Place(OKButton, {131, 152, 75, 25});
    OKButton->setDefault(true);
}

void TAboutBox::FormShow(QObject * /*Sender*/)
{
    setWindowTitle(u"О программе"_s);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow(this);
}
