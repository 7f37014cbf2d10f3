#include "platform/db/Connection.h"

#include "platform/db/TextRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Handle = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Layout = QMap<QString, QSet<QString>>; // table -> its columns

QString engineMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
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

// The tables and columns of a database; throws the engine's code on failure.
Layout readLayout(sqlite3 *db)
{
    Layout layout;
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
                      "WHERE m.type = 'table'";
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        const auto text = [stmt](int i) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        };
        layout[text(0)].insert(text(1));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : rc;
    return layout;
}

Layout schemaLayout(const QString &schemaSql)
{
    Handle db = openRaw(u":memory:"_s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    if (sqlite3_exec(db.get(), schemaSql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw CatalogueError(u"Ошибка в схеме каталога: "_s + engineMessage(db.get()));
    return readLayout(db.get());
}

bool startsWith(const QByteArray &bytes, int offset, const char *text)
{
    return bytes.mid(offset, qsizetype(std::strlen(text))) == text;
}

} // namespace

Connection::Connection(QString fileName, QString schemaSql)
    : m_fileName(std::move(fileName)), m_schemaSql(std::move(schemaSql)),
      m_qtName(u"filmcat-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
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

QString Connection::shownName() const
{
    return u"«"_s + QDir::toNativeSeparators(QFileInfo(m_fileName).absoluteFilePath()) + u"»"_s;
}

void Connection::Open()
{
    if (Connected())
        return;
    // Only a file that is surely not there is made anew; one that cannot be
    // reached is reported by the checks.
    struct stat status;
    if (::lstat(QFile::encodeName(m_fileName).constData(), &status) != 0 && errno == ENOENT)
        createCatalogue();
    checkFile();
    decideAccess();
    checkSchema();
    connect();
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
    m_immutable = !folderWritable
                  && !(QFileInfo::exists(m_fileName + u"-shm"_s) && QFileInfo::exists(m_fileName + u"-wal"_s));
}

QString Connection::openName() const
{
    if (!m_immutable)
        return m_fileName;
    return QUrl::fromLocalFile(QFileInfo(m_fileName).absoluteFilePath()).toString(QUrl::FullyEncoded)
           + u"?immutable=1"_s;
}

void Connection::Close()
{
    if (!m_db)
        return;
    m_db = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_qtName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_qtName);
}

// Looks at the bytes only: nothing here can write to the file.
void Connection::checkFile() const
{
    const QFileInfo info(m_fileName);
    if (info.isDir())
        throw CatalogueError(shownName() + u" — это папка, а не файл каталога."_s);
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw CatalogueError(u"Не удаётся прочитать файл "_s + shownName() + u": "_s
                             + (error == EACCES || error == EPERM ? u"нет прав на чтение."_s
                                                                  : QString::fromLocal8Bit(std::strerror(error))));
    }
    QByteArray header(100, '\0');
    const ssize_t got = ::read(fd, header.data(), header.size());
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    header.truncate(got < 0 ? 0 : qsizetype(got));

    const QString notCatalogue = u"Файл "_s + shownName() + u" не является каталогом фильмов: "_s;
    if (size == 0)
        throw CatalogueError(notCatalogue + u"он пуст."_s);
    if (startsWith(header, 4, "Standard Jet DB") || startsWith(header, 4, "Standard ACE DB"))
        throw CatalogueError(notCatalogue + u"это база данных Microsoft Access. "
                                             u"Каталог хранится в формате SQLite; перенесите данные "
                                             u"в новый каталог или переименуйте этот файл."_s);
    if (!startsWith(header, 0, "SQLite format 3"))
        throw CatalogueError(notCatalogue + u"формат файла неизвестен."_s);

    const QString damaged = u"Файл каталога "_s + shownName() + u" повреждён: "_s;
    if (header.size() < 100)
        throw CatalogueError(damaged + u"он обрезан."_s);
    const auto u16 = [&header](int at) { return qFromBigEndian<quint16>(header.constData() + at); };
    const auto u32 = [&header](int at) { return qFromBigEndian<quint32>(header.constData() + at); };
    const qint64 pageSize = u16(16) == 1 ? 65536 : u16(16);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        throw CatalogueError(damaged + u"неверный заголовок."_s);
    // With a write-ahead log beside it the file may lag behind its header until
    // the log is applied; only a file that stands alone can be measured.
    const bool standsAlone = QFileInfo(m_fileName + u"-wal"_s).size() == 0;
    const bool sizeKnown = u32(28) != 0 && u32(92) == u32(24);
    if (standsAlone && (size % pageSize != 0 || (sizeKnown && size < qint64(u32(28)) * pageSize)))
        throw CatalogueError(damaged + u"он обрезан."_s);
}

void Connection::createCatalogue() const
{
    // Built under another name and moved into place whole, so a failure never
    // leaves a half-made catalogue behind.
    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (!QFileInfo(folder).isWritable())
        throw CatalogueError(u"Не удалось создать новый каталог "_s + shownName() + u": нет прав на запись в папку «"_s
                             + QDir::toNativeSeparators(folder) + u"»."_s);
    const QString building = m_fileName + u".new"_s;
    QFile::remove(building);
    QString failure;
    {
        Handle db = openRaw(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        const QByteArray script = "BEGIN;\n" + m_schemaSql.toUtf8() + "\nCOMMIT;\nPRAGMA journal_mode=WAL;";
        if (!db || sqlite3_exec(db.get(), script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            failure = db ? engineMessage(db.get()) : u"нет памяти"_s;
    }
    if (failure.isEmpty() && !QFile::rename(building, m_fileName) && !QFileInfo::exists(m_fileName))
        failure = u"не удалось переименовать "_s + building;
    QFile::remove(building);
    if (!failure.isEmpty())
        throw CatalogueError(u"Не удалось создать новый каталог "_s + shownName() + u": "_s + failure);
}

void Connection::checkSchema() const
{
    const Layout required = schemaLayout(m_schemaSql);
    Handle db = openRaw(openName(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    Layout present;
    try {
        if (!db)
            throw int(SQLITE_NOMEM);
        present = readLayout(db.get());
    } catch (int code) {
        switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw CatalogueError(u"Файл каталога "_s + shownName() + u" занят другой программой дольше "_s
                                 + QString::number(BusyTimeoutMs / 1000)
                                 + u" секунд. Закройте её и запустите программу снова."_s);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            throw CatalogueError(u"Файл каталога "_s + shownName() + u" повреждён: "_s + engineMessage(db.get()));
        default:
            throw CatalogueError(u"Не удаётся открыть файл каталога "_s + shownName() + u": "_s
                                 + (db ? engineMessage(db.get()) : QString::fromUtf8(sqlite3_errstr(code))));
        }
    }
    for (auto table = required.cbegin(); table != required.cend(); ++table) {
        if (table.key().startsWith(u"sqlite_"_s))
            continue;
        const QString notCatalogue = u"Файл "_s + shownName() + u" не является каталогом фильмов: "_s;
        if (!present.contains(table.key()))
            throw CatalogueError(notCatalogue + u"в нём нет таблицы "_s + table.key() + u"."_s);
        for (const QString &column : table.value())
            if (!present[table.key()].contains(column))
                throw CatalogueError(notCatalogue + u"в таблице "_s + table.key() + u" нет столбца "_s + column + u"."_s);
    }
}

void Connection::connect()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_qtName);
    db.setDatabaseName(openName());
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(BusyTimeoutMs)
                         + (m_readOnly ? u";QSQLITE_OPEN_READONLY"_s : QString())
                         + (m_immutable ? u";QSQLITE_OPEN_URI"_s : QString()));
    if (!db.open()) {
        const QString why = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_qtName);
        throw CatalogueError(u"Не удаётся открыть файл каталога "_s + shownName() + u": "_s + why);
    }
    const QVariant handle = db.driver()->handle();
    m_db = *static_cast<sqlite3 *const *>(handle.constData());
    if (TextRules::install(m_db) != SQLITE_OK) {
        const QString why = engineMessage(m_db);
        Close();
        throw CatalogueError(u"Не удаётся открыть файл каталога "_s + shownName() + u": "_s + why);
    }
    if (!m_readOnly)
        // Lets other programs read and write the file at the same time; when one of
        // them holds it in another mode just now, the catalogue works as it is.
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

qint64 Connection::lastInsertKey() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void Connection::beforeWrite()
{
    if (m_readOnly)
        throw DatabaseError(readOnlyMessage());
    if (m_backedUp || !m_db)
        return;
    // Copied under a name of this process's own and moved over the old copy
    // whole, so neither a failure nor another program backing up at the same
    // moment ever leaves a broken copy in place of a good one.
    const QString copying = backupName() + u'.' + QString::number(QCoreApplication::applicationPid()) + u".new"_s;
    QFile::remove(copying);
    QString failure;
    {
        Handle copy = openRaw(copying, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup *backup = copy ? sqlite3_backup_init(copy.get(), "main", m_db, "main") : nullptr;
        if (!backup)
            failure = copy ? engineMessage(copy.get()) : u"нет памяти"_s;
        else if (sqlite3_backup_step(backup, -1) != SQLITE_DONE)
            failure = engineMessage(copy.get());
        if (backup && sqlite3_backup_finish(backup) != SQLITE_OK && failure.isEmpty())
            failure = engineMessage(copy.get());
        // The copy stands alone: no log of its own beside it.
        if (failure.isEmpty())
            sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    // rename() replaces the old copy in one step.
    if (failure.isEmpty() && std::rename(QFile::encodeName(copying).constData(), QFile::encodeName(backupName()).constData()) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(copying);
    if (!failure.isEmpty())
        throw DatabaseError(u"Не удалось сохранить резервную копию каталога "_s + backupName() + u": "_s + failure);
    m_backedUp = true;
}

void Connection::exec(const QString &sql)
{
    if (!m_db)
        throw DatabaseError(u"Нет соединения с каталогом"_s, sql);
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : engineMessage(m_db);
        sqlite3_free(error);
        throw DatabaseError(message, sql, sqlite3_extended_errcode(m_db));
    }
}

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    m_connection.beforeWrite();
    // Takes the write lock now, so a busy catalogue is noticed before anything is changed.
    m_connection.exec(u"BEGIN IMMEDIATE"_s);
}

Transaction::~Transaction()
{
    if (m_open && m_connection.Connected())
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_connection.exec(u"COMMIT"_s);
    m_open = false;
}
