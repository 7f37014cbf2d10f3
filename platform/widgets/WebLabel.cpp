#include "platform/widgets/WebLabel.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>

std::function<void(const QUrl &)> WebLabel::opener = [](const QUrl &target) { QDesktopServices::openUrl(target); };

WebLabel::WebLabel(QWidget *parent) : QLabel(parent)
{
    // Plain text: the look is the label's own, not a rich-text anchor's.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    applyLook();
}

WebLabel::WebLabel(const QString &text, const QUrl &target, QWidget *parent) : WebLabel(parent)
{
    setText(text);
    m_target = target;
}

void WebLabel::applyLook()
{
    QPalette look = palette();
    look.setColor(QPalette::WindowText, m_hovered ? Qt::red : Qt::blue);
    setPalette(look);
    QFont face = font();
    face.setUnderline(true);
    setFont(face);
}

void WebLabel::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    applyLook();
    QLabel::enterEvent(event);
}

void WebLabel::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    applyLook();
    QLabel::leaveEvent(event);
}

void WebLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void WebLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is press and release on the label: sliding off it takes the click back.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    if (!click) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_target.isEmpty())
        return;
    const QUrl target = m_target; // the opener may change the label
    if (opener)
        opener(target);
    emit opened(target);
}
