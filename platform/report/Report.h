// The one way a failure reaches the user: it is written to the log with its
// statement, then handed to the presenter the program installed (a message
// box). The data layer reports through here and never shows anything itself;
// the handlers the event loop calls report what they let out here too.
#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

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

// Appends a line to the log; never throws, a log that cannot be written is
// skipped. The log is the user's alone (0600 in a 0700 folder), and only a
// regular file at its name is written, never through a link.
void Log(const QString &what, const QString &details = {});
// The log: filmcat.log in the user's state folder ($XDG_STATE_HOME/filmcat).
QString LogFile();

} // namespace Report

// Runs work; an error it lets out goes to the standard report, and the caller goes on.
template <class Work>
void ReportErrors(Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (const std::exception &error) {
        Report::Failure(QString(), error);
    }
}

// A handler for QObject::connect that reports its own errors. Qt's libraries
// are built without exceptions: an error unwinding through their frames skips
// their cleanups, losing memory and leaving a widget half-way through an event.
template <class Handler>
class ReportingHandler {
public:
    explicit ReportingHandler(Handler handler) : m_handler(std::move(handler)) {}

    // Qt hands over as many of the signal's arguments as the handler takes.
    template <class... Args>
    requires std::invocable<Handler &, Args...>
    void operator()(Args &&...args)
    {
        ReportErrors([&] { std::invoke(m_handler, std::forward<Args>(args)...); });
    }

private:
    Handler m_handler;
};

template <class Handler>
ReportingHandler<Handler> Reporting(Handler handler)
{
    return ReportingHandler<Handler>(std::move(handler));
}

template <class Receiver, class Object, class... Params>
requires std::derived_from<Receiver, Object>
auto Reporting(Receiver *receiver, void (Object::*slot)(Params...))
{
    return Reporting([receiver, slot](Params... params) { (receiver->*slot)(std::forward<Params>(params)...); });
}
