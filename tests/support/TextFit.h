// Whether a form shows all its text: every caption, edit text, tab and column
// title measured by its own font against the room it has, and labels kept
// within their place. Pictures of the forms on request, for looking at.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// One line per text that does not fit, saying what needs how much room; empty when all fit.
QStringList clippedTexts(const QWidget *form);

// Saves a picture of the widget as NAME.png into the folder that
// FILMCAT_FORM_PICTURES names; does nothing when it is not set.
void savePicture(QWidget *widget, const QString &name);
