/*
 * Measures the texts of a form's child widgets against the space left for them and reports those
 * that need more. clippedTexts() walks the children, picks a check by widget type and passes one
 * Findings object through; the checks for labels, buttons and edits also test the widget's
 * position. Sizes come from the widgets' own fonts and styles, so results depend on the theme and
 * fonts in use. savePicture() is separate and writes an image only when an environment variable
 * asks for it.
 */
#include "tests/support/TextFit.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

using namespace Qt::StringLiterals;

namespace {

class Findings {
public:
    explicit Findings(const QWidget *form) : m_form(form) {}

    void need(const QWidget *widget, const QString &text, QSize needs, QSize has)
    {
        // An exact fit passes; too little room in one direction is enough for a line.
        if (needs.width() > has.width() || needs.height() > has.height())
            m_lines << u"%1 \"%2\": needs %3×%4, has %5×%6"_s.arg(path(widget), text)
                           .arg(needs.width())
                           .arg(needs.height())
                           .arg(has.width())
                           .arg(has.height());
    }
    void outOfPlace(const QWidget *widget, const QString &text, const QString &where)
    {
        m_lines << u"%1 \"%2\": %3"_s.arg(path(widget), text, where);
    }
    QStringList lines() const { return m_lines; }

private:
    QString path(const QWidget *widget) const
    {
        QStringList names;
        // Names run from below the form down to the widget, with the class name where no object
        // name is set, such as page/QLabel.
        for (const QWidget *w = widget; w && w != m_form; w = w->parentWidget())
            names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                    : w->objectName());
        return names.join(u'/');
    }

    const QWidget *m_form;
    QStringList m_lines;
};

// The text as drawn: a mnemonic's "&" is not shown, "&&" shows one.
QString shownText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The "&" is dropped and the character after it kept as it is: "&Save" gives "Save", "A &&
        // B" gives "A & B". A single "&" at the end has nothing after it and stays.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

QSize textSize(const QWidget *widget, const QString &text)
{
    const QFontMetrics metrics = widget->fontMetrics();
    const auto *label = qobject_cast<const QLabel *>(widget);
    // A label treats "&" as a mnemonic only when it has a buddy; otherwise the sign is drawn and
    // must be counted.
    const bool mnemonic = !label || label->buddy();
    return {metrics.horizontalAdvance(mnemonic ? shownText(text) : text), metrics.height()};
}

// Wider than its place: beyond its parent's edge or over a control beside it.
void checkPlace(Findings &found, const QWidget *widget, const QString &text)
{
    const QWidget *parent = widget->parentWidget();
    // geometry() is in the parent's coordinates, as rect() is, so the two compare without mapping.
    if (!parent->rect().contains(widget->geometry()))
        found.outOfPlace(widget, text, u"beyond its parent's edge"_s);
    if (!qobject_cast<const QLabel *>(widget))
        return;
    for (const QObject *child : parent->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(child);
        if (sibling && sibling != widget && !qobject_cast<const QLabel *>(sibling) && sibling->isVisibleTo(parent)
            && sibling->geometry().intersects(widget->geometry()))
            found.outOfPlace(widget, text, u"over "_s + QString::fromLatin1(sibling->metaObject()->className()));
    }
}

void checkLabel(Findings &found, const QLabel *label)
{
    if (label->text().isEmpty())
        return;
    const QRect room = label->contentsRect();
    // Wrapped text has no fixed width, so only the height it takes at the present width is asked
    // for; a width of 0 fits in any room.
    const QSize needs =
        label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : textSize(label, label->text());
    found.need(label, label->text(), needs, room.size());
    checkPlace(found, label, label->text());
}

void checkButton(Findings &found, const QAbstractButton *button)
{
    if (button->text().isEmpty())
        return;
    // Filled by hand because the buttons' own initStyleOption() is protected.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const bool push = qobject_cast<const QPushButton *>(button);
    // Beside a radio button's or check box's indicator, or inside a push button's bevel.
    const QStyle::SubElement contents = push                                         ? QStyle::SE_PushButtonContents
                                        : qobject_cast<const QRadioButton *>(button) ? QStyle::SE_RadioButtonContents
                                                                                     : QStyle::SE_CheckBoxContents;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    QSize needs = textSize(button, button->text());
    // With an icon 16 wide the caption needs 20 more than its own width.
    if (push && !button->icon().isNull())
        needs.rwidth() += button->iconSize().width() + 4; // the style's gap between glyph and caption
    found.need(button, button->text(), needs, room.size());
    checkPlace(found, button, button->text());
}

void checkEdit(Findings &found, const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // A frameless edit must pass 0, or the style would take off a border that is not drawn.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
    constexpr int innerMargin = 2; // QLineEdit's own on either side of the text
    // A contents width of 100 leaves 96 for the text.
    const QSize room(contents.width() - 2 * innerMargin, contents.height());
    // An empty edit still must show a whole line of what will be typed.
    const QSize needs = textSize(edit, edit->text());
    found.need(edit, edit->text(), needs, room);
    checkPlace(found, edit, edit->text());
}

void checkTabs(Findings &found, const QTabBar *tabs)
{
    for (int i = 0; i < tabs->count(); ++i)
        found.need(tabs, tabs->tabText(i), textSize(tabs, tabs->tabText(i)), tabs->tabRect(i).size());
}

void checkTitles(Findings &found, const QHeaderView *header)
{
    // Row headers are not measured, and without a model there are no titles to ask for.
    if (header->orientation() != Qt::Horizontal || !header->model())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
        // The margin applies at both ends: a title 50 wide with a margin of 4 needs 58.
        const QSize needs = textSize(header, title) + QSize(2 * margin, 0);
        found.need(header, title, needs, QSize(header->sectionSize(section), header->height()));
    }
}

} // namespace

QStringList clippedTexts(const QWidget *form)
{
    Findings found(form);
    for (const QWidget *widget : form->findChildren<QWidget *>()) {
        // Visibility is asked relative to the form, so the form itself need not be on screen.
        // Pages of a tab widget that are not current are hidden and skipped; to cover them, switch
        // the page and call again.
        if (!widget->isVisibleTo(form))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            checkLabel(found, label);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            checkButton(found, button);
        else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            checkEdit(found, edit);
        else if (const auto *tabs = qobject_cast<const QTabBar *>(widget))
            checkTabs(found, tabs);
        else if (const auto *header = qobject_cast<const QHeaderView *>(widget))
            checkTitles(found, header);
    }
    return found.lines();
}

void savePicture(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("FILMCAT_FORM_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // grab() renders the widget itself, so it works without the widget being on screen; an
    // existing file of that name is overwritten.
    widget->grab().save(QDir(folder).filePath(name + u".png"_s));
}
