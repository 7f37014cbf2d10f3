// What every small modal form of the program shares: its window (fixed size,
// only a close box, centred on the screen) and the toolkit's key-press events,
// in which a handler sees each typed character and may swallow it.
#pragma once

#include <QChar>
#include <QSize>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QDialog;
class QObject;
class QWidget;

inline constexpr Qt::WindowFlags DialogFormFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Fixes the form's client area and centres it on its screen.
void PlaceDialogForm(QDialog *form, QSize client);

// The handler's signature: the control typed into and the character, which
// the handler may set to null to keep the key from the control.
using TKeyPressEvent = std::function<void(QObject *sender, QChar &key)>;
// Hands every character typed into the controls to the handler first; Enter
// comes as character 13. Keys without a character (arrows, Delete) pass by.
void RouteKeyPresses(std::initializer_list<QWidget *> controls, const TKeyPressEvent &handler);
// Enter confirms the form when its OK button is enabled, and is never the control's own.
void ConfirmOnEnter(QDialog *form, const QAbstractButton *ok, QChar &key);
