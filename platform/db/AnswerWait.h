// A wait for an answer from outside the program (a server across the
// network) that the user may watch and stop. The program installs how such
// a wait is shown (a progress with a Cancel button); a wait that ends soon,
// one on another thread than the program's main one, and one with nothing
// installed go unseen.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

class AnswerWait {
public:
    // Makes what shows one wait, once it has lasted: asked every few
    // hundredths of a second, false once the user has stopped the wait.
    using Shown = std::function<std::function<bool()>(const QString &what)>;
    static void Install(Shown shown);

    explicit AnswerWait(QString what);
    ~AnswerWait();
    AnswerWait(const AnswerWait &) = delete;
    AnswerWait &operator=(const AnswerWait &) = delete;

    // Asked while the wait goes on; false once the user has stopped it.
    bool goOn();

private:
    // A wait this short is not worth a dialog.
    static constexpr int UnseenMs = 100;

    QString m_what;
    QElapsedTimer m_since;
    std::function<bool()> m_shown;
};
