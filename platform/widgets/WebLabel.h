// A hyperlink label: blue and underlined, red while the mouse is over it, and
// a left click hands its target to the system's handler (mail program, web
// browser, viewer of the file).
#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

class WebLabel : public QLabel {
    Q_OBJECT
public:
    explicit WebLabel(QWidget *parent = nullptr);
    WebLabel(const QString &text, const QUrl &target, QWidget *parent = nullptr);

    QUrl target() const { return m_target; }
    void setTarget(const QUrl &target) { m_target = target; }
    bool isHovered() const { return m_hovered; }

    // What every label hands its target to; QDesktopServices::openUrl unless
    // replaced, so that tests can record the target instead of starting a program.
    static std::function<void(const QUrl &)> opener;

signals:
    // After the target has been handed to the opener.
    void opened(const QUrl &target);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyLook();

    QUrl m_target;
    bool m_hovered = false;
    bool m_pressed = false;
};
