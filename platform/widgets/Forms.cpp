#include "platform/widgets/Forms.h"

#include "platform/widgets/Application.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>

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

} // namespace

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

void PlaceDialogForm(QDialog *form, QSize client)
{
    form->setFixedSize(FormScale(form)(client));
    form->move(form->screen()->availableGeometry().center() - form->rect().center());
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
