#include "ui/dialogs/Manual.h"

#include "platform/widgets/Forms.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Outside any namespace, as the resource's own functions are.
static void initGuide()
{
    Q_INIT_RESOURCE(manual); // the guide lives in a static library
}

namespace {

QString guideText()
{
    initGuide();
    QFile guide(u":/manual/manual.ru.md"_s);
    return guide.open(QIODevice::ReadOnly) ? QString::fromUtf8(guide.readAll()) : QString();
}

// Opens the links to the guide that the system's handler is given.
class ManualLinks : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl &) { ShowManual(QApplication::activeWindow()); }
};

} // namespace

TManualForm::TManualForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(u"ManualForm"_s);
    setWindowTitle(u"Список фильмов — описание программы"_s);
    Text = new QTextBrowser(this);
    Text->setObjectName(u"Text"_s);
    Text->setOpenExternalLinks(false);
    Text->setMarkdown(guideText());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Text);
    // Escape closes it, as it closes the program's dialogs.
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);
    resize(FormScale(this)({0, 0, 640, 560}).size());
    FitToScreen(*this);
}

TManualForm &ShowManual(QWidget *parent)
{
    static QPointer<TManualForm> shown;
    QWidget *over = parent ? parent->window() : nullptr;
    if (!shown)
        shown = new TManualForm(over);
    shown->show();
    shown->raise();
    shown->activateWindow();
    return *shown;
}

QUrl ManualUrl()
{
    return QUrl(u"filmcat:manual"_s);
}

void InstallManualLinks()
{
    static ManualLinks *links = nullptr;
    if (links)
        return;
    links = new ManualLinks;
    links->setParent(qApp);
    QDesktopServices::setUrlHandler(u"filmcat"_s, links, "open");
}

#include "Manual.moc"
