/*
 * Builds SQLite catalogue files in a temporary folder for tests and reads them back apart from the
 * data module. open() and close() own the global DA, one at a time, while exec(), scalar() and
 * valueIn() each go through a short-lived connection from openOwn(). seed() calls create() first,
 * because its rows need tables; after createFirstVersion() the file is already there and the same
 * rows go into the older schema. A failed statement is reported to Qt Test, but a file that cannot
 * be opened throws.
 */
#include "tests/support/CatalogueFixture.h"

#include "SchemaText.h"
#include "platform/db/SchemaVersions.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Two links have no target: Dvij 3 names person 99 and Dvij 4 names film 77, neither of which is
// inserted. Film 4 has toBox 0 where film 5 has NULL, so both forms of a film without a box occur.
const char *const CatalogueFixture::SeedSql = R"(
INSERT INTO Box (IndBox, Nomer, Prim) VALUES (1, 'A1', 'верхняя полка'), (2, 'B2', ''), (3, 'Пустая', NULL);
INSERT INTO Director (IndDir, Name) VALUES (1, 'Вачовски');
INSERT INTO Film (IndFilm, NameR, NameE, Prim, toBox, toDir, STime) VALUES
  (1, 'Матрица', 'The Matrix', 'фантастика  боевик', 1, 1, 37864.0868055556),
  (2, 'Ёлки', 'Yolki', 'комедия', 1, 0, 0.0625),
  (3, 'Брат', 'Brother', '', 2, 0, NULL),
  (4, 'амели', 'Amelie', 'O''Brien "50%"', 0, 0, 37864.0625),
  (5, 'Зеркало', 'Mirror', NULL, NULL, 0, NULL);
INSERT INTO Actor (IndAct, Name) VALUES (1, 'Киану Ривз'), (2, 'Сергей Бодров'), (3, 'Одри Тоту');
INSERT INTO Category (IndCat, Name) VALUES (1, 'Фантастика'), (2, 'Комедия'), (3, 'Драма');
INSERT INTO ListAct (toFilm, toAct) VALUES (1, 1), (3, 2), (4, 3), (1, 3);
INSERT INTO ListCat (toFilm, toCat) VALUES (1, 1), (2, 2), (3, 3), (5, 3);
INSERT INTO Lica (IndLic, Name, Adr, Tel, Prim) VALUES
  (1, 'Иванов Иван', 'ул. Ленина, 1', '123-45-67', 'сосед'),
  (2, 'Петрова Анна', 'пр. Мира, 5', '765-43-21', NULL);
INSERT INTO Dvij (IndDvij, toFilm, toLic, Data, Vozvr) VALUES
  (1, 1, 1, 46000, NULL),
  (2, 3, 2, 45900, 45950),
  (3, 2, 99, 46010, NULL),
  (4, 77, 2, 46005, NULL);
)";

CatalogueFixture::CatalogueFixture()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
}

CatalogueFixture::~CatalogueFixture()
{
    close();
    // The folder can be removed only once it and its files may be written again.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The folder comes before its entries: listing it needs read permission, and changing an entry
    // needs search permission on it.
    QFile::setPermissions(dirPath(), owner);
    const QDir dir(dirPath());
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFile::setPermissions(dir.filePath(entry), owner);
}

void CatalogueFixture::protect(bool file, bool folder) const
{
    const auto readable = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    const auto searchable = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (file)
        QVERIFY(QFile::setPermissions(path(), readable));
    if (folder)
        QVERIFY(QFile::setPermissions(dirPath(), readable | searchable));
}

void CatalogueFixture::create()
{
    if (!QFile::exists(path())) {
        open();
        close();
    }
}

void CatalogueFixture::createFirstVersion()
{
    QFile::remove(path());
    // openOwn() does not pass SQLITE_OPEN_CREATE, so exec() would fail on a missing file; SQLite
    // takes an empty one as a new database.
    QFile(path()).open(QIODevice::WriteOnly);
    exec(SchemaVersions::First(QString::fromUtf8(SchemaSqlText)));
}

void CatalogueFixture::seed()
{
    create();
    exec(QString::fromUtf8(SeedSql));
}

TDA &CatalogueFixture::open()
{
    close();
    DA = new TDA(path());
    return *DA;
}

void CatalogueFixture::close()
{
    // Deleting null does nothing, so close() may be called again, as when OpenCatalogue and then
    // the fixture's destructor both do.
    delete DA;
    DA = nullptr;
}

namespace {

sqlite3 *openOwn(const QString &path, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, so its message is copied and
        // the handle closed before the throw.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw std::runtime_error(message.toStdString());
    }
    // Waits up to 5 seconds for a lock that another connection holds, such as the data module's,
    // before giving SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The statement must stand on a row. NULL gives an invalid QVariant, which looks the same as a
// statement without rows; a blob falls to the default and is read as UTF-8 text.
QVariant columnValue(sqlite3_stmt *stmt)
{
    switch (sqlite3_column_type(stmt, 0)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(stmt, 0));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, 0);
    case SQLITE_NULL:
        return {};
    default:
        // By its length: a text may hold NUL characters.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                 sqlite3_column_bytes(stmt, 0));
    }
}

// The first row's first value, through a connection of its own. A statement
// that fails fails the test at the caller's line, which goes on with an
// invalid value: QFAIL returns only from a void function, and an exception out
// of a test function ends the whole test program.
QVariant firstValue(const QString &path, int flags, const QString &sql, const std::source_location &where)
{
    sqlite3 *db = openOwn(path, flags);
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    // Only one step is taken: later rows are not fetched, and a statement that returns none, such
    // as a plain UPDATE, ends in SQLITE_DONE and leaves the value invalid.
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    QVariant value;
    if (rc == SQLITE_ROW)
        value = columnValue(stmt);
    else if (rc != SQLITE_DONE)
        QTest::qFail(qPrintable(u"SQL failed: "_s + QString::fromUtf8(sqlite3_errmsg(db)) + u" in "_s + sql),
                     where.file_name(), int(where.line()));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return value;
}

} // namespace

void CatalogueFixture::exec(const QString &sql) const
{
    sqlite3 *db = openOwn(path());
    char *error = nullptr;
    // Stops at the first statement that fails; those before it stay in effect unless the text
    // opened a transaction itself.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        QFAIL(qPrintable(u"SQL failed: "_s + message + u" in "_s + sql));
}

QVariant CatalogueFixture::scalar(const QString &sql, std::source_location where) const
{
    return firstValue(path(), SQLITE_OPEN_READWRITE, sql, where);
}

QVariant valueIn(const QString &file, const QString &sql, std::source_location where)
{
    return firstValue(file, SQLITE_OPEN_READONLY, sql, where);
}

void obeyFilePermissions()
{
    // Root passes permission checks through two capabilities; without them it
    // is held to the owner's bits like everyone else.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    QVERIFY(syscall(SYS_capget, &header, data) == 0);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        // Dropped from the permitted set too, so the thread cannot raise them again; capset also
        // refuses an effective set that goes beyond the permitted one.
        data[CAP_TO_INDEX(capability)].permitted &= ~CAP_TO_MASK(capability);
    }
    QVERIFY(syscall(SYS_capset, &header, data) == 0);
}

qlonglong CatalogueFixture::countOfKeys(const QString &table, const QString &keyColumn, const QList<qint64> &keys) const
{
    QStringList texts;
    for (qint64 key : keys)
        texts.append(QString::number(key));
    // Keys 1 and 2 end the statement with "IN (1,2)". An empty list gives "IN ()", which SQLite
    // accepts and which matches nothing, so the count is 0; a key listed twice still counts its
    // row once.
    return scalar(u"SELECT count(*) FROM "_s + table + u" WHERE "_s + keyColumn + u" IN ("_s + texts.join(u',') + u')')
        .toLongLong();
}

QStringList columnValues(Query &query, const QString &field)
{
    QStringList values;
    for (int row = 0; row < query.RecordCount(); ++row)
        values.append(query.valueAt(row, query.FieldByName(field)).toString());
    return values;
}

void addPerson()
{
    // Needs an open catalogue, since close() leaves DA null.
    DA->Lica.Append();
    DA->Lica.FieldByName(u"Name"_s).setAsString(u"Новый"_s);
    DA->Lica.Post();
}
