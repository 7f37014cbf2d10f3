#include "platform/db/Connection.h"

#include "platform/db/Query.h"
#include "platform/db/SchemaVersions.h"
#include "platform/db/Server.h"
#include "platform/db/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Handle = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Layout = QMap<QString, QSet<QString>>; // table -> its columns

// More helpers than this sort little faster on a desktop's cores.
constexpr int SorterThreads = 4;

const char LayoutSql[] = "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
                         "WHERE m.type = 'table'";

QString engineMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

bool isDamage(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// Also a link that leads nowhere takes a name.
bool taken(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

Handle openRaw(const QString &fileName, int flags)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, flags, nullptr);
    Handle handle(db, &sqlite3_close_v2);
    if (db)
        sqlite3_busy_timeout(db, Connection::BusyTimeoutMs);
    return handle;
}

// Where nothing but the file holds its content (no log or journal beside it),
// a look reads it as a file that nobody changes, which leaves nothing beside
// it; else as any reader does, which may make the engine's index of the log.
// In a folder that may not be written the engine can neither make that index
// nor find one unless another program keeps it: the file is read as
// unchanging there too.
bool readsAsUnchanging(const QString &file)
{
    const bool log = QFileInfo::exists(file + u"-wal"_s);
    const bool alone = !log && !QFileInfo::exists(file + u"-journal"_s);
    const bool folderWritable = QFileInfo(QFileInfo(file).absolutePath()).isWritable();
    return alone || (!folderWritable && !(log && QFileInfo::exists(file + u"-shm"_s)));
}

QString engineName(const QString &file, bool unchanging)
{
    if (!unchanging)
        return file;
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) + u"?immutable=1"_s;
}

// What tells that a file was written: which file it is, its size and time.
auto stampOf(const QString &file)
{
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    return std::tuple(status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

CatalogueError damageError(const QString &file, const QString &what, const QString &engineSaid = {},
                           const QString &statement = {}, int code = SQLITE_CORRUPT)
{
    const QString reason = u"Файл каталога "_s + Files::Shown(file) + u" повреждён: "_s + what;
    return CatalogueError(reason, engineSaid.isEmpty() ? reason : engineSaid, statement, code);
}

// Reads the tables and columns of a database into layout; the engine's code
// of the failure, SQLITE_OK when it read them.
int readLayout(sqlite3 *db, Layout &layout)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, LayoutSql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        const auto text = [stmt](int i) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        };
        layout[text(0)].insert(text(1));
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE)
        return SQLITE_OK;
    return sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : rc;
}

Layout schemaLayout(const QString &schemaSql)
{
    Handle db = openRaw(u":memory:"_s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    Layout layout;
    if (sqlite3_exec(db.get(), schemaSql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK
        || readLayout(db.get(), layout) != SQLITE_OK)
        throw CatalogueError(u"Ошибка в схеме каталога: "_s + engineMessage(db.get()));
    return layout;
}

bool startsWith(const QByteArray &bytes, int offset, const char *text)
{
    return bytes.mid(offset, qsizetype(std::strlen(text))) == text;
}

struct Header {
    Files::Identity identity;
    qint64 pageSize = 0;
};

// Looks at the bytes only: nothing here can write to the file.
Header checkHeader(const QString &file)
{
    QString kind;
    const int fd = Files::OpenRegular(file, O_RDONLY, true, &kind);
    if (fd < 0 && kind == u"папка"_s)
        throw CatalogueError(Files::Shown(file) + u" — это папка, а не файл каталога."_s);
    if (fd < 0 && !kind.isEmpty())
        throw CatalogueError(u"Файл "_s + Files::Shown(file) + u" не является каталогом фильмов: это "_s + kind
                             + u", а не обычный файл."_s);
    if (fd < 0) {
        const int error = errno;
        throw CatalogueError(u"Не удаётся прочитать файл "_s + Files::Shown(file) + u": "_s
                             + (error == EACCES || error == EPERM ? u"нет прав на чтение"_s : Files::Reason(error))
                             + u'.');
    }
    QByteArray header(100, '\0');
    const ssize_t got = ::read(fd, header.data(), header.size());
    struct stat status {};
    ::fstat(fd, &status);
    ::close(fd);
    header.truncate(got < 0 ? 0 : qsizetype(got));

    const QString notCatalogue = u"Файл "_s + Files::Shown(file) + u" не является каталогом фильмов: "_s;
    if (status.st_size == 0)
        throw CatalogueError(notCatalogue + u"он пуст."_s);
    if (startsWith(header, 4, "Standard Jet DB") || startsWith(header, 4, "Standard ACE DB"))
        throw CatalogueError(notCatalogue
                             + u"это база данных Microsoft Access. "
                               u"Каталог хранится в формате SQLite; перенесите данные "
                               u"в новый каталог или переименуйте этот файл."_s);
    if (!startsWith(header, 0, "SQLite format 3"))
        throw CatalogueError(notCatalogue + u"формат файла неизвестен."_s);

    if (header.size() < 100)
        throw damageError(file, u"он обрезан."_s);
    const auto u16 = [&header](int at) { return qFromBigEndian<quint16>(header.constData() + at); };
    const auto u32 = [&header](int at) { return qFromBigEndian<quint32>(header.constData() + at); };
    const qint64 pageSize = u16(16) == 1 ? 65536 : u16(16);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw damageError(file, u"неверный заголовок."_s);
    // With a write-ahead log beside it the file may lag behind its header until
    // the log is applied; only a file that stands alone can be measured.
    const bool standsAlone = QFileInfo(file + u"-wal"_s).size() == 0;
    const bool sizeKnown = u32(28) != 0 && u32(92) == u32(24);
    if (standsAlone && (status.st_size % pageSize != 0 || (sizeKnown && status.st_size < qint64(u32(28)) * pageSize)))
        throw damageError(file, u"он обрезан."_s);
    return Header{Files::Identity{status.st_dev, status.st_ino}, pageSize};
}

// The tables and columns the file has, when it has every one required.
Layout checkLayout(sqlite3 *db, const QString &file, const Layout &required)
{
    Layout present;
    if (const int code = db ? readLayout(db, present) : SQLITE_NOMEM; code != SQLITE_OK) {
        const QString said = db ? engineMessage(db) : QString::fromUtf8(sqlite3_errstr(code));
        const QString statement = QString::fromLatin1(LayoutSql);
        switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw CatalogueError(u"Файл каталога "_s + Files::Shown(file) + u" занят другой программой дольше "_s
                                     + QString::number(Connection::BusyTimeoutMs / 1000)
                                     + u" секунд. Закройте её и запустите программу снова."_s,
                                 said, statement, code);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            throw damageError(file, u"не читается список его таблиц."_s, said, statement, code);
        default:
            throw CatalogueError(u"Не удаётся открыть файл каталога "_s + Files::Shown(file) + u": "_s
                                     + EngineReason(code),
                                 said, statement, code);
        }
    }
    for (auto table = required.cbegin(); table != required.cend(); ++table) {
        if (table.key().startsWith(u"sqlite_"_s))
            continue;
        const QString notCatalogue = u"Файл "_s + Files::Shown(file) + u" не является каталогом фильмов: "_s;
        if (!present.contains(table.key()))
            throw CatalogueError(notCatalogue + u"в нём нет таблицы "_s + table.key() + u"."_s);
        for (const QString &column : table.value())
            if (!present[table.key()].contains(column))
                throw CatalogueError(notCatalogue + u"в таблице "_s + table.key() + u" нет столбца "_s + column
                                     + u"."_s);
    }
    return present;
}

struct Verdict {
    bool whole = false;
    QString said; // the engine's words: what it found, or why it could not look
    int code = 0;
};

Verdict quickCheck(sqlite3 *db, const QString &sql)
{
    Verdict verdict;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    QStringList found;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            found.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        verdict.code = sqlite3_extended_errcode(db);
        verdict.said = engineMessage(db);
        return verdict;
    }
    verdict.whole = found == QStringList{u"ok"_s};
    verdict.said = found.join(u'\n');
    verdict.code = verdict.whole ? SQLITE_OK : SQLITE_CORRUPT;
    return verdict;
}

// The engine's own check of every page: the structure of every table and its
// rules, in time linear in the file's size (integrity_check would compare
// every index with its table too: more than ten times as long).
void checkPages(sqlite3 *db, const QString &file, const Layout &tables)
{
    const QString sql = u"PRAGMA quick_check"_s;
    const Verdict whole = quickCheck(db, sql);
    if (whole.whole)
        return;
    if (!isDamage(whole.code))
        throw CatalogueError(u"Не удаётся проверить файл каталога "_s + Files::Shown(file) + u": "_s
                                 + EngineReason(whole.code),
                             whole.said, sql, whole.code);
    // A check that meets a damaged page ends there without saying where:
    // the tables are checked one by one to tell which are damaged.
    QStringList damaged;
    for (auto table = tables.cbegin(); table != tables.cend(); ++table)
        if (!quickCheck(db, sql + u"(\""_s + QString(table.key()).replace(u'"', u"\"\""_s) + u"\")"_s).whole)
            damaged.append(table.key());
    const QString what = damaged.isEmpty()     ? u"нарушено его внутреннее устройство."_s
                         : damaged.size() == 1 ? u"испорчены данные таблицы "_s + damaged[0] + u'.'
                                               : u"испорчены данные таблиц "_s + damaged.join(u", "_s) + u'.';
    throw damageError(file, what, whole.said, sql, whole.code);
}

enum class Pages { Checked, Unchecked };

int abandoned(void *flag)
{
    return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

// Reads the file's tables, and its pages where asked; a look that abandon
// stops ends in a failure that nobody reads. A file read as one nobody changes
// may be written by another program meanwhile: damage seen then is no proof,
// and the file is looked at once more.
void look(const QString &file, const QString &schemaSql, Pages pages, const std::atomic<bool> *abandon = nullptr)
{
    // A file of an earlier version is opened too: it is brought up to date by Upgrade().
    const Layout required = schemaLayout(SchemaVersions::First(schemaSql));
    for (int attempt = 0;; ++attempt) {
        const bool unchanging = readsAsUnchanging(file);
        const auto before = stampOf(file);
        try {
            Handle db = openRaw(engineName(file, unchanging), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            if (db && abandon)
                sqlite3_progress_handler(db.get(), 10000, &abandoned, const_cast<std::atomic<bool> *>(abandon));
            const Layout tables = checkLayout(db.get(), file, required);
            if (pages == Pages::Checked)
                checkPages(db.get(), file, tables);
            return;
        } catch (const CatalogueError &error) {
            if (!error.damaged() || !unchanging || attempt > 0 || (readsAsUnchanging(file) && stampOf(file) == before))
                throw;
        }
    }
}

QString megabytes(qint64 bytes)
{
    return QLocale(QLocale::Russian).toString(double(bytes) / (1 << 20), 'f', 1) + u" МБ"_s;
}

// Copies a file's bytes to an open file.
void copyInto(const QString &from, int to)
{
    const int source = Files::OpenRegular(from, O_RDONLY, false, nullptr);
    if (source < 0)
        throw std::system_error(errno, std::generic_category());
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    ssize_t got;
    while ((got = ::read(source, buffer.get(), 1 << 20)) > 0)
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.get() + done, size_t(got - done));
            if (put < 0) {
                const int error = errno;
                ::close(source);
                throw std::system_error(error, std::generic_category());
            }
            done += put;
        }
    const int error = errno;
    ::close(source);
    if (got < 0)
        throw std::system_error(error, std::generic_category());
}

} // namespace

bool CatalogueError::damaged() const
{
    return isDamage(code());
}

Connection::Connection(QString fileName, QString schemaSql)
    : m_fileName(std::move(fileName)), m_schemaSql(std::move(schemaSql)),
      m_qtName(u"filmcat-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Connection::Connection(std::unique_ptr<Server> server)
    : m_fileName(server->shown()), m_server(std::move(server)), m_verdict(Verdict::Whole)
{
}

Connection::~Connection()
{
    Close();
}

QString Connection::readOnlyMessage() const
{
    return u"Файл каталога "_s + shownName()
           + u" открыт только для чтения: нет прав на запись в этот файл или в его папку. "
             u"Изменения не сохраняются."_s;
}

QString Connection::Title() const
{
    return m_server ? m_server->shown() : QFileInfo(m_fileName).fileName();
}

QString Connection::shownName() const
{
    return Files::Shown(m_fileName);
}

void Connection::Inspect(const QString &fileName, const QString &schemaSql)
{
    checkHeader(fileName);
    look(fileName, schemaSql, Pages::Checked);
}

void Connection::Open()
{
    if (Connected())
        return;
    undoRestoreUnderWay();
    // Only a file that is surely not there is made anew; one that cannot be
    // reached is reported by the checks.
    struct stat status;
    const bool made = ::lstat(QFile::encodeName(m_fileName).constData(), &status) != 0 && errno == ENOENT;
    if (made) {
        createCatalogue();
        // An empty catalogue has nothing to keep: the copy of an earlier one stays.
        m_copy = Copy::Skipped;
    }
    const Header header = checkHeader(m_fileName);
    m_identity = header.identity;
    m_pageSize = header.pageSize;
    decideAccess();
    // A catalogue made just now needs no check of its pages.
    look(m_fileName, m_schemaSql, Pages::Unchecked);
    connect();
    m_logIdentity = Files::IdentityOf(m_fileName + u"-wal"_s);
    m_verdict = made ? Verdict::Whole : Verdict::Pending;
    if (made) {
        becomeWritable();
        return;
    }
    auto check = std::make_unique<PageCheck>();
    PageCheck *running = check.get();
    running->thread = std::thread([this, running, file = m_fileName, schema = m_schemaSql] {
        try {
            look(file, schema, Pages::Checked, &running->abandon);
        } catch (...) {
            running->found = std::current_exception();
        }
        // Dropped when the check is stopped or awaited first.
        QMetaObject::invokeMethod(
            &running->told, [this] { verdictArrived(); }, Qt::QueuedConnection);
    });
    m_check = std::move(check);
}

void Connection::verdictArrived()
{
    const bool known = m_damaged;
    try {
        awaitCheck();
    } catch (const CatalogueError &) {
        if (m_damaged && !known && m_damageHandler)
            m_damageHandler();
    }
}

void Connection::stopCheck()
{
    if (!m_check)
        return;
    m_check->abandon = true;
    m_check->thread.join();
    m_check.reset();
}

void Connection::awaitCheck()
{
    if (m_check) {
        m_check->thread.join();
        const std::exception_ptr found = m_check->found;
        m_check.reset();
        m_verdict = found ? Verdict::Refused : Verdict::Whole;
        if (found) {
            try {
                std::rethrow_exception(found);
            } catch (const CatalogueError &error) {
                m_refusal = error;
                if (error.damaged()) {
                    m_damaged = true;
                    m_damageMessage = error.message();
                    m_damageCode = error.code();
                }
            }
        }
        becomeWritable();
    }
    if (m_verdict == Verdict::Refused)
        throw m_refusal;
}

void Connection::readDone(Query *reader)
{
    std::erase(m_readers, reader);
    becomeWritable();
}

// Once the check found the file whole, and no read is going on: the log
// beside it, and the new files that killed runs left.
void Connection::becomeWritable()
{
    if (m_writable || m_verdict != Verdict::Whole || !m_readers.empty() || !m_db)
        return;
    m_writable = true;
    if (m_readOnly)
        return;
    // Lets other programs read and write the file at the same time; when one of
    // them holds it in another mode just now, the catalogue works as it is.
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    m_logIdentity = Files::IdentityOf(m_fileName + u"-wal"_s);
    Files::RemoveLeftovers(m_fileName);
}

void Connection::decideAccess()
{
    const QFileInfo info(m_fileName);
    const bool folderWritable = QFileInfo(info.absolutePath()).isWritable();
    // The engine needs the folder too, for its log beside the file.
    m_readOnly = !info.isWritable() || !folderWritable;
    // Where the engine can neither create its shared-memory index nor find one
    // (a write-protected disc or share), it reads the file only as a file that
    // nobody changes.
    m_immutable =
        !folderWritable && !(QFileInfo::exists(m_fileName + u"-shm"_s) && QFileInfo::exists(m_fileName + u"-wal"_s));
}

void Connection::Close()
{
    stopCheck();
    m_server.reset();
    if (!m_db)
        return;
    // On closing, the engine folds its log into the file it opened and
    // removes the log; but where the file at the name is no longer that file,
    // it leaves the log at the name, where it would be applied to whatever
    // file has the name now. While the log at the name is still this file's
    // own, it is emptied into this file first.
    if (!m_readOnly && !m_damaged && m_logIdentity && replaced()
        && Files::IdentityOf(m_fileName + u"-wal"_s) == m_logIdentity)
        sqlite3_exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // A damaged file stays as it is, with its log beside it where the log
    // holds anything. An empty one that this run's reads made goes as it
    // came: nothing is left beside the file.
    if (m_damaged && QFileInfo(m_fileName + u"-wal"_s).size() > 0)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db = nullptr;
    m_logIdentity.reset();
    m_writable = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_qtName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_qtName);
}

bool Connection::replaced() const
{
    return Files::IdentityOf(m_fileName) != m_identity;
}

void Connection::createCatalogue() const
{
    // Built under a new file of its own and given the catalogue's name whole,
    // so a failure or a kill never leaves a half-made catalogue in its place,
    // and one another program made meanwhile stays.
    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (!QFileInfo(folder).isWritable())
        throw CatalogueError(u"Не удалось создать новый каталог "_s + shownName() + u": нет прав на запись в папку «"_s
                             + QDir::toNativeSeparators(folder) + u"»."_s);
    const QString failed = u"Не удалось создать новый каталог "_s + shownName() + u": "_s;
    try {
        Files::NewFile building(m_fileName, std::nullopt);
        Handle db = openRaw(building.name(), SQLITE_OPEN_READWRITE);
        // No journal: a file that fails is thrown away whole.
        const QByteArray script =
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;\n" + m_schemaSql.toUtf8() + "\nCOMMIT;";
        if (!db || sqlite3_exec(db.get(), script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            const int code = db ? sqlite3_extended_errcode(db.get()) : SQLITE_NOMEM;
            throw CatalogueError(failed + EngineReason(code), db ? engineMessage(db.get()) : QString(), {}, code);
        }
        db.reset();
        m_madeNew = building.place(false);
    } catch (const std::system_error &error) {
        throw CatalogueError(failed + Files::Reason(error.code().value()) + u'.');
    }
}

void Connection::connect()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_qtName);
    db.setDatabaseName(engineName(m_fileName, m_immutable));
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(BusyTimeoutMs)
                         + (m_readOnly ? u";QSQLITE_OPEN_READONLY"_s : QString())
                         + (m_immutable ? u";QSQLITE_OPEN_URI"_s : QString()));
    if (!db.open()) {
        const QString why = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_qtName);
        throw CatalogueError(u"Не удаётся открыть файл каталога "_s + shownName() + u'.', why, {}, SQLITE_CANTOPEN);
    }
    const QVariant handle = db.driver()->handle();
    m_db = *static_cast<sqlite3 *const *>(handle.constData());
    // What was looked at is what is opened, before anything is written.
    if (replaced()) {
        Close();
        throw CatalogueError(u"Файл каталога "_s + shownName()
                             + u" заменён другой программой, пока программа его открывала. "
                               u"Запустите программу снова."_s);
    }
    if (TextRules::install(m_db) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(m_db);
        const QString why = engineMessage(m_db);
        Close();
        throw CatalogueError(u"Не удаётся открыть файл каталога "_s + shownName() + u": "_s + EngineReason(code), why,
                             {}, code);
    }
    SortOnHelperThreads(m_db);
}

void Connection::SortOnHelperThreads(sqlite3 *db)
{
    // The film list is sorted by titles that no index may hold: the engine
    // sorts it on helper threads, a million films in a fraction of the time.
    // The text rules it then calls from them keep no state.
    const int helpers = std::clamp(QThread::idealThreadCount() - 1, 0, SorterThreads);
    const QByteArray threads = "PRAGMA threads=" + QByteArray::number(helpers);
    sqlite3_exec(db, threads.constData(), nullptr, nullptr, nullptr);
}

qint64 Connection::lastInsertKey() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : m_server ? m_server->lastInsertKey() : 0;
}

sqlite3 *Connection::handle() const
{
    watchForDamage();
    return m_db;
}

void Connection::watchForDamage() const
{
    if (m_db)
        noticeDamage(sqlite3_extended_errcode(m_db), engineMessage(m_db));
}

void Connection::readerFailed(int code, const QString &engineMessage) const
{
    noticeDamage(code, engineMessage);
}

void Connection::noticeDamage(int code, const QString &engineMessage) const
{
    if (!m_db || m_damaged || !isDamage(code))
        return;
    m_damaged = true;
    m_damageMessage = engineMessage;
    m_damageCode = code;
    if (m_damageHandler)
        m_damageHandler();
}

Connection::ReaderHandle Connection::OpenReader() const
{
    if (!m_db)
        return {nullptr, &sqlite3_close_v2};
    Handle db = openRaw(engineName(m_fileName, m_immutable), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    // Opened by name: what is at the name now must still be the file opened.
    if (!db || sqlite3_errcode(db.get()) != SQLITE_OK || replaced() || TextRules::install(db.get()) != SQLITE_OK)
        return {nullptr, &sqlite3_close_v2};
    SortOnHelperThreads(db.get());
    return db;
}

void Connection::setDamageHandler(std::function<void()> handler)
{
    m_damageHandler = std::move(handler);
    if (m_damaged && m_damageHandler)
        m_damageHandler();
}

CatalogueError Connection::damage() const
{
    try {
        Inspect(m_fileName, m_schemaSql);
    } catch (const CatalogueError &found) {
        if (found.damaged())
            return found;
    }
    return damageError(m_fileName, u"при чтении в нём встретились испорченные данные."_s, m_damageMessage, {},
                       m_damageCode);
}

void Connection::beforeWrite()
{
    if (m_readOnly)
        throw DatabaseError(readOnlyMessage());
    ++m_writes;
    if (!m_db) // a server keeps its own copies and checks
        return;
    while (!m_readers.empty())
        m_readers.back()->FinishReading();
    awaitCheck();
    if (m_damaged)
        throw DatabaseError(u"Файл каталога "_s + shownName() + u" повреждён; изменения в него не записываются."_s);
    if (replaced())
        throw DatabaseError(u"Файл каталога "_s + shownName()
                            + u" заменён другим файлом или перемещён, пока программа работала (например, программой "
                              u"синхронизации или восстановлением копии). Изменение не сохранено, чтобы не испортить "
                              u"новый файл; запустите программу снова."_s);
    switch (m_copy) {
    case Copy::Made:
    case Copy::Skipped:
        return;
    case Copy::Refused:
        throw DatabaseError(m_copyRefusal);
    case Copy::NotYet:
        break;
    }
    try {
        makeBackup();
        m_copy = Copy::Made;
    } catch (const DatabaseError &why) {
        if (m_backupQuestion && m_backupQuestion(why)) {
            m_copy = Copy::Skipped;
            return;
        }
        m_copy = Copy::Refused;
        m_copyRefusal = u"Изменения не сохраняются. Резервную копию каталога "_s + Files::Shown(backupName())
                        + u" сохранить не удалось: "_s + why.reason()
                        + u" Без неё каталог в этот раз не изменяется; устраните причину и запустите "
                          u"программу снова."_s;
        throw DatabaseError(m_copyRefusal);
    }
}

// The copy is made as a new file of its own and moved over the old copy whole,
// so neither a failure nor a kill nor another program backing up at the same
// moment ever leaves a broken copy in place of a good one.
void Connection::makeBackup()
{
    struct stat status;
    if (::stat(QFile::encodeName(m_fileName).constData(), &status) != 0)
        throw DatabaseError(Files::Reason(errno) + u'.');
    // Room for the writes themselves stays after the copy: the engine's log
    // grows to about a thousand pages before it is folded back into the file.
    const qint64 copySize = QFileInfo(m_fileName).size() + QFileInfo(m_fileName + u"-wal"_s).size();
    const qint64 needed = copySize + 1000 * (m_pageSize + 24);
    struct statvfs disk;
    if (::statvfs(QFile::encodeName(QFileInfo(m_fileName).absolutePath()).constData(), &disk) == 0
        && qint64(disk.f_bavail) * qint64(disk.f_frsize) < needed)
        throw DatabaseError(u"на диске недостаточно места: свободно "_s
                            + megabytes(qint64(disk.f_bavail) * qint64(disk.f_frsize))
                            + u", а для копии и самих изменений нужно "_s + megabytes(needed) + u'.');
    try {
        Files::NewFile copy(backupName(), status.st_mode & 07777);
        {
            Handle db = openRaw(copy.name(), SQLITE_OPEN_READWRITE);
            // No journal and one sync at the end: a copy that fails is thrown away whole.
            sqlite3_backup *backup = nullptr;
            int rc = db ? sqlite3_exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
                                       nullptr)
                        : SQLITE_NOMEM;
            if (rc == SQLITE_OK) {
                backup = sqlite3_backup_init(db.get(), "main", m_db, "main");
                rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_extended_errcode(db.get());
            }
            if (backup && sqlite3_backup_finish(backup) != SQLITE_OK && rc == SQLITE_DONE)
                rc = sqlite3_extended_errcode(db.get());
            if (rc != SQLITE_DONE)
                throw DatabaseError(db ? engineMessage(db.get()) : QString(), {}, rc);
        }
        // The copy stands alone: its header says it has no log beside it
        // (a copy of a file in WAL mode says otherwise).
        if (::pwrite(copy.descriptor(), "\x01\x01", 2, 18) != 2)
            throw std::system_error(errno, std::generic_category());
        copy.place(true);
    } catch (const std::system_error &error) {
        throw DatabaseError(Files::Reason(error.code().value()) + u'.');
    }
}

std::optional<Connection::Backup> Connection::wholeBackup(const QString &countedTable) const
{
    const QString copy = backupName();
    // Only the program's own copy: nothing a link at its name leads to.
    const int fd = Files::OpenRegular(copy, O_RDONLY, false, nullptr);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    try {
        Inspect(copy, m_schemaSql);
    } catch (const CatalogueError &) {
        return std::nullopt;
    }
    Handle db = openRaw(engineName(copy, readsAsUnchanging(copy)), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = "SELECT count(*) FROM \"" + countedTable.toUtf8().replace('"', "\"\"") + '"';
    std::optional<Backup> found;
    if (db && sqlite3_prepare_v2(db.get(), sql.constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        found = Backup{QFileInfo(copy).lastModified(), sqlite3_column_int64(stmt, 0)};
    sqlite3_finalize(stmt);
    return found;
}

QString Connection::keptName() const
{
    for (int n = 1;; ++n) {
        const QString name = m_fileName + u".damaged"_s + (n > 1 ? u'-' + QString::number(n) : QString());
        if (std::none_of(std::begin(Files::DatabaseSuffixes), std::end(Files::DatabaseSuffixes),
                         [&name](const QString &suffix) { return taken(name + suffix); }))
            return name;
    }
}

void Connection::restoreBackup(const QString &keptAs)
{
    if (Connected())
        throw DatabaseError(u"Копию каталога можно поставить на место файла, только когда он закрыт."_s);
    struct stat status {};
    const bool known = ::stat(QFile::encodeName(m_fileName).constData(), &status) == 0;
    // The name holds a whole file at every moment: the damaged file gets its
    // second name first, the copy then takes the name over in one step. A
    // kill between the two is undone at the next start (undoRestoreUnderWay).
    QStringList moved;
    bool kept = false;
    const auto moveBack = [&] {
        for (const QString &suffix : moved)
            Files::MoveToFree(keptAs + suffix, m_fileName + suffix);
        if (kept)
            ::unlink(QFile::encodeName(keptAs).constData());
    };
    try {
        Files::NewFile restored(m_fileName, known ? std::optional<mode_t>(status.st_mode & 07777) : std::nullopt);
        copyInto(backupName(), restored.descriptor());
        Files::TestPoint("restore-copied");
        if (known) {
            if (!Files::SecondName(m_fileName, keptAs))
                throw std::system_error(errno, std::generic_category());
            kept = true;
        }
        Files::TestPoint("restore-kept");
        for (const QString &suffix : Files::DatabaseSuffixes) {
            if (suffix.isEmpty() || !taken(m_fileName + suffix))
                continue;
            if (!Files::MoveToFree(m_fileName + suffix, keptAs + suffix))
                throw std::system_error(errno, std::generic_category());
            moved.prepend(suffix);
        }
        Files::TestPoint("restore-logs-moved");
        if (known && Files::IdentityOf(m_fileName) != Files::Identity{status.st_dev, status.st_ino})
            throw std::system_error(ESTALE, std::generic_category());
        if (!restored.place(known))
            throw std::system_error(EEXIST, std::generic_category());
    } catch (const std::system_error &error) {
        moveBack();
        throw DatabaseError(u"Не удалось поставить копию "_s + Files::Shown(backupName()) + u" на место файла "_s
                            + shownName() + u": "_s + Files::Reason(error.code().value()) + u'.');
    }
}

void Connection::undoRestoreUnderWay() const
{
    const auto file = Files::IdentityOf(m_fileName);
    if (!file || Files::MakingNew(m_fileName))
        return;
    const QFileInfo info(m_fileName);
    const QStringList names =
        info.absoluteDir().entryList({info.fileName() + u".damaged*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString keptAs = info.absoluteDir().filePath(name);
        struct stat status;
        // The damaged file's second name, its copy never put in place.
        if (::lstat(QFile::encodeName(keptAs).constData(), &status) != 0 || !S_ISREG(status.st_mode)
            || Files::Identity{status.st_dev, status.st_ino} != *file)
            continue;
        for (const QString &suffix : Files::DatabaseSuffixes)
            if (!suffix.isEmpty() && taken(keptAs + suffix))
                Files::MoveToFree(keptAs + suffix, m_fileName + suffix);
        ::unlink(QFile::encodeName(keptAs).constData());
    }
}

void Connection::exec(const QString &sql)
{
    if (!m_db)
        throw DatabaseError(u"Нет соединения с каталогом"_s, sql);
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : engineMessage(m_db);
        sqlite3_free(error);
        watchForDamage();
        throw DatabaseError(message, sql, sqlite3_extended_errcode(m_db));
    }
}

void Connection::begin()
{
    beforeWrite();
    if (m_server)
        return m_server->begin();
    // Takes the write lock now, so a busy catalogue is noticed before anything is changed.
    exec(u"BEGIN IMMEDIATE"_s);
}

void Connection::commit()
{
    if (m_server)
        return m_server->commit();
    exec(u"COMMIT"_s);
}

void Connection::rollback() noexcept
{
    if (m_server)
        m_server->rollback();
    else if (m_db)
        sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::Busy() const
{
    return stepping() || (m_server && m_server->busy());
}

Changes Connection::ChangedElsewhere()
{
    if (m_server)
        return Busy() ? Changes() : m_server->changedElsewhere();
    if (!m_db || stepping())
        return {};
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
        return {};
    const qint64 version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : m_dataVersion;
    sqlite3_finalize(stmt);
    const qint64 before = std::exchange(m_dataVersion, version);
    const bool changed = before >= 0 && before != version;
    return Changes{changed, changed, {}};
}

namespace {

int userVersion(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

} // namespace

QString Connection::Upgrade()
{
    if (!m_db)
        return {};
    const QList<SchemaVersions::Part> parts = SchemaVersions::Parts(m_schemaSql);
    if (userVersion(m_db) >= parts.last().version)
        return {};
    if (m_readOnly)
        return readOnlyMessage();
    try {
        Transaction transaction(*this);
        // Another program may have taken the steps while this one waited for the file.
        const int version = std::max(userVersion(m_db), parts.first().version);
        Layout present;
        if (const int code = readLayout(m_db, present); code != SQLITE_OK)
            throw DatabaseError(engineMessage(m_db), QString::fromLatin1(LayoutSql), code);
        QString before = parts.first().sql;
        for (const SchemaVersions::Part &part : parts.sliced(1)) {
            const QString after = before + part.sql;
            if (part.version > version) {
                // A step whose columns the file holds already (another tool
                // added them) only sets the version.
                const Layout added = schemaLayout(after);
                const Layout had = schemaLayout(before);
                bool holds = true;
                for (auto table = added.cbegin(); table != added.cend(); ++table)
                    for (const QString &column : table.value())
                        holds =
                            holds
                            && (had.value(table.key()).contains(column) || present.value(table.key()).contains(column));
                exec(holds ? u"PRAGMA user_version = "_s + QString::number(part.version) : part.sql);
            }
            before = after;
        }
        transaction.commit();
        return {};
    } catch (const CatalogueError &error) {
        // Damage the first write's wait for the check of every page found is told as at the start.
        if (error.damaged())
            throw;
        return error.reason();
    } catch (const DatabaseError &error) {
        return error.reason();
    }
}

bool Connection::HasColumn(const QString &table, const QString &column) const
{
    if (m_server)
        return m_server->hasColumn(table, column);
    Layout present;
    if (!m_db || readLayout(m_db, present) != SQLITE_OK)
        return false;
    for (auto found = present.cbegin(); found != present.cend(); ++found)
        if (found.key().compare(table, Qt::CaseInsensitive) == 0)
            for (const QString &name : found.value())
                if (name.compare(column, Qt::CaseInsensitive) == 0)
                    return true;
    return false;
}

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    m_connection.begin();
}

Transaction::~Transaction()
{
    if (m_open)
        m_connection.rollback();
}

void Transaction::commit()
{
    m_connection.commit();
    m_open = false;
}
