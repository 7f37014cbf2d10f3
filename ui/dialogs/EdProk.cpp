#include "ui/dialogs/EdProk.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <utility>

using namespace Qt::StringLiterals;

TFormEdProk *FormEdProk = nullptr;

namespace {

// The Name columns of Actor and Category hold 50 characters.
constexpr int NameSize = 50;

// The application's one idle slot is ours while the editor is shown; the
// caller gets it back empty, however the call ends.
struct IdleSlot {
    explicit IdleSlot(TIdleEvent handler) { Application.OnIdle = std::move(handler); }
    ~IdleSlot() { Application.OnIdle = nullptr; }
    IdleSlot(const IdleSlot &) = delete;
    IdleSlot &operator=(const IdleSlot &) = delete;
};

} // namespace

TFormEdProk::TFormEdProk(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // The caption is the caller's: it says whose name is being edited.
    setWindowIcon(Glyph(u"edit"_s));
    createControls();
    wireHandlers();

    setFixedSize(293, 69);
    move(screen()->availableGeometry().center() - rect().center());
}

void TFormEdProk::createControls()
{
    // Made in tab order.
    EditNP = MakeEdit(this, QRect(8, 4, 277, 21), NameSize);
    // Neither button is a default one: Enter belongs to EditNPKeyPress alone.
    OkBitBtn = MakeBitBtn(this, u"ОК         "_s, u"ok"_s, QRect(8, 34, 85, 27));
    CancBitBtn = MakeBitBtn(this, u"Отмена"_s, u"cancel"_s, QRect(104, 34, 85, 27));
    // There is no help for so small a form: the button stays disabled.
    HelpBitBtn = MakeBitBtn(this, u"Помощь"_s, u"help"_s, QRect(200, 34, 85, 27));
    HelpBitBtn->setEnabled(false);
}

void TFormEdProk::wireHandlers()
{
    EditNP->installEventFilter(this);
    // The idle handler alone would leave OK behind an Enter that comes in the
    // same burst of keys as the name.
    connect(EditNP, &QLineEdit::textChanged, this, &TFormEdProk::applyOkRule);
    connect(OkBitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormEdProk::EditEntryName(QString &Name)
{
    EditNP->setText(Name);
    EditNP->home(false); // a long text shows its start, not its end
    applyOkRule();

    const IdleSlot idle([this](QObject *s, bool &d) { MyIdleHandler(s, d); });
    if (ShowModal(this) != mrOk)
        return false;
    Name = EditNP->text();
    return true;
}

void TFormEdProk::applyOkRule()
{
    OkBitBtn->setEnabled(!EditNP->text().isEmpty());
}

void TFormEdProk::MyIdleHandler(QObject * /*Sender*/, bool & /*Done*/)
{
    applyOkRule();
}

void TFormEdProk::EditNPKeyPress(QObject * /*Sender*/, QChar &Key)
{
    if (Key == QChar(13)) {
        if (OkBitBtn->isEnabled())
            accept();
        Key = QChar(); // Enter is never the control's own
    }
}

bool TFormEdProk::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *press = static_cast<QKeyEvent *>(event);
    QChar key;
    if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
        key = QChar(13);
    else if (!press->text().isEmpty())
        key = press->text().front();
    else
        return QDialog::eventFilter(watched, event); // no character: arrows, Delete and the like
    EditNPKeyPress(watched, key);
    return key.isNull();
}
