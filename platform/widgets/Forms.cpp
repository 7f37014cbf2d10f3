#include "platform/widgets/Forms.h"

#include "platform/widgets/Application.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The captions are Russian words, mostly small letters: the small Russian
// letters' total advance stands for the average character width (the Latin
// alphabet would underrate fonts whose Cyrillic is wider, as DejaVu's).
const QString sampleLetters = u"абвгдежзийклмнопрстуфхцчшщъыьэюя"_s;

// Liberation Sans (Arial's metrics, the closest to "MS Sans Serif") at 8 pt
// and 96 dots per inch, as measured by QFontMetrics: the font the pixel
// places were drawn for.
constexpr int DesignSampleWidth = 203;
constexpr int DesignLineHeight = 12;

int scaled(int designed, int actual, int design)
{
    return actual == design ? designed : int(std::lround(double(designed) * actual / design));
}

class KeyPressRouter : public QObject {
public:
    KeyPressRouter(QObject *parent, TKeyPressEvent handler) : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *press = static_cast<QKeyEvent *>(event);
        QChar key;
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (!press->text().isEmpty())
            key = press->text().front();
        else
            return false;
        ReportErrors([&] { m_handler(watched, key); });
        return key.isNull();
    }

private:
    TKeyPressEvent m_handler;
};

// The label a user reads as an edit's name: its buddy; else the nearest one
// ending to its left on its line; else the nearest one ending above it and
// standing over it.
const QLabel *labelNaming(const QWidget *edit, const QList<QLabel *> &labels)
{
    const QRect at = edit->geometry();
    const QLabel *left = nullptr, *above = nullptr;
    for (const QLabel *label : labels) {
        if (label->buddy() == edit)
            return label;
        if (label->parentWidget() != edit->parentWidget() || label->text().isEmpty())
            continue;
        const QRect place = label->geometry();
        if (place.right() < at.left() && place.top() <= at.center().y() && at.center().y() <= place.bottom()) {
            if (!left || place.right() > left->geometry().right())
                left = label;
        } else if (place.bottom() < at.top() && place.left() <= at.right() && at.left() <= place.right()) {
            if (!above || place.bottom() > above->geometry().bottom())
                above = label;
        }
    }
    return left ? left : above;
}

QString nameFromLabel(const QString &text)
{
    QString name = WithoutMnemonic(text).trimmed();
    if (name.endsWith(u':'))
        name.chop(1);
    return name.trimmed();
}

// Alt and a letter of its caption for every button that has none: the first
// letter not yet taken in the form, so that no two buttons share one.
void giveMnemonics(const QList<QPushButton *> &buttons)
{
    QSet<QChar> taken;
    for (const QPushButton *button : buttons) {
        const QString text = button->text();
        const qsizetype mark = text.indexOf(u'&');
        if (mark >= 0 && mark + 1 < text.size())
            taken.insert(text.at(mark + 1).toLower());
    }
    for (QPushButton *button : buttons) {
        QString text = button->text();
        if (text.contains(u'&'))
            continue;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i).isLetter() && !taken.contains(text.at(i).toLower())) {
                taken.insert(text.at(i).toLower());
                button->setText(text.insert(i, u'&'));
                break;
            }
    }
}

// What the keyboard and a screen reader need of a form, given when it is
// first shown, once every control it makes is there: mnemonics on its
// buttons and names on its edits and grids.
void prepareForKeyboard(QDialog *form)
{
    giveMnemonics(form->findChildren<QPushButton *>());
    const QList<QLabel *> labels = form->findChildren<QLabel *>();
    QList<QWidget *> edits;
    for (QLineEdit *edit : form->findChildren<QLineEdit *>())
        if (!qobject_cast<QAbstractSpinBox *>(edit->parentWidget())) // a spin box's own edit goes by the box's name
            edits.append(edit);
    for (QAbstractSpinBox *box : form->findChildren<QAbstractSpinBox *>())
        edits.append(box);
    for (QWidget *edit : edits)
        if (edit->accessibleName().isEmpty()) {
            const QLabel *label = labelNaming(edit, labels);
            // An edit alone on its form is named by what the form asks for.
            edit->setAccessibleName(label ? nameFromLabel(label->text()) : form->windowTitle());
        }
    for (QTableView *grid : form->findChildren<QTableView *>())
        if (grid->accessibleName().isEmpty())
            grid->setAccessibleName(form->windowTitle());
}

// The screen a window belongs on: the one its parent, else the window itself,
// is on: the one with its frame's top left corner, where it is taken hold of;
// else the one with the most of it; on none, the one the toolkit gave it.
QScreen *screenOf(const QWidget &window)
{
    const QWidget &owner = window.parentWidget() ? *window.parentWidget()->window() : window;
    const QRect frame(owner.pos(), owner.frameGeometry().size());
    if (QScreen *corner = QGuiApplication::screenAt(frame.topLeft()))
        return corner;
    QScreen *most = owner.screen();
    qint64 mostSeen = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(frame);
        if (const qint64 area = qint64(seen.width()) * seen.height(); area > mostSeen) {
            most = screen;
            mostSeen = area;
        }
    }
    return most;
}

// Every show fits the form to its parent's screen, which may not be the one
// the form was made on; the first also readies it for the keyboard.
class Showing : public QObject {
public:
    explicit Showing(QDialog *form) : QObject(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *form = static_cast<QDialog *>(watched);
            FitToScreen(*form);
            if (!std::exchange(m_shown, true))
                prepareForKeyboard(form);
        }
        return false;
    }

private:
    bool m_shown = false;
};

} // namespace

QString WithoutMnemonic(const QString &caption)
{
    return QString(caption).remove(u'&');
}

FormScale::FormScale(const QWidget *control)
{
    const QFontMetrics metrics = control->fontMetrics();
    m_width = metrics.horizontalAdvance(sampleLetters);
    m_height = metrics.height();
}

int FormScale::x(int designed) const
{
    return scaled(designed, m_width, DesignSampleWidth);
}

int FormScale::y(int designed) const
{
    return scaled(designed, m_height, DesignLineHeight);
}

QSize FormScale::operator()(QSize designed) const
{
    return {x(designed.width()), y(designed.height())};
}

QRect FormScale::operator()(const QRect &designed) const
{
    // The far edges scale, not the sizes, so that neighbours that touch keep touching.
    const int left = x(designed.x()), top = y(designed.y());
    return {left, top, x(designed.x() + designed.width()) - left, y(designed.y() + designed.height()) - top};
}

void Place(QWidget *control, const QRect &designed)
{
    control->setGeometry(FormScale(control)(designed));
}

void FitToScreen(QWidget &window)
{
    // The frame is known once the window is made; until then it has no edges.
    const QRect known = window.frameGeometry(), own = window.geometry();
    const QMargins edges(own.left() - known.left(), own.top() - known.top(), known.right() - own.right(),
                         known.bottom() - own.bottom());
    // Where the frame is, or goes when the window takes up a place it was given before its frame was known.
    const QRect frame(window.pos(), known.size());
    const QRect area = screenOf(window)->availableGeometry();
    const QSize room = area.marginsRemoved(edges).size();

    const bool fixed = window.minimumSize() == window.maximumSize();
    const QSize least = window.minimumSize().boundedTo(room);
    QSize size = own.size();
    if (size.boundedTo(room) != size) {
        const double factor = std::min(double(room.width()) / size.width(), double(room.height()) / size.height());
        size = QSize(int(std::lround(size.width() * factor)), int(std::lround(size.height() * factor)))
                   .expandedTo(least)
                   .boundedTo(room);
    }
    if (fixed)
        window.setFixedSize(size);
    else
        window.setMinimumSize(least);

    QRect placed(QPoint(), size.grownBy(edges));
    const QRect seen = area.intersected(frame);
    placed.moveCenter(seen.isEmpty() ? area.center() : seen.center());
    placed.moveTo(std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())),
                  std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
    if (placed != frame)
        window.setGeometry(placed.marginsRemoved(edges));
}

void PlaceDialogForm(QDialog *form, QSize client)
{
    form->setFixedSize(FormScale(form)(client));
    form->move(screenOf(*form)->availableGeometry().center() - form->rect().center());
    form->installEventFilter(new Showing(form));
}

void RouteKeyPresses(std::initializer_list<QWidget *> controls, const TKeyPressEvent &handler)
{
    for (QWidget *control : controls)
        control->installEventFilter(new KeyPressRouter(control, handler));
}

void ConfirmOnEnter(QDialog *form, const QAbstractButton *ok, QChar &key)
{
    if (key != QChar(13))
        return;
    if (ok->isEnabled())
        form->accept();
    key = QChar();
}
