#include "platform/widgets/Controls.h"

#include <QAction>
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
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QRect &place, int maxLength)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(place);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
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
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

void BindToAction(QAbstractButton *button, QAction *action)
{
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

int Tag(const QWidget *control)
{
    return control->property("Tag").toInt();
}

void setTag(QWidget *control, int tag)
{
    control->setProperty("Tag", tag);
}
