#include "platform/db/Query.h"

#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/report/Report.h"

#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QString quoted(const QString &identifier)
{
    return u'"' + QString(identifier).replace(u'"', u"\"\""_s) + u'"';
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Values as Locate compares them: numbers by value, everything else as text.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    return a.toString() == b.toString();
}

int bindValue(sqlite3_stmt *stmt, int i, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(stmt, i);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return sqlite3_bind_int64(stmt, i, value.toLongLong());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_text64(stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, i, value.toDouble());
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, i, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

// Steps of the engine, and rows fetched, between two reports of a read's progress.
constexpr int StepsPerReport = 2000;
constexpr int RowsPerReport = 4096;
// Rows the reader hands over at a time, and how often a wait for it tells its progress.
constexpr int RowsPerBatch = 4096;
// Batches that may wait to be taken: the reader keeps no second copy of the rows.
constexpr size_t WaitingBatches = 4;
constexpr int ProgressEveryMs = 50;

// Tells a read's progress while its statement runs, and stops the read when
// told to: inside the engine's steps (which ends the statement) where
// withinSteps, else between rows. The engine calls back through C frames: an
// error of the callback is held here and rethrown after the statement has
// stopped. Meanwhile no other statement may step on the connection.
class ReadWatch {
public:
    ReadWatch(Connection &connection, const ReadProgress &progress, const int &rows, bool withinSteps)
        : m_stepping(connection), m_db(connection.handle()), m_progress(progress), m_rows(rows),
          m_withinSteps(withinSteps && progress)
    {
        if (m_withinSteps)
            sqlite3_progress_handler(m_db, StepsPerReport, &ReadWatch::onSteps, this);
    }
    ~ReadWatch()
    {
        if (m_withinSteps)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    ReadWatch(const ReadWatch &) = delete;
    ReadWatch &operator=(const ReadWatch &) = delete;

    // False once the read is to stop.
    bool proceed()
    {
        if (!m_progress || m_stopped)
            return !m_stopped;
        try {
            m_stopped = !m_progress(m_rows);
        } catch (...) {
            m_failure = std::current_exception();
            m_stopped = true;
        }
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }
    void rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static int onSteps(void *watch) { return static_cast<ReadWatch *>(watch)->proceed() ? 0 : 1; }

    Connection::Stepping m_stepping;
    sqlite3 *m_db;
    const ReadProgress &m_progress;
    const int &m_rows;
    bool m_withinSteps;
    bool m_stopped = false;
    std::exception_ptr m_failure;
};

} // namespace

int Query::ReadOnPauseMs = 0;

Param &ParamList::ParamByName(const QString &name)
{
    for (Param &param : m_params)
        if (param.Name.compare(name, Qt::CaseInsensitive) == 0)
            return param;
    return m_params.emplace_back(Param{name, QVariant()});
}

const Param *ParamList::Find(const QString &name) const
{
    for (const Param &param : m_params)
        if (param.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &param;
    return nullptr;
}

Query::Query(Connection &connection, const QString &name, QObject *parent)
    : QObject(parent), m_connection(connection), m_name(name)
{
    setObjectName(name);
}

Query::~Query()
{
    stopReading();
    sqlite3_finalize(m_stmt);
}

Field &Query::AddField(const QString &name, FieldType type, int size)
{
    m_declared = true;
    auto &field = m_fields.emplace_back(new Field(this));
    field->FieldName = name;
    field->DataType = type;
    field->Size = size;
    field->DisplayWidth = size;
    field->ReadOnly = type == FieldType::AutoInc;
    m_resolved = false;
    return *field;
}

Field &Query::AddLookupField(const QString &name, int size, const QString &keyFields, Query &lookupDataSet,
                             const QString &lookupKeyFields, const QString &resultField)
{
    Field &field = AddField(name, FieldType::Lookup, size);
    field.ReadOnly = true;
    field.m_lookupDataSet = &lookupDataSet;
    field.m_keyFields = keyFields;
    field.m_lookupKeyFields = lookupKeyFields;
    field.m_lookupResultField = resultField;
    return field;
}

std::vector<Query *> Query::lookupSources() const
{
    std::vector<Query *> sources;
    for (const auto &field : m_fields)
        if (field->isLookup() && std::find(sources.begin(), sources.end(), field->m_lookupDataSet) == sources.end())
            sources.push_back(field->m_lookupDataSet);
    return sources;
}

void Query::setMasterSource(DataSource *master)
{
    m_master = master;
    if (master && master->DataSet())
        master->DataSet()->m_details.emplace_back(this);
}

[[noreturn]] void Query::fail(const QString &sql) const
{
    sqlite3 *db = m_connection.handle();
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), sql, sqlite3_extended_errcode(db));
}

// Prepares the SQL text unless it is the one already prepared; true when new.
bool Query::prepare()
{
    const QString text = SQL.Text();
    if ((m_stmt || m_serverStmt) && text == m_stmtText)
        return false;
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_serverStmt.reset();
    m_stmtText.clear();
    m_resolved = false;
    if (!m_connection.Connected())
        throw DatabaseError(u"Нет соединения с каталогом"_s, text);
    if (Server *server = m_connection.server()) {
        m_serverStmt = server->prepare(text);
        m_stmtText = text;
        return true;
    }
    const QByteArray utf8 = text.toUtf8();
    const char *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_connection.handle(), utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        fail(text);
    const bool onlyOne = QByteArray(tail).trimmed().isEmpty();
    if (!stmt || !onlyOne) {
        sqlite3_finalize(stmt);
        throw DatabaseError(stmt ? u"Запрос должен содержать одну команду"_s : u"Текст запроса пуст"_s, text);
    }
    m_stmt = stmt;
    m_stmtText = text;
    return true;
}

// The result's columns: their names and types, and the table column each
// comes straight from.
std::vector<ResultColumn> Query::resultColumns() const
{
    if (m_serverStmt)
        return m_serverStmt->columns;
    std::vector<ResultColumn> columns;
    for (int i = 0; i < sqlite3_column_count(m_stmt); ++i) {
        ResultColumn &column = columns.emplace_back();
        column.name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        const QByteArray type = QByteArray(sqlite3_column_decltype(m_stmt, i)).toUpper();
        column.type = type.contains("INT")                                                      ? FieldType::Integer
                      : type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB") ? FieldType::Float
                                                                                                : FieldType::String;
        const char *table = sqlite3_column_table_name(m_stmt, i);
        const char *origin = sqlite3_column_origin_name(m_stmt, i);
        column.table = table ? QString::fromUtf8(table) : QString();
        column.origin = origin ? QString::fromUtf8(origin) : QString();
        int primaryKey = 0;
        column.key = table && origin
                     && sqlite3_table_column_metadata(m_connection.handle(), nullptr, table, origin, nullptr, nullptr,
                                                      nullptr, &primaryKey, nullptr)
                            == SQLITE_OK
                     && primaryKey;
    }
    return columns;
}

// Matches the fields to the result's columns and finds where rows can be written.
void Query::resolveColumns()
{
    const std::vector<ResultColumn> result = resultColumns();
    const int count = int(result.size());
    if (count == 0)
        throw DatabaseError(u"Запрос не возвращает строк"_s, m_stmtText);
    if (!m_declared) {
        m_fields.clear();
        for (const ResultColumn &column : result) {
            auto &field = m_fields.emplace_back(new Field(this));
            field->FieldName = column.name;
            field->DataType = column.type;
        }
    }
    m_data.clear();
    m_columns.clear();
    m_origins.clear();
    for (auto &field : m_fields) {
        if (field->isLookup())
            continue;
        int column = -1;
        for (int i = 0; i < count && column < 0; ++i)
            if (field->FieldName.compare(result[size_t(i)].name, Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0)
            throw DatabaseError(u"В наборе данных "_s + m_name + u" нет поля "_s + field->FieldName, m_stmtText);
        field->m_slot = int(m_data.size());
        m_data.push_back(field.get());
        m_columns.push_back(column);
    }

    // Rows can be written back when every field comes straight from one table
    // whose key is among them.
    m_updateTable.clear();
    m_keyField = -1;
    QString table;
    bool oneTable = true;
    for (size_t slot = 0; slot < m_data.size(); ++slot) {
        const ResultColumn &column = result[size_t(m_columns[slot])];
        m_origins.push_back(column.origin);
        if (slot == 0)
            table = column.table;
        oneTable = oneTable && !column.table.isEmpty() && column.table == table;
    }
    if (oneTable && !table.isEmpty()) {
        for (size_t slot = 0; slot < m_data.size(); ++slot) {
            if (result[size_t(m_columns[slot])].key) {
                m_keyField = int(slot);
                if (!m_declared)
                    m_data[slot]->DataType = FieldType::AutoInc;
            }
        }
        if (m_keyField >= 0)
            m_updateTable = table;
    }
    m_resolved = true;
}

// The name of every placeholder, in order; empty for one without a name.
QStringList Query::parameterNames() const
{
    if (m_serverStmt)
        return m_serverStmt->parameters;
    QStringList names;
    for (int i = 1; i <= sqlite3_bind_parameter_count(m_stmt); ++i) {
        const char *raw = sqlite3_bind_parameter_name(m_stmt, i);
        names.append(raw ? QString::fromUtf8(raw + 1) : QString());
    }
    return names;
}

// The value of every placeholder, in order: from the master's current row for
// the parameters named as its fields, else from Parameters.
std::vector<QVariant> Query::parameterValues()
{
    Query *master = m_master ? m_master->DataSet() : nullptr;
    const bool masterActive = master && master->Active();
    std::vector<QVariant> values;
    for (const QString &name : parameterNames()) {
        if (name.isEmpty())
            throw DatabaseError(u"В запросе есть параметр без имени"_s, m_stmtText);
        if (Field *field = masterActive ? master->FindField(name) : nullptr)
            values.push_back(field->Value());
        else if (const Param *param = Parameters.Find(name))
            values.push_back(param->Value);
        else
            throw DatabaseError(u"Параметру :"_s + name + u" не задано значение"_s, m_stmtText);
    }
    return values;
}

// A server's statement takes its values as it runs.
void Query::bind(const std::vector<QVariant> &values)
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        for (size_t i = 0; i < values.size(); ++i)
            if (bindValue(m_stmt, int(i) + 1, values[i]) != SQLITE_OK)
                fail(m_stmtText);
    }
    // What came from the master stays as the parameter's value.
    const QStringList names = parameterNames();
    for (size_t i = 0; i < values.size(); ++i)
        Parameters.ParamByName(names[qsizetype(i)]).Value = values[i];
}

// Ends a read still going on, then prepares and binds the statement afresh;
// gives the values bound.
std::vector<QVariant> Query::startRead()
{
    stopReading();
    if (prepare() || !m_resolved)
        resolveColumns();
    std::vector<QVariant> values = parameterValues();
    bind(values);
    return values;
}

// Runs the query and takes its rows; on failure, or when progress stops the
// read (false), the rows held so far stay.
bool Query::execute(const ReadProgress &progress)
{
    std::vector<QVariant> values = startRead();
    RowStore rows(m_data.size());
    int count = 0;
    Server *server = m_connection.server();
    ReadWatch watch(m_connection, progress, count, !server);
    if (server) {
        // A read with no progress of its own waits as any statement does (shown once it lasts).
        server->run(*m_serverStmt, values, &rows, m_columns,
                    progress ? ReadProgress([&watch, &count](int read) {
                        count = read;
                        return watch.proceed();
                    })
                             : ReadProgress());
        if (watch.stopped()) {
            watch.rethrow();
            return false;
        }
        takeRows(rows, std::move(values));
        return true;
    }
    const int rc = readRows(m_stmt, m_columns, rows, [&watch, &count](int read) {
        count = read;
        return read % RowsPerReport != 0 || watch.proceed();
    });
    if (watch.stopped()) {
        sqlite3_reset(m_stmt);
        watch.rethrow();
        return false;
    }
    if (rc != SQLITE_DONE)
        failStep();
    sqlite3_reset(m_stmt); // ends the read, so other writers are not held up

    takeRows(rows, std::move(values));
    return true;
}

int Query::readRows(sqlite3_stmt *stmt, const std::vector<int> &columns, RowStore &rows,
                    const std::function<bool(int)> &goOn)
{
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Cell *cell = rows.append();
        for (int column : columns) {
            switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_INTEGER:
                cell->kind = Cell::Integer;
                cell->v.integer = sqlite3_column_int64(stmt, column);
                break;
            case SQLITE_FLOAT:
                cell->kind = Cell::Real;
                cell->v.real = sqlite3_column_double(stmt, column);
                break;
            case SQLITE_NULL:
                break;
            default: {
                const char *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
                cell->kind = Cell::Text;
                cell->size = quint32(sqlite3_column_bytes(stmt, column));
                cell->v.offset = rows.addText(bytes, cell->size);
            }
            }
            ++cell;
        }
        if (!goOn(rows.rows()))
            break;
    }
    return rc;
}

// The rows read become the dataset's, on its first row.
void Query::takeRows(RowStore &rows, std::vector<QVariant> values)
{
    std::swap(m_rows, rows);
    m_rowCount = m_rows.rows();
    m_boundValues = std::move(values);
    m_keyIndex.clear();
    m_buffer.clear();
    m_state = State::Browse;
    m_current = m_rowCount > 0 ? 0 : -1;
    m_eof = m_rowCount == 0;
}

// Throws the engine's reason for the statement's last step, the statement reset.
void Query::failStep()
{
    sqlite3 *db = m_connection.handle();
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = sqlite3_extended_errcode(db);
    sqlite3_reset(m_stmt);
    throw DatabaseError(message, m_stmtText, code);
}

// The whole result, read on a handle of its own. Its rows come in batches; the
// first ones again the rows held already, which the window shows meanwhile.
struct Query::ReadOn {
    Connection::ReaderHandle db{nullptr, &sqlite3_close_v2};
    std::unique_ptr<Server> server; // in its place on a server
    std::thread thread;
    QObject told; // where the batches are announced, on the dataset's thread
    std::mutex mutex;
    std::condition_variable arrived;
    std::condition_variable room; // the reader waits for it while the batches wait to be taken
    std::deque<RowStore> batches;
    bool abandoned = false;
    bool announced = false; // a look at the batches is on its way
    bool done = false;
    int failureCode = SQLITE_OK; // and what the engine said
    QString failure;
    std::exception_ptr thrown; // what else stopped the read
    std::atomic<int> rowsRead = 0;
    // The rows held before the read that it has read again alike so far;
    // once one differs (the file changed between the two reads, or rows of
    // equal order came the other way round) the read's rows take their place.
    int heldBefore = 0;
    int matched = 0;
    bool taking = false; // the batches are being taken: a look meanwhile waits
};

void Query::OpenReadingOn(int firstRows)
{
    if (Active())
        return;
    openLookups();
    std::vector<QVariant> values = startRead();
    RowStore rows = this->firstRows(firstRows, values);
    takeRows(rows, std::move(values));
    if (m_rowCount == firstRows)
        startReadingOn(m_rowCount);
    notify(Change::DataSet);
}

// The first screen asks the engine for its rows alone, which it finds
// without sorting the whole result.
RowStore Query::firstRows(int count, const std::vector<QVariant> &values)
{
    const QString limited = m_stmtText + u"\nLIMIT "_s + QString::number(count);
    RowStore rows(m_data.size());
    if (Server *server = m_connection.server()) {
        server->run(server->prepare(limited), values, &rows, m_columns);
        return rows;
    }
    sqlite3 *db = m_connection.handle();
    sqlite3_stmt *raw = nullptr;
    const QByteArray utf8 = limited.toUtf8();
    const int prepared = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> first(raw, &sqlite3_finalize);
    if (prepared != SQLITE_OK)
        fail(m_stmtText);
    for (size_t i = 0; i < values.size(); ++i)
        if (bindValue(first.get(), int(i) + 1, values[i]) != SQLITE_OK)
            fail(m_stmtText);
    if (readRows(first.get(), m_columns, rows, [](int) { return true; }) != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)), m_stmtText, sqlite3_extended_errcode(db));
    return rows;
}

// A thread reads the whole result as the dataset's statement is bound;
// without a handle of its own the dataset reads it here and now.
void Query::startReadingOn(int heldRows)
{
    auto readOn = std::make_unique<ReadOn>();
    if (Server *server = m_connection.server()) {
        try {
            readOn->server = server->another();
        } catch (const DatabaseError &) { // no second connection to be had: read here
        }
    } else {
        readOn->db = m_connection.OpenReader();
    }
    readOn->heldBefore = heldRows;
    if (!readOn->db && !readOn->server) {
        execute();
        return;
    }
    ReadOn *running = readOn.get();
    m_readOn = std::move(readOn);
    m_connection.readingOn(this);
    try {
        if (running->server)
            running->thread =
                std::thread([this, running, statement = *m_serverStmt, values = m_boundValues, columns = m_columns] {
                    readWholeOnServer(*running, statement, values, columns);
                });
        else
            running->thread = std::thread([this, running, sql = m_stmtText.toUtf8(), values = m_boundValues,
                                           columns = m_columns] { readWhole(*running, sql, values, columns); });
    } catch (const std::system_error &) { // no thread to be had: read here
        stopReading();
        execute();
    }
}

// On the reader's thread: hands the rows over a batch at a time, and how the
// read ended.
void Query::readWhole(ReadOn &readOn, const QByteArray &sql, const std::vector<QVariant> &values,
                      const std::vector<int> &columns)
{
    sqlite3 *db = readOn.db.get();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i)
        rc = bindValue(stmt, int(i) + 1, values[i]);
    for (bool done = false; !done;) {
        RowStore batch(columns.size());
        std::exception_ptr thrown;
        try {
            if (rc == SQLITE_OK || rc == SQLITE_ROW)
                rc = readRows(stmt, columns, batch, [](int rows) { return rows % RowsPerBatch != 0; });
        } catch (...) { // memory ran out
            thrown = std::current_exception();
        }
        done = thrown || rc != SQLITE_ROW;
        const bool failed = done && !thrown && rc != SQLITE_DONE;
        if (!handOver(readOn, batch, done, thrown, failed ? sqlite3_extended_errcode(db) : SQLITE_OK,
                      failed ? QString::fromUtf8(sqlite3_errmsg(db)) : QString()))
            break;
    }
    sqlite3_finalize(stmt);
}

// On the reader's thread, on a connection of its own to the server: the rows
// are handed over a batch at a time as they arrive, so that the result is
// never held twice, and how the read ended.
void Query::readWholeOnServer(ReadOn &readOn, const Server::Statement &statement, const std::vector<QVariant> &values,
                              const std::vector<int> &columns)
{
    RowStore rows(columns.size());
    std::exception_ptr thrown;
    try {
        readOn.server->run(statement, values, &rows, columns, [&](int read) {
            if (read >= RowsPerBatch)
                return handOver(readOn, rows, false, {});
            const std::lock_guard lock(readOn.mutex);
            return !readOn.abandoned;
        });
    } catch (...) { // the server refused or went, or memory ran out
        thrown = std::current_exception();
    }
    handOver(readOn, rows, true, thrown);
}

// On the reader's thread: hands a batch over once there is room for it (or
// only how the read ended, when it failed) and tells the dataset; the batch
// is then empty. False when the read is done or abandoned.
bool Query::handOver(ReadOn &readOn, RowStore &batch, bool done, std::exception_ptr thrown, int failureCode,
                     const QString &failure)
{
    std::unique_lock lock(readOn.mutex);
    if (ReadOnPauseMs > 0)
        readOn.room.wait_for(lock, std::chrono::milliseconds(ReadOnPauseMs), [&readOn] { return readOn.abandoned; });
    readOn.room.wait(lock, [&readOn] { return readOn.batches.size() < WaitingBatches || readOn.abandoned; });
    if (readOn.abandoned)
        return false;
    if (failureCode != SQLITE_OK) {
        readOn.failureCode = failureCode;
        readOn.failure = failure;
    }
    try {
        if (!thrown) {
            readOn.rowsRead += batch.rows();
            readOn.batches.push_back(std::exchange(batch, RowStore(batch.width())));
        }
    } catch (...) { // memory ran out
        thrown = std::current_exception();
        done = true;
    }
    readOn.thrown = thrown;
    readOn.done = done;
    readOn.arrived.notify_all();
    if (!std::exchange(readOn.announced, true))
        QMetaObject::invokeMethod(&readOn.told, Reporting(this, &Query::takeArrived), Qt::QueuedConnection);
    return !done;
}

// From the event loop: the rows that have arrived; a failure goes to the
// read's failure handler where there is one.
void Query::takeArrived()
{
    if (!m_readOn || m_readOn->taking)
        return;
    // Taken rows may read the details again, never inside another statement's steps.
    if (m_connection.stepping()) {
        QTimer::singleShot(ProgressEveryMs, &m_readOn->told, Reporting(this, &Query::takeArrived));
        return;
    }
    try {
        takeWaiting();
    } catch (const std::exception &error) {
        if (!m_readFailure)
            throw;
        m_readFailure(error);
    }
}

// Takes the batches that have arrived; throws the reader's failure, the
// dataset closed.
void Query::takeWaiting()
{
    if (!m_readOn)
        return;
    std::deque<RowStore> batches;
    bool done;
    std::exception_ptr failed;
    {
        std::lock_guard lock(m_readOn->mutex);
        batches.swap(m_readOn->batches);
        m_readOn->announced = false;
        m_readOn->room.notify_all();
        done = m_readOn->done;
        failed = m_readOn->thrown;
        if (m_readOn->failureCode != SQLITE_OK)
            failed = std::make_exception_ptr(DatabaseError(m_readOn->failure, m_stmtText, m_readOn->failureCode));
    }
    if (failed && m_readOn->failureCode != SQLITE_OK)
        m_connection.readerFailed(m_readOn->failureCode, m_readOn->failure);
    try {
        if (failed)
            std::rethrow_exception(failed);
        takeBatches(batches, done);
    } catch (...) {
        Close(); // a failed read leaves the dataset closed, as a failed opening would
        throw;
    }
}

// The batches' rows after those held; where they differ from rows held, the
// read's rows take their place.
void Query::takeBatches(std::deque<RowStore> &batches, bool done)
{
    const Cell *currentKey = m_current >= 0 && m_keyField >= 0 ? &rowCells(m_current)[m_keyField] : nullptr;
    const bool byKey = currentKey && currentKey->kind == Cell::Integer;
    const qint64 key = byKey ? currentKey->v.integer : 0;
    ReadOn &readOn = *m_readOn;
    bool replaced = false;
    for (; !batches.empty(); batches.pop_front()) { // each let go once its rows are held
        const RowStore &batch = batches.front();
        int from = 0;
        for (; from < batch.rows() && readOn.matched < readOn.heldBefore; ++from, ++readOn.matched)
            if (!sameRow(readOn.matched, batch, from)) {
                m_rowCount = readOn.heldBefore = readOn.matched; // the rows from here on are the read's
                m_rows.truncate(m_rowCount);
                replaced = true;
                break;
            }
        appendRows(batch, from);
    }
    if (done && readOn.matched < readOn.heldBefore) { // fewer rows than were held
        m_rowCount = readOn.matched;
        m_rows.truncate(m_rowCount);
        replaced = true;
    }
    if (done)
        stopReading();
    if (!replaced) {
        announceRows();
        return;
    }
    // Rows that were shown have changed: the dataset is told as read again,
    // on the same row where it is still there.
    m_keyIndex.clear();
    int row = 0;
    for (int i = 0; byKey && i < m_rowCount; ++i)
        if (const Cell &cell = rowCells(i)[m_keyField]; cell.kind == Cell::Integer && cell.v.integer == key) {
            row = i;
            break;
        }
    m_current = m_rowCount > 0 ? row : -1;
    m_eof = m_rowCount == 0;
    notify(Change::DataSet);
}

void Query::appendRows(const RowStore &rows, int from)
{
    if (from >= rows.rows())
        return;
    m_rows.truncate(m_rowCount);
    for (int row = from; row < rows.rows(); ++row) {
        Cell *cell = m_rows.append();
        const Cell *source = rows.row(row);
        for (size_t i = 0; i < m_data.size(); ++i)
            cell[i] = m_rows.copyOf(source[i], rows);
    }
    m_rowCount = m_rows.rows();
    m_keyIndex.clear();
}

bool Query::sameRow(int row, const RowStore &other, int otherRow) const
{
    const Cell *held = rowCells(row);
    const Cell *cells = other.row(otherRow);
    for (size_t i = 0; i < m_data.size(); ++i) {
        const Cell &a = held[i];
        const Cell &b = cells[i];
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Cell::Null:
            break;
        case Cell::Integer:
            if (a.v.integer != b.v.integer)
                return false;
            break;
        case Cell::Real:
            if (std::memcmp(&a.v.real, &b.v.real, sizeof(double)) != 0)
                return false;
            break;
        case Cell::Text:
            if (m_rows.text(a) != other.text(b))
                return false;
        }
    }
    return true;
}

bool Query::FinishReading(const ReadProgress &progress)
{
    while (m_readOn) {
        {
            std::unique_lock lock(m_readOn->mutex);
            m_readOn->arrived.wait_for(lock, std::chrono::milliseconds(ProgressEveryMs),
                                       [this] { return m_readOn->done || !m_readOn->batches.empty(); });
        }
        if (progress) {
            // The progress may run the event loop: the rows wait for it.
            m_readOn->taking = true;
            bool goOn;
            try {
                goOn = progress(m_readOn->rowsRead);
            } catch (...) {
                if (m_readOn)
                    m_readOn->taking = false;
                throw;
            }
            if (!m_readOn)
                break;
            m_readOn->taking = false;
            if (!goOn) {
                QMetaObject::invokeMethod(&m_readOn->told, Reporting(this, &Query::takeArrived), Qt::QueuedConnection);
                return false;
            }
        }
        takeWaiting();
    }
    return true;
}

void Query::stopReading()
{
    if (!m_readOn)
        return;
    {
        std::lock_guard lock(m_readOn->mutex);
        m_readOn->abandoned = true;
        m_readOn->room.notify_all();
    }
    if (m_readOn->db)
        sqlite3_interrupt(m_readOn->db.get());
    if (m_readOn->server)
        m_readOn->server->cancel();
    if (m_readOn->thread.joinable())
        m_readOn->thread.join();
    m_readOn.reset();
    m_connection.readDone(this);
}

void Query::whole() const
{
    if (m_readOn)
        const_cast<Query *>(this)->FinishReading();
}

void Query::announceRows()
{
    if (m_disableCount > 0 || m_toldRows >= m_rowCount)
        return;
    const int first = m_toldRows;
    m_toldRows = m_rowCount;
    emit rowsArrived(first, m_rowCount - first);
}

void Query::openLookups()
{
    for (auto &field : m_fields)
        if (field->isLookup() && !field->m_lookupDataSet->Active())
            field->m_lookupDataSet->Open();
}

void Query::Open()
{
    if (Active())
        return;
    openLookups();
    execute();
    notify(Change::DataSet);
}

// The closed ones, each as the read its Open will ask a server for.
std::vector<Server::Read> Query::readsOf(const std::vector<Query *> &closed)
{
    std::vector<Server::Read> reads;
    for (Query *query : closed) {
        if (query->prepare() || !query->m_resolved)
            query->resolveColumns();
        reads.push_back({*query->m_serverStmt, query->parameterValues(), query->m_columns});
    }
    return reads;
}

void Query::OpenTogether(std::initializer_list<Query *> queries)
{
    std::vector<Query *> closed;
    for (Query *query : queries)
        if (!query->Active())
            closed.push_back(query);
    if (closed.size() > 1)
        if (Server *server = closed.front()->m_connection.server()) {
            try {
                server->readAhead(readsOf(closed));
            } catch (const DatabaseError &) {
                // Each is read on its own below, and tells its own failure.
            }
        }
    for (Query *query : closed)
        query->Open();
}

void Query::ReadWithNext(std::initializer_list<Query *> queries)
{
    std::vector<Query *> closed;
    for (Query *query : queries)
        if (!query->Active())
            closed.push_back(query);
    if (Server *server = closed.empty() ? nullptr : closed.front()->m_connection.server()) {
        try {
            server->readWithNext(readsOf(closed));
        } catch (const DatabaseError &) {
            // Each is read when it is opened, and tells its own failure then.
        }
    }
}

void Query::Close()
{
    if (!Active())
        return;
    stopReading(); // the rows left unread go with the rest
    m_state = State::Inactive;
    m_rows.clear();
    m_buffer.clear();
    m_keyIndex.clear();
    m_rowCount = 0;
    m_current = -1;
    m_eof = true;
    notify(Change::DataSet);
}

void Query::Refresh()
{
    if (!Active())
        throw DatabaseError(u"Набор данных "_s + m_name + u" закрыт"_s);
    checkBrowse();
    whole();
    const int position = m_current;
    const bool byKey = m_keyField >= 0 && m_current >= 0 && rowCells(m_current)[m_keyField].kind == Cell::Integer;
    const qint64 key = byKey ? rowCells(m_current)[m_keyField].v.integer : 0;
    execute();
    const int row = byKey ? rowOfKey(m_data[size_t(m_keyField)]->FieldName, key) : -1;
    m_current = row >= 0 ? row : std::min(position, m_rowCount - 1);
    m_eof = m_rowCount == 0;
    notify(Change::DataSet);
}

bool Query::ReadAgain(const std::function<void()> &change, const ReadProgress &progress)
{
    // The rows read before stay whole when this read is stopped.
    if (!FinishReading(progress))
        return false;
    const SqlText sql = SQL;
    const ParamList parameters = Parameters;
    change();
    bool read = false;
    const auto asBefore = [&] {
        SQL = sql;
        Parameters = parameters;
        // The rows held are the earlier statement's: its columns, and where rows are written back.
        if (Active() && prepare())
            resolveColumns();
    };
    try {
        openLookups();
        read = execute(progress);
    } catch (...) {
        // A read that failed (the server gone, the file busy) leaves the
        // list as it was, as a stopped one does: nothing on the screen is lost.
        try {
            asBefore();
        } catch (...) {
            m_resolved = false; // its statement is made again at the next read
        }
        throw;
    }
    if (!read) {
        asBefore();
        return false;
    }
    notify(Change::DataSet);
    return true;
}

std::vector<qint64> Query::ExecTogether(const std::vector<Query *> &queries)
{
    if (Server *server = queries.empty() ? nullptr : queries.front()->m_connection.server();
        server && queries.size() > 1) {
        std::vector<Server::Read> writes;
        for (Query *query : queries) {
            query->whole();
            query->prepare();
            if (!query->m_serverStmt->readOnly)
                query->m_connection.beforeWrite();
            writes.push_back({*query->m_serverStmt, query->parameterValues(), {}});
        }
        server->readAhead(writes);
    }
    std::vector<qint64> changed;
    for (Query *query : queries)
        changed.push_back(query->ExecSQL());
    return changed;
}

qint64 Query::ExecSQL()
{
    whole();
    prepare();
    if (m_serverStmt) {
        if (!m_serverStmt->readOnly)
            m_connection.beforeWrite();
        const std::vector<QVariant> values = parameterValues();
        bind(values);
        return m_connection.server()->run(*m_serverStmt, values, nullptr, {}).changed;
    }
    if (!sqlite3_stmt_readonly(m_stmt))
        m_connection.beforeWrite();
    bind(parameterValues());
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE)
        failStep();
    sqlite3_reset(m_stmt);
    return sqlite3_stmt_readonly(m_stmt) ? 0 : sqlite3_changes64(m_connection.handle());
}

void Query::onMasterChanged(bool reopened)
{
    // A closed master has no row to follow; the detail keeps what it shows.
    const Query *master = m_master ? m_master->DataSet() : nullptr;
    if (!Active() || !master || !master->Active())
        return;
    if (!reopened) {
        prepare();
        if (parameterValues() == m_boundValues)
            return;
    }
    execute();
    notify(Change::DataSet);
}

void Query::notify(Change change)
{
    if (m_disableCount > 0) {
        (change == Change::Scroll ? m_pendingScroll : m_pendingDataSet) = true;
        return;
    }
    // On a server the details that are to read again ask together, in one
    // round trip; a failure here is left for each detail's own read to meet.
    // One still closed, its fields declared, asks too: a window opens the
    // details right after their master, and that opening takes these rows
    // (the server drops them at any other statement).
    if (Server *server = m_connection.server(); server && Active()) {
        std::vector<Server::Read> reads;
        try {
            for (const QPointer<Query> &detail : m_details)
                if (detail && !detail->Active() && detail->m_declared && (detail->prepare() || !detail->m_resolved))
                    detail->resolveColumns();
            for (const QPointer<Query> &detail : m_details)
                if (detail && detail->m_serverStmt && detail->m_resolved && detail->SQL.Text() == detail->m_stmtText)
                    if (std::vector<QVariant> values = detail->parameterValues();
                        change == Change::DataSet || values != detail->m_boundValues)
                        reads.push_back({*detail->m_serverStmt, std::move(values), detail->m_columns});
            if (reads.size() > 1)
                server->readAhead(reads);
        } catch (const DatabaseError &) {
        }
    }
    for (const QPointer<Query> &detail : m_details)
        if (detail)
            detail->onMasterChanged(change == Change::DataSet);
    switch (change) {
    case Change::DataSet:
        m_toldRows = m_rowCount;
        emit dataSetChanged();
        break;
    case Change::Scroll:
        emit scrolled();
        break;
    case Change::Record:
        emit recordChanged(m_current);
        break;
    }
}

void Query::DisableControls()
{
    ++m_disableCount;
}

void Query::EnableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool dataSet = m_pendingDataSet;
    const bool scroll = m_pendingScroll;
    m_pendingDataSet = m_pendingScroll = false;
    if (dataSet) {
        notify(Change::DataSet);
        return;
    }
    announceRows();
    if (scroll)
        notify(Change::Scroll);
}

void Query::checkBrowse()
{
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void Query::First()
{
    checkBrowse();
    m_eof = m_rowCount == 0;
    if (m_rowCount > 0 && m_current != 0) {
        m_current = 0;
        notify(Change::Scroll);
    }
}

void Query::Next()
{
    checkBrowse();
    if (m_current + 1 >= m_rowCount)
        whole();
    if (m_current + 1 < m_rowCount) {
        ++m_current;
        notify(Change::Scroll);
    } else {
        m_eof = true;
    }
}

void Query::setRecNo(int recNo)
{
    if (recNo > m_rowCount)
        whole();
    if (recNo < 1 || recNo > m_rowCount || recNo == RecNo())
        return;
    checkBrowse();
    m_current = recNo - 1;
    m_eof = false;
    notify(Change::Scroll);
}

bool Query::Locate(const QString &fieldName, const QVariant &value)
{
    checkBrowse();
    whole();
    const Field &field = FieldByName(fieldName);
    int found = -1;
    // Integer columns are found through the key hash; anything else row by row.
    const bool byKey = (field.DataType == FieldType::Integer || field.DataType == FieldType::AutoInc) && isNumber(value)
                       && value.toDouble() == double(value.toLongLong());
    if (byKey)
        found = rowOfKey(fieldName, value.toLongLong());
    for (int row = 0; !byKey && found < 0 && row < m_rowCount; ++row)
        if (sameValue(valueAt(row, field), value))
            found = row;
    if (found < 0)
        return false;
    m_eof = false;
    if (found != m_current) {
        m_current = found;
        notify(Change::Scroll);
    }
    return true;
}

int Query::rowOfKey(const QString &keyField, qint64 key) const
{
    const Field *field = const_cast<Query *>(this)->FindField(keyField);
    if (!field || field->isLookup() || !Active())
        return -1;
    whole();
    auto index = m_keyIndex.find(keyField);
    if (index == m_keyIndex.end()) {
        QHash<qint64, int> rows;
        rows.reserve(m_rowCount);
        // From the last row up, so that a repeated key ends on its first row.
        for (int row = m_rowCount - 1; row >= 0; --row) {
            const Cell &cell = rowCells(row)[field->m_slot];
            if (cell.kind == Cell::Integer)
                rows.insert(cell.v.integer, row);
            else if (cell.kind == Cell::Real && cell.v.real == std::trunc(cell.v.real))
                rows.insert(qint64(cell.v.real), row);
        }
        index = m_keyIndex.insert(keyField, rows);
    }
    return index->value(key, -1);
}

Field *Query::FindField(const QString &name)
{
    for (auto &field : m_fields)
        if (field->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

Field &Query::FieldByName(const QString &name)
{
    if (Field *field = FindField(name))
        return *field;
    throw DatabaseError(u"В наборе данных "_s + m_name + u" нет поля "_s + name);
}

void Query::checkWritable(const char *operation) const
{
    whole();
    if (!Active())
        throw DatabaseError(u"Набор данных "_s + m_name + u" закрыт: "_s + QString::fromUtf8(operation)
                            + u" невозможно"_s);
    // The dataset's own name is for the log, with the statement, not for the user.
    if (m_updateTable.isEmpty())
        throw DatabaseError(u"Строку нельзя изменить: у её таблицы в каталоге нет первичного ключа, по которому её "
                            u"можно найти (или строка собрана из нескольких таблиц)."_s,
                            m_name + u": "_s + m_stmtText);
}

void Query::Append()
{
    checkWritable("добавление");
    checkBrowse();
    m_buffer.assign(m_data.size(), Cell());
    m_modified.assign(m_data.size(), false);
    m_state = State::Insert;
}

void Query::Edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    checkWritable("изменение");
    // An empty dataset has nothing to edit; it never turns into an append.
    if (m_current < 0)
        throw DatabaseError(u"В наборе данных "_s + m_name + u" нет текущей строки"_s);
    m_buffer.assign(rowCells(m_current), rowCells(m_current) + m_data.size());
    m_modified.assign(m_data.size(), false);
    m_state = State::Edit;
}

void Query::Cancel()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        m_buffer.clear();
        m_state = State::Browse;
    }
}

// One INSERT, or one UPDATE of the changed columns that also checks they
// still hold what was read, so a change made meanwhile by another program is
// refused rather than overwritten.
void Query::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool inserting = m_state == State::Insert;
    QStringList assignments, checks;
    std::vector<QVariant> setValues, oldValues;
    for (size_t slot = 0; slot < m_data.size(); ++slot) {
        if (!m_modified[slot] || m_origins[slot].isEmpty())
            continue;
        assignments.append(quoted(m_origins[slot]));
        setValues.push_back(cellValue(m_buffer[slot]));
        if (!inserting) {
            checks.append(quoted(m_origins[slot]) + u" IS ? COLLATE BINARY"_s);
            // The bytes as read: a text that is not valid UTF-8 still matches itself.
            const Cell &old = rowCells(m_current)[slot];
            oldValues.push_back(old.kind == Cell::Text
                                    ? QVariant(QByteArray(m_rows.text(old).data(), qsizetype(old.size)))
                                    : cellValue(old));
        }
    }
    if (!inserting && assignments.isEmpty()) {
        Cancel();
        return;
    }
    QString sql;
    if (inserting) {
        sql = u"INSERT INTO "_s + quoted(m_updateTable);
        sql += assignments.isEmpty() ? u" DEFAULT VALUES"_s
                                     : u" ("_s + assignments.join(u", "_s) + u") VALUES ("_s
                                           + QStringList(assignments.size(), u"?"_s).join(u", "_s) + u')';
    } else {
        for (QString &assignment : assignments)
            assignment += u" = ?"_s;
        sql = u"UPDATE "_s + quoted(m_updateTable) + u" SET "_s + assignments.join(u", "_s) + u" WHERE "_s
              + quoted(m_origins[size_t(m_keyField)]) + u" = ? AND "_s + checks.join(u" AND "_s);
        setValues.push_back(cellValue(rowCells(m_current)[m_keyField]));
        setValues.insert(setValues.end(), oldValues.begin(), oldValues.end());
    }

    const Server::Done written = writeRow(sql, setValues);
    if (!inserting && written.changed == 0)
        throw ConflictError(rowExists(cellValue(rowCells(m_current)[m_keyField])) ? ConflictError::Changed
                                                                                  : ConflictError::Deleted,
                            sql);

    if (inserting) {
        m_buffer[size_t(m_keyField)].kind = Cell::Integer;
        m_buffer[size_t(m_keyField)].v.integer = written.key;
        std::copy(m_buffer.begin(), m_buffer.end(), m_rows.append());
        m_current = m_rowCount++;
        m_eof = false;
    } else {
        std::copy(m_buffer.begin(), m_buffer.end(), m_rows.row(m_current));
    }
    m_buffer.clear();
    m_keyIndex.clear();
    m_state = State::Browse;
    notify(inserting ? Change::DataSet : Change::Record);
}

// One INSERT or UPDATE of a row: the rows it changed, and the key an INSERT gave its row.
Server::Done Query::writeRow(const QString &sql, const std::vector<QVariant> &values)
{
    if (!m_connection.Connected())
        throw DatabaseError(u"Нет соединения с каталогом"_s, sql);
    m_connection.beforeWrite();
    if (Server *server = m_connection.server())
        return server->run(server->prepare(sql), values, nullptr, {});
    sqlite3 *db = m_connection.handle();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(sql);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(stmt, &sqlite3_finalize);
    for (size_t i = 0; i < values.size(); ++i)
        if (bindValue(stmt, int(i) + 1, values[i]) != SQLITE_OK)
            fail(sql);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        fail(sql);
    Server::Done done;
    done.changed = sqlite3_changes(db);
    done.key = sqlite3_last_insert_rowid(db);
    return done;
}

bool Query::rowExists(const QVariant &key) const
{
    const QString sql =
        u"SELECT 1 FROM "_s + quoted(m_updateTable) + u" WHERE "_s + quoted(m_origins[size_t(m_keyField)]) + u" = ?"_s;
    if (Server *server = m_connection.server()) {
        RowStore found(1);
        server->run(server->prepare(sql), {key}, &found, {0});
        return found.rows() > 0;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_connection.handle(), utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        fail(sql);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(stmt, &sqlite3_finalize);
    bindValue(stmt, 1, key);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(sql);
    return rc == SQLITE_ROW;
}

QVariant Query::cellValue(const Cell &cell) const
{
    switch (cell.kind) {
    case Cell::Integer:
        return QVariant(qlonglong(cell.v.integer));
    case Cell::Real:
        return QVariant(cell.v.real);
    case Cell::Text: {
        const std::string_view text = m_rows.text(cell);
        return QVariant(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    case Cell::Null:
        break;
    }
    return QVariant();
}

Query::Cell Query::makeCell(const QVariant &value)
{
    Cell cell;
    if (value.isNull())
        return cell;
    if (isNumber(value) && value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float) {
        cell.kind = Cell::Integer;
        cell.v.integer = value.toLongLong();
    } else if (isNumber(value)) {
        cell.kind = Cell::Real;
        cell.v.real = value.toDouble();
    } else {
        const QByteArray text = value.toString().toUtf8();
        cell.kind = Cell::Text;
        cell.size = quint32(text.size());
        cell.v.offset = m_rows.addText(text.constData(), size_t(text.size()));
    }
    return cell;
}

QVariant Query::valueAt(int row, const Field &field) const
{
    if (row < 0 || row >= m_rowCount)
        return QVariant();
    if (!field.isLookup())
        return cellValue(rowCells(row)[field.m_slot]);
    const Query *source = field.m_lookupDataSet;
    const Field *key = const_cast<Query *>(this)->FindField(field.m_keyFields);
    if (!key || key->isLookup())
        return QVariant();
    const QVariant keyValue = cellValue(rowCells(row)[key->m_slot]);
    if (keyValue.isNull() || !isNumber(keyValue))
        return QVariant();
    const int found = source->rowOfKey(field.m_lookupKeyFields, keyValue.toLongLong());
    Field *result = const_cast<Query *>(source)->FindField(field.m_lookupResultField);
    return found >= 0 && result ? source->valueAt(found, *result) : QVariant();
}

QVariant Query::currentValue(const Field &field) const
{
    if ((m_state == State::Edit || m_state == State::Insert) && !field.isLookup())
        return cellValue(m_buffer[size_t(field.m_slot)]);
    return valueAt(m_current, field);
}

void Query::setCurrentValue(Field &field, const QVariant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DatabaseError(u"Набор данных "_s + m_name + u" не в режиме изменения"_s);
    if (field.ReadOnly || field.isLookup())
        throw DatabaseError(u"Поле "_s + field.FieldName + u" нельзя изменять"_s);
    QVariant stored = value;
    if (!value.isNull()) {
        switch (field.DataType) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            stored = QVariant(value.toLongLong());
            break;
        case FieldType::Float:
        case FieldType::DateTime:
            stored = QVariant(value.toDouble());
            break;
        default:
            stored = QVariant(value.toString());
        }
    }
    const size_t slot = size_t(field.m_slot);
    // A value set to what was read is no change: the column is neither
    // written nor checked, so an edit touches only what the user changed.
    if (m_state == State::Edit && cellValue(rowCells(m_current)[slot]) == stored
        && stored.typeId() == cellValue(rowCells(m_current)[slot]).typeId()) {
        m_buffer[slot] = rowCells(m_current)[slot];
        m_modified[slot] = false;
        return;
    }
    m_buffer[slot] = makeCell(stored);
    m_modified[slot] = true;
}
