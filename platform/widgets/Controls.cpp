#include "platform/widgets/Controls.h"

#include "platform/widgets/Forms.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

using namespace Qt::StringLiterals;

static void loadGlyphs()
{
    Q_INIT_RESOURCE(icons); // the pictures live in a static library
}

QIcon Glyph(const QString &name)
{
    static const bool loaded = (loadGlyphs(), true);
    Q_UNUSED(loaded);
    return QIcon(u":/icons/"_s + name + u".svg"_s);
}

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    const FormScale scale(label);
    label->move(scale.x(left), scale.y(top));
    label->adjustSize();
    return label;
}

namespace {

qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count)
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    return count;
}

} // namespace

QLineEdit *MakeEdit(QWidget *parent, const QRect &place, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    Place(edit, place);
    if (maxLength > 0) {
        // The file counts characters, Qt counts UTF-16 units: a character
        // outside the Basic Multilingual Plane takes two. The edit holds twice
        // as many units, so a stored text is shown whole, and what the user
        // types or pastes beyond the limit is dropped, as maxLength would.
        edit->setMaxLength(2 * maxLength);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, maxLength](const QString &text) {
            qsizetype excess = characterCount(text) - maxLength;
            if (excess <= 0)
                return;
            QString kept = text;
            qsizetype at = edit->cursorPosition();
            for (; excess > 0 && at > 0; --excess) {
                const qsizetype width =
                    at > 1 && kept.at(at - 1).isLowSurrogate() && kept.at(at - 2).isHighSurrogate() ? 2 : 1;
                at -= width;
                kept.remove(at, width);
            }
            edit->setText(kept);
            edit->setCursorPosition(int(at));
        });
    }
    return edit;
}

void MakeShowOnly(QLineEdit *edit)
{
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
}

QPushButton *MakeBitBtn(QWidget *parent, const QString &caption, const QString &glyph, const QRect &place)
{
    auto *button = new QPushButton(Glyph(glyph), caption, parent);
    Place(button, place);
    button->setAutoDefault(false);
    button->setAccessibleName(WithoutMnemonic(caption).trimmed());
    ClickOnEnter(button);
    return button;
}

namespace {

class EnterClicks : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *press = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        // A default button answers Enter itself, wherever the focus is.
        if (!button || button->isDefault() || button->autoDefault()
            || (press->key() != Qt::Key_Return && press->key() != Qt::Key_Enter)
            || (press->modifiers() & ~Qt::KeypadModifier))
            return false;
        button->click();
        return true;
    }
};

} // namespace

void ClickOnEnter(QPushButton *button)
{
    static EnterClicks *const filter = new EnterClicks; // one for all, as long as the program runs
    button->installEventFilter(filter);
}

void BindToAction(QAbstractButton *button, QAction *action)
{
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

qint64 Tag(const QWidget *control)
{
    return control->property("Tag").toLongLong();
}

void setTag(QWidget *control, qint64 tag)
{
    control->setProperty("Tag", tag);
}
