// Loaded into the real program by the StartUp/process benchmark, as a Qt
// generic plugin (QT_QPA_GENERIC_PLUGINS=filmcatfirstpaint): once the film
// list has been painted with its rows, it prints the most memory the process
// has had resident so far (kB), and ends the run as closing the window would.
// The process tells it itself: what its parent learns on its end also counts
// the parent's memory before the program was started.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

long long peakResidentKB()
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly))
        for (QByteArray line; !(line = status.readLine()).isEmpty();)
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

class Watcher : public QObject {
public:
    Watcher() { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            const auto *view = qobject_cast<QAbstractItemView *>(watched->parent());
            if (view && view->viewport() == watched && view->accessibleName() == u"Фильмы"_s && view->model()
                && view->model()->rowCount() > 0) {
                m_seen = true;
                // Once this paint, and the window's flush after it, are done.
                QTimer::singleShot(0, this, [] {
                    std::printf("%lld\n", peakResidentKB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            }
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

class FirstPaint : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "FirstPaint.json")
public:
    QObject *create(const QString &, const QString &) override { return new Watcher; }
};

#include "FirstPaint.moc"
