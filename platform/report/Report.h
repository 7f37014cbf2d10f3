// The one way a failure reaches the user: it is written to the log with its
// statement, then handed to the presenter the program installed (a message
// box). The data layer reports through here and never shows anything itself.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace Report {

// What the user is told: the first line (may be empty), then why, in Russian.
QString Text(const QString &firstLine, const std::exception &error);
// Why the error happened, in Russian, as a sentence.
QString Reason(const std::exception &error);

void Failure(const QString &firstLine, const std::exception &error);
// Only the log's part of Failure: for a failure the caller tells the user of
// itself, in a question of its own.
void Log(const QString &firstLine, const std::exception &error);

using Presenter = std::function<void(const QString &text, const std::exception &error)>;
// Gives the presenter it replaces.
Presenter SetPresenter(Presenter presenter);

// Appends a line to the log; never throws, a log that cannot be written is skipped.
void Log(const QString &what, const QString &details = {});
// The log: filmcat.log in the user's state folder ($XDG_STATE_HOME/filmcat).
QString LogFile();

} // namespace Report
