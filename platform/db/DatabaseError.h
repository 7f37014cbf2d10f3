// The one error of the dataset layer: what the engine (or the layer) said,
// the statement it was running and the engine's result code, so a report can
// show the user why in Russian and the log can keep the rest.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

class DatabaseError : public std::runtime_error {
public:
    // code is the engine's extended result code; 0 for the layer's own
    // refusals, whose message is already the reason for the user.
    explicit DatabaseError(const QString &message, const QString &statement = {}, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_statement(statement), m_code(code)
    {
    }
    QString message() const { return m_message; }
    QString statement() const { return m_statement; }
    int code() const { return m_code; }
    // Why it failed, in Russian: the layer's own reason or message, or the engine's code put in words.
    QString reason() const;

protected:
    // A refusal of the layer's own that also keeps what the engine said, for the log.
    DatabaseError(const QString &reason, const QString &message, const QString &statement, int code)
        : DatabaseError(message, statement, code)
    {
        m_reason = reason;
    }

private:
    QString m_reason;
    QString m_message;
    QString m_statement;
    int m_code;
};

// A failure told to the user in words of its own, with what was met kept
// apart for the log.
class ReasonedError : public DatabaseError {
public:
    explicit ReasonedError(const QString &reason, const QString &details = {})
        : DatabaseError(reason, details.isEmpty() ? reason : details, {}, 0)
    {
    }
};

// An edit refused because another program changed or deleted the row after
// it was read: nothing was written.
class ConflictError : public DatabaseError {
public:
    enum Kind { Changed, Deleted };
    // unsaved: the user's values that were not written, shown so nothing typed is lost unseen.
    ConflictError(Kind kind, const QString &statement, const QStringList &unsaved = {});
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The Russian words for an engine's result code.
QString EngineReason(int code);
