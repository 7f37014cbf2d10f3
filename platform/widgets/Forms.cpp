#include "platform/widgets/Forms.h"

#include "platform/widgets/Application.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QScreen>

namespace {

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

void PlaceDialogForm(QDialog *form, QSize client)
{
    form->setFixedSize(client);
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
