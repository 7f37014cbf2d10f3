// The progress of a long step: a modal dialog that says what is being done
// and how far it is, with a Cancel button, shown only when the step lasts
// longer than ShowAfterMs; the window is painted meanwhile. Keys typed while
// it shows, but those that answer it, are kept and handed to the window once
// the step ends: the user typed ahead of it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QProgressDialog;
class QWidget;

// The user pressed Cancel.
class WorkCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

class WorkProgress {
public:
    explicit WorkProgress(const QString &caption);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // How long a step runs before its dialog shows; tests lower it.
    static int ShowAfterMs;

    // Rows done of all; cheap enough to be called for every row. Throws
    // WorkCancelled once the user has cancelled.
    void rows(const QString &what, qint64 done, qint64 total);
    // Rows done so far of a count not known beforehand, with a busy indicator;
    // as cheap, and throws as rows() does.
    void busy(const QString &what, qint64 done);
    // busy() as a read's progress: false once the user has cancelled.
    std::function<bool(int rowsRead)> reading(const QString &what);
    // Runs work that cannot be split on a thread of its own, with a busy
    // indicator; its error is rethrown here. A cancel takes effect when it ends.
    void whole(const QString &what, const std::function<void()> &work);

private:
    bool due() const;
    void report(const QString &label, qint64 done, qint64 total);
    void show(const QString &label, qint64 done, qint64 total);
    void pump();
    void throwIfCancelled() const;
    class KeptKeys;

    std::unique_ptr<QProgressDialog> m_dialog;
    std::unique_ptr<KeptKeys> m_keys;
    QElapsedTimer m_started;
    QElapsedTimer m_sincePump;
};
