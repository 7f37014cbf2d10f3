// What the main window remembers between runs, in the user's settings
// (QSettings "filmcat"/"filmcat": $XDG_CONFIG_HOME/filmcat/filmcat.conf): its
// size, place and maximised state, and the widths and order of each grid's
// columns. Not its tab: it opens on the film list every time, and a tab an
// earlier version kept in the file is left there unread. The file is read
// value by value: a value of the wrong type, out of range, off every screen
// or naming a column that does not exist is passed over, and the window keeps
// its own there. A size larger than the screen shrinks to fit it, and the
// window, with settings or without, comes up within its screen.
#pragma once

class QSettings;
class TFReg;

void SaveMainWindow(const TFReg &window, QSettings &settings);
void RestoreMainWindow(TFReg &window, const QSettings &settings);

// The window takes what it remembers at its first show, after the show's own
// work, and keeps it in the user's settings when it closes.
void RememberBetweenRuns(TFReg &window);
