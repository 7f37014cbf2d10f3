// Small makers for the controls every form places by pixel: labels, edits,
// buttons with glyphs, and a button that stands for an action. Places are in
// design pixels (see FormScale).
#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// A picture of the program's own, by name: ":/icons/<name>.svg".
QIcon Glyph(const QString &name);

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top);
// maxLength 0: no limit of its own.
QLineEdit *MakeEdit(QWidget *parent, const QRect &place, int maxLength = 0);
// An edit that only shows: read-only and painted in the button-face colour.
void MakeShowOnly(QLineEdit *edit);
// Named for screen readers by its caption, without the mnemonic's mark and
// the blanks that place the text; Enter clicks it (ClickOnEnter).
QPushButton *MakeBitBtn(QWidget *parent, const QString &caption, const QString &glyph, const QRect &place);
// Enter on the focused button clicks it, as Space does; a form's own key
// handler, installed later, sees the key first.
void ClickOnEnter(QPushButton *button);

// The integer a control carries for the program's own use; 0 until set.
qint64 Tag(const QWidget *control);
void setTag(QWidget *control, qint64 tag);

// The button takes its enabled state from the action and triggers it when clicked.
void BindToAction(QAbstractButton *button, QAction *action);
