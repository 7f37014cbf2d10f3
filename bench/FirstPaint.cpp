// Loaded into the real program by the StartUp/process benchmark, as a Qt
// generic plugin (QT_QPA_GENERIC_PLUGINS=filmcatfirstpaint): once the film
// list has been painted with its rows, it says so on standard output and ends
// the run as closing the window would.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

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
                    std::puts("painted");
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
