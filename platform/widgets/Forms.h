// What every form of the program shares: places given in design pixels and
// scaled to the font in use; a window kept within its screen; and for the
// small modal ones their window (fixed size, only a close box, centred on the
// screen) and the toolkit's key-press events, in which a handler sees each
// typed character and may swallow it.
#pragma once

#include <QChar>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QDialog;
class QObject;
class QWidget;

inline constexpr Qt::WindowFlags DialogFormFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// The forms are placed in pixels for "MS Sans Serif" 8 pt; with another font
// or size every place grows or shrinks by the ratio of the font's average
// character width and height to the design font's, as the original toolkit
// scaled its forms. With the design metrics the ratio is exactly one.
class FormScale {
public:
    // By the font the control shows its text in.
    explicit FormScale(const QWidget *control);
    int x(int designed) const;
    int y(int designed) const;
    QSize operator()(QSize designed) const;
    QRect operator()(const QRect &designed) const;

private:
    int m_width;  // of the sample letters, in pixels
    int m_height; // of a line
};

// Places the control at its designed place, scaled by its font.
void Place(QWidget *control, const QRect &designed);

// Keeps the window, its frame included, within the available area of its
// screen: the one its parent, else the window itself, has the top left corner
// of its frame on, else the most of its frame. A window larger than the area shrinks, both
// sides by one factor, to no less than its least size, which is itself
// lowered to what the area holds (a fixed size stays fixed); it stays about
// the middle of its part on the screen (centred when none is), moved no
// further than into the area. A window that fits where it is stays as it is.
void FitToScreen(QWidget &window);

// Fixes the form's client area, scaled by its font, and centres it on its
// parent's screen; every show fits it to that screen. When first shown,
// every button without a mnemonic gets one on the first letter of its
// caption no other button of the form has; every edit and grid without a
// name for screen readers gets one: an edit its label's text, a grid the
// form's title.
void PlaceDialogForm(QDialog *form, QSize client);

// A caption as it reads, without the mark of its mnemonic.
QString WithoutMnemonic(const QString &caption);

// The handler's signature: the control typed into and the character, which
// the handler may set to null to keep the key from the control.
using TKeyPressEvent = std::function<void(QObject *sender, QChar &key)>;
// Hands every character typed into the controls to the handler first; Enter
// comes as character 13. Keys without a character (arrows, Delete) pass by.
void RouteKeyPresses(std::initializer_list<QWidget *> controls, const TKeyPressEvent &handler);
// Enter confirms the form when its OK button is enabled, and is never the control's own.
void ConfirmOnEnter(QDialog *form, const QAbstractButton *ok, QChar &key);
