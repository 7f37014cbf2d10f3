#include "app/Program.h"

#include "app/Conversion.h"
#include "app/ServerAddress.h"

#include "SchemaText.h"
#include "data/DataAccess.h"
#include "data/ServerCatalogue.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Files.h"
#include "platform/report/Report.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Progress.h"
#include "ui/main/FMain.h"
#include "ui/main/MainSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Tells of the damage; where the program's copy beside the file is whole, the
// same message offers to put it in place, leaving the file as it is by
// default. Gives where to keep the damaged file when the user chose the copy.
QString offerCopy(const Connection &files, const QString &firstLine, const CatalogueError &damage)
{
    const std::optional<Connection::Backup> copy = files.wholeBackup(u"Film"_s);
    if (!copy) {
        Report::Failure(firstLine, damage);
        return {};
    }
    Report::Log(firstLine, damage);
    const QString keptAs = files.keptName();
    const QLocale locale;
    const QString format = u"d MMMM yyyy, HH:mm"_s;
    // What would be lost: the changes between the copy and the file's last one.
    QDateTime changed = QFileInfo(files.fileName()).lastModified();
    if (const QFileInfo log(files.fileName() + u"-wal"_s); log.exists() && log.lastModified() > changed)
        changed = log.lastModified();
    const QString question = Report::Text(firstLine, damage) + u"\n\nРядом есть резервная копия каталога от "_s
                             + locale.toString(copy->made, format) + u", фильмов в ней: "_s
                             + locale.toString(copy->rows) + u". Повреждённый файл последний раз изменён "_s
                             + locale.toString(changed, format)
                             + u"; изменений, сделанных после копии, в ней нет.\n\nПоставить копию на место "
                               u"повреждённого файла? Повреждённый файл будет сохранён рядом как "_s
                             + Files::Shown(keptAs) + u'.';
    const int chosen = Application.MessageBox(question, Application.Title, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2);
    return chosen == IDYES ? keptAs : QString();
}

bool restore(Connection &files, const QString &keptAs)
{
    try {
        files.restoreBackup(keptAs);
    } catch (const DatabaseError &error) {
        Report::Failure(u"Каталог не восстановлен из копии."_s, error);
        return false;
    }
    Report::Log(u"Каталог восстановлен из копии "_s + Files::Shown(files.backupName()),
                u"повреждённый файл сохранён как "_s + Files::Shown(keptAs));
    return true;
}

bool goOnWithoutCopy(const Connection &connection, const DatabaseError &why)
{
    const QString firstLine = u"Перед первым изменением каталога не удалось сохранить его резервную копию "_s
                              + Files::Shown(connection.backupName()) + u'.';
    Report::Log(firstLine, why);
    const QString question = Report::Text(firstLine, why)
                             + u"\n\nПродолжить без резервной копии? Изменения будут записываться в каталог, но "
                               u"вернуть его прежний вид будет не из чего. «Нет» оставляет каталог без изменений "
                               u"до следующего запуска программы."_s;
    return Application.MessageBox(question, Application.Title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

QString schema()
{
    return QString::fromUtf8(SchemaSqlText);
}

QString shownCatalogue(const QString &catalogue)
{
    return ServerCatalogue::IsAddress(catalogue) ? ServerCatalogue::Shown(catalogue) : Files::Shown(catalogue);
}

// The program up over the catalogue. A damaged file is told of, with the copy
// offered, and the copy opened when the user chose it (a catalogue on a
// server has no file to convert or find damaged). Null when the run ends
// here, the user told why.
std::unique_ptr<ProgramWindow> start(const QString &catalogue)
{
    if (!ServerCatalogue::IsAddress(catalogue)) {
        // What runs killed before their end left goes at every start.
        Files::RemoveLeftovers(catalogue);
        if (OfferConversion(catalogue) == Offered::Ended)
            return nullptr;
    }
    for (bool restored = false;;) {
        try {
            return std::make_unique<ProgramWindow>(catalogue, WindowLayout::Remembered);
        } catch (const CatalogueError &error) {
            if (!error.damaged() || restored) {
                Report::Failure({}, error);
                return nullptr;
            }
            Connection files(catalogue, schema());
            const QString keptAs = offerCopy(files, {}, error);
            if (keptAs.isEmpty() || !restore(files, keptAs))
                return nullptr;
            restored = true;
        } catch (const WorkCancelled &) {
            return nullptr; // the user stopped the opening: nothing was changed
        } catch (const std::exception &error) {
            Report::Failure(u"Не удалось открыть каталог "_s + shownCatalogue(catalogue) + u'.', error);
            return nullptr;
        }
    }
}

} // namespace

ProgramWindow::ProgramWindow(const QString &catalogue, WindowLayout layout) : m_window(std::make_unique<TFReg>())
{
    if (layout == WindowLayout::Remembered)
        RememberBetweenRuns(*m_window);
    DA = new TDA(catalogue, nullptr, TDA::PageCheck::Beside);
    try {
        Connection &connection = DA->ADOCn;
        connection.setBackupQuestion(
            [&connection](const DatabaseError &why) { return goOnWithoutCopy(connection, why); });
        // Damage is told in place of the report of the failure that met it;
        // where that failure is not reported, once the statement has ended.
        m_presenter = Report::SetPresenter([this](const QString &text, const std::exception &error) {
            if (DA->ADOCn.Damaged() && !m_damageTold)
                damageFound();
            else if (m_presenter)
                m_presenter(text, error);
        });
        connection.setDamageHandler([this] { QTimer::singleShot(0, m_window.get(), [this] { damageFound(); }); });
        // A catalogue of an earlier version gains what this one keeps, once.
        {
            WaitCursor wait(crSQLWait);
            DA->BringUpToDate();
        }
        // The film list is read on after the window shows: a list that cannot
        // be read whole ends the run as a failed start would.
        DA->Film.setReadFailureHandler([this, catalogue](const std::exception &error) {
            if (DA->ADOCn.Damaged())
                return damageFound();
            Report::Failure(u"Не удалось открыть каталог "_s + shownCatalogue(catalogue) + u'.', error);
            QApplication::exit(1);
        });
        m_window->BindDataSources();
        // The first show's lists are read here (the film list's first rows),
        // so that a failure ends the start rather than leaving an empty window.
        m_window->FormShow();
        // The check of every page goes on beside the window: damage it finds
        // comes to the damage handler, as damage met in the run does.
        m_window->show();
    } catch (...) {
        // A first read that failed may have met damage: the check tells what it is.
        std::exception_ptr failure = std::current_exception();
        try {
            DA->ADOCn.awaitCheck();
        } catch (const CatalogueError &) {
            failure = std::current_exception();
        }
        takeDown();
        std::rethrow_exception(failure);
    }
}

ProgramWindow::~ProgramWindow()
{
    takeDown();
}

void ProgramWindow::takeDown()
{
    m_window.reset(); // the window first: it shows the data module to the end
    delete DA;
    DA = nullptr;
    if (m_presenter)
        Report::SetPresenter(std::exchange(m_presenter, {}));
}

void ProgramWindow::damageFound()
{
    if (m_damageTold)
        return;
    m_damageTold = true;
    m_keepDamagedAs = offerCopy(DA->ADOCn, u"Изменения в каталог больше не записываются."_s, DA->ADOCn.damage());
    // The copy is put in place once the file is closed: the run ends.
    if (!m_keepDamagedAs.isEmpty())
        QApplication::exit(1);
}

void SettingsOnlyFromAFile()
{
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/filmcat/filmcat.conf"_s;
    QString kind;
    const int fd = Files::OpenRegular(file, O_RDONLY, true, &kind);
    if (fd >= 0)
        ::close(fd);
    if (kind.isEmpty())
        return;
    // Read, it would hold the start up (a FIFO waits for a writer): the run
    // keeps its settings apart, and what stands there stays as it is.
    static QTemporaryDir apart;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, apart.path());
    Report::Log(u"Настройки "_s + Files::Shown(file) + u" не прочитаны и не будут записаны: это "_s + kind
                + u", а не файл. Окно открыто таким, как задумано."_s);
}

QString SavedCatalogue(const QString &otherwise)
{
    const QSettings settings(u"filmcat"_s, u"filmcat"_s);
    const QString server = settings.value(u"Catalogue/server"_s).toString().trimmed();
    if (server.isEmpty())
        return otherwise;
    const ServerAddress address = ReadServerAddress(server);
    if (!address.url.isEmpty())
        return address.url;
    // Told, not only logged: a collector who believes the shared catalogue
    // open would add films to the wrong one. The address itself is not
    // shown, it may hold a password.
    Report::Failure(u"Адрес сервера в строке server= файла настроек "_s + Files::Shown(settings.fileName())
                        + u" записан неверно и не взят; открыт каталог "_s + Files::Shown(otherwise) + u'.',
                    ReasonedError(address.wrong.left(1).toUpper() + address.wrong.mid(1) + u'.'));
    return otherwise;
}

int RunProgram(const QString &catalogue)
{
    std::unique_ptr<ProgramWindow> program = start(catalogue);
    if (!program)
        return 1;
    const int status = QApplication::exec();
    const QString keptAs = program->keepDamagedAs();
    program.reset();
    if (keptAs.isEmpty())
        return status;
    Connection files(catalogue, schema());
    if (restore(files, keptAs))
        Application.MessageBox(u"Каталог восстановлен из резервной копии, повреждённый файл сохранён как "_s
                                   + Files::Shown(keptAs) + u". Запустите программу снова."_s,
                               Application.Title, MB_OK);
    return 1;
}
