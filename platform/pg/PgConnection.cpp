#include "platform/pg/PgConnection.h"

#include <libpq-fe.h>

#include "platform/db/AnswerWait.h"

#include <QScopeGuard>
#include <QTimeZone>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

#include <system_error>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace Pg {

namespace {

struct FreeOptions {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

QString serverMessage(const pg_conn *connection, const PGresult *result)
{
    const char *text = result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
    return QString::fromUtf8(text && *text ? text : PQerrorMessage(connection)).trimmed();
}

// Why the server did not let the program in. libpq tells it in words only,
// so the server's known messages are looked for; reachability is asked apart.
QString refusal(const QString &url, const QString &message)
{
    if (PQping(url.toUtf8().constData()) == PQPING_NO_RESPONSE)
        return u"сервер недоступен: он не запущен, его адрес неверен или сеть не пропускает соединение."_s;
    if (message.contains(u"database \""_s) && message.contains(u"does not exist"_s))
        return u"на сервере нет такой базы данных."_s;
    if (message.contains(u"authentication"_s) || message.contains(u"password"_s) || message.contains(u"pg_hba"_s)
        || message.contains(u"role \""_s))
        return u"сервер не принял пользователя: нет такого пользователя, пароль в ~/.pgpass неверен или не "
               u"записан, или сервер не пускает его с этого компьютера."_s;
    if (message.contains(u"permission denied"_s))
        return u"нет прав на подключение к этой базе данных."_s;
    return u"сервер отказал в подключении."_s;
}

// The Russian words for a statement's failure, by the server's SQLSTATE:
// the first entry whose code the state begins with, a whole code or a class.
const QString LostConnection = u"соединение с сервером потеряно."_s;

QString statementReason(const pg_conn *connection, const PGresult *result)
{
    const QString &lost = LostConnection;
    const char *field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // An error with no SQLSTATE is libpq's own: the server stopped answering.
    if (PQstatus(connection) == CONNECTION_BAD || !field || !*field)
        return lost;
    static const char *const Refused = "сервер не принял значение (например, текст длиннее, чем позволяет поле).";
    static const std::pair<const char *, const char *> Reasons[] = {
        {"08", nullptr}, // nullptr: the connection is lost
        {"57P0", nullptr},
        {"42501", "нет прав на это действие в базе данных на сервере."},
        {"53100", "на диске сервера не осталось места."},
        {"53200", "серверу не хватило памяти."},
        {"53", "серверу не хватило ресурсов."},
        {"22", Refused},
        {"23", Refused},
        {"40", "сервер прервал работу из-за одновременной работы другой программы. Повторите попытку."},
        {"3F000", "в базе данных на сервере нет схемы, в которой можно создавать таблицы."},
        {"25006", "база данных на сервере открыта только для чтения."},
        {"57014", "сервер прервал выполнение запроса."},
    };
    const QByteArray state(field);
    for (const auto &[code, reason] : Reasons)
        if (state.startsWith(code))
            return reason ? QString::fromUtf8(reason) : lost;
    return u"внутренняя ошибка сервера (код "_s + QString::fromLatin1(state) + u")."_s;
}

QByteArray text(const QVariant &value)
{
    // 17 digits bring a double back to the same bits.
    if (value.typeId() == QMetaType::Double)
        return QByteArray::number(value.toDouble(), 'g', 17);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

// True once the socket is ready for the events within ms, or failed (libpq
// then finds out why).
bool ready(int socket, short events, int ms)
{
    pollfd polled{socket, events, 0};
    const int found = ::poll(&polled, 1, ms);
    return found > 0 || (found < 0 && errno != EINTR);
}

// How often a wait looks whether the user stopped it.
constexpr int LookEveryMs = 40;

} // namespace

int Connection::AnswerLimitMs = 60000;
int Connection::ConnectLimitMs = 10000;

Result::Result(pg_result *result) : m_result(result, &PQclear)
{
}

std::vector<Column> Result::described() const
{
    std::vector<Column> columns;
    pg_result *result = m_result.get();
    for (int i = 0; i < PQnfields(result); ++i)
        columns.push_back(
            Column{QByteArray(PQfname(result, i)), PQftype(result, i), PQftable(result, i), PQftablecol(result, i)});
    return columns;
}

int Result::rows() const
{
    return PQntuples(m_result.get());
}

int Result::columns() const
{
    return PQnfields(m_result.get());
}

bool Result::isNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column);
}

const char *Result::data(int row, int column) const
{
    return PQgetvalue(m_result.get(), row, column);
}

int Result::length(int row, int column) const
{
    return PQgetlength(m_result.get(), row, column);
}

qint64 Result::changed() const
{
    return QByteArray(PQcmdTuples(m_result.get())).toLongLong();
}

QByteArray Result::value(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

void Connection::Finish::operator()(pg_conn *connection) const
{
    PQfinish(connection);
}

Connection::Connection(const QString &url) : m_url(url), m_shown(Shown(url))
{
    // A password on the command line or in the settings is readable by
    // others: every user of the computer sees the command lines running.
    const std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(url.toUtf8().constData(), nullptr));
    for (const PQconninfoOption *option = options.get(); option && option->keyword; ++option)
        if (option->val && *option->val && qstrcmp(option->keyword, "password") == 0)
            throw Error(u"Не удалось подключиться к базе данных "_s + m_shown
                            + u": пароль в адресе сервера не указывается, его могут прочитать другие пользователи "
                              u"компьютера. Запишите пароль в файл ~/.pgpass (только для себя: chmod 600)."_s,
                        {});
    connect();
}

// A server that does not answer is given up after some seconds, not the
// system's minutes, and a connection whose network went is noticed within a
// minute; the address's own settings come last and win, but for the ones the
// program's reading of values rests on, which it adds to the address's own
// options.
void Connection::connect()
{
    // Today is this computer's today (a lending's day), not the server's; a
    // zone the server does not know leaves its own.
    if (!connectWith(QTimeZone::systemTimeZoneId()))
        connectWith({});
    m_lost = false;
    m_givenUp.clear();
    m_cancel.reset(PQgetCancel(m_connection.get()), &PQfreeCancel);
    // The server's notices (a warning before it shuts down) are not for the user.
    PQsetNoticeProcessor(
        m_connection.get(), [](void *, const char *) {}, nullptr);
    if (PQstatus(m_connection.get()) != CONNECTION_OK) {
        const QString message = serverMessage(m_connection.get(), nullptr);
        throw Error(u"Не удалось подключиться к базе данных "_s + m_shown + u": "_s + refusal(m_url, message), message);
    }
}

// Text is exchanged as UTF-8 whatever the database's own encoding, a
// double's digits give back its bits, and a statement never waits on a lock
// for ever. They travel with the connection's first message, so they cost no
// round trip of their own. False when the server refused the time zone alone.
bool Connection::connectWith(const QByteArray &timeZone)
{
    const QByteArray url = m_url.toUtf8();
    QByteArray options;
    const std::unique_ptr<PQconninfoOption, FreeOptions> given(PQconninfoParse(url.constData(), nullptr));
    for (const PQconninfoOption *option = given.get(); option && option->keyword; ++option)
        if (option->val && qstrcmp(option->keyword, "options") == 0)
            options = option->val;
    options += " -c extra_float_digits=3 -c lock_timeout=30s";
    if (!timeZone.isEmpty())
        options += " -c TimeZone=" + QByteArray(timeZone).replace('\\', "\\\\").replace(' ', "\\ ");
    const char *const keywords[] = {"keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                    "dbname",          "client_encoding",     "options",          nullptr};
    const char *const values[] = {"30", "10", "3", "60000", url.constData(), "UTF8", options.constData(), nullptr};
    m_connection.reset(PQconnectStartParams(keywords, values, 1));
    if (!m_connection)
        throw std::bad_alloc();
    // libpq's own connect_timeout does not hold for every step of the
    // start (a server that takes the connection and then says nothing is
    // waited for without end): the program keeps the time itself.
    pg_conn *db = m_connection.get();
    // Its shown wait lets the event loop run: a timer's read must not start
    // another connection meanwhile.
    const Busy busy(*this);
    std::optional<AnswerWait> shown;
    QElapsedTimer since;
    since.start();
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED && PQstatus(db) != CONNECTION_BAD) {
        if (ready(PQsocket(db), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, LookEveryMs)) {
            polled = PQconnectPoll(db);
            continue;
        }
        const QString why =
            since.elapsed() >= ConnectLimitMs
                ? u"сервер не ответил за %1 с. Проверьте, что он работает и сеть до него в порядке."_s.arg(
                    ConnectLimitMs / 1000)
            : !(shown ? *shown : shown.emplace(u"Подключение к базе данных "_s + m_shown)).goOn()
                ? u"подключение остановлено."_s
                : QString();
        if (!why.isEmpty()) {
            m_connection.reset();
            throw Error(u"Не удалось подключиться к базе данных "_s + m_shown + u": "_s + why, why);
        }
    }
    return timeZone.isEmpty() || PQstatus(db) == CONNECTION_OK
           || !serverMessage(db, nullptr).contains(u"\"TimeZone\""_s);
}

// The request goes on a connection of its own, whose answer PQcancel waits
// for without end when the server says nothing: it waits on a thread of its
// own, which keeps the request's data alive.
void Connection::cancel() const noexcept
{
    if (!m_cancel)
        return;
    try {
        std::thread([request = m_cancel] {
            char why[256];
            PQcancel(request.get(), why, sizeof why);
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the wait's limit ends the statement.
    }
}

// The server has said nothing for the limit: the connection is closed on
// this side, so that libpq ends what waits on it, and the next command
// connects again.
void Connection::abandon(const QString &why) const
{
    m_givenUp = why;
    m_lost = true;
    pg_conn *db = m_connection.get();
    ::shutdown(PQsocket(db), SHUT_RDWR);
    PQconsumeInput(db);
}

bool Connection::lost() const
{
    return m_lost || PQstatus(m_connection.get()) == CONNECTION_BAD;
}

void Connection::reconnect()
{
    connect();
    if (!m_channel.isEmpty())
        listen(m_channel);
}

void Connection::listen(const QString &channel)
{
    exec(u"LISTEN "_s + channel);
    m_channel = channel;
}

std::vector<QByteArray> Connection::noticesFromOthers() const
{
    pg_conn *connection = m_connection.get();
    std::vector<QByteArray> notices;
    if (m_channel.isEmpty() || !PQconsumeInput(connection))
        return notices;
    while (PGnotify *notice = PQnotifies(connection)) {
        if (notice->be_pid != PQbackendPID(connection))
            notices.emplace_back(notice->extra);
        PQfreemem(notice);
    }
    return notices;
}

Connection::~Connection() = default;

QString Connection::Shown(const QString &url)
{
    const std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(url.toUtf8().constData(), nullptr));
    QString database, host;
    for (const PQconninfoOption *option = options.get(); option && option->keyword; ++option) {
        if (option->val && qstrcmp(option->keyword, "dbname") == 0)
            database = QString::fromUtf8(option->val);
        if (option->val && qstrcmp(option->keyword, "host") == 0)
            host = QString::fromUtf8(option->val);
    }
    if (!options)
        return u"(адрес сервера записан неверно)"_s;
    return u'«' + (database.isEmpty() ? u"по умолчанию"_s : database) + u"» на сервере «"_s
           + (host.isEmpty() ? u"localhost"_s : host) + u'»';
}

namespace {

// A statement's parameters as libpq takes them: text, or null for NULL.
struct Bound {
    explicit Bound(const QList<QVariant> &parameters)
    {
        texts.reserve(size_t(parameters.size()));
        for (const QVariant &parameter : parameters) {
            texts.push_back(parameter.isNull() ? QByteArray() : text(parameter));
            values.push_back(parameter.isNull() ? nullptr : texts.back().constData());
        }
    }
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
};

bool succeeded(const PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

void Connection::fail(const QString &sql, pg_result *result) const
{
    const QString reason = m_givenUp.isEmpty() ? statementReason(m_connection.get(), result) : m_givenUp;
    // libpq may still call a connection whose server ended it good until
    // its next statement: it is lost from the first statement that says so.
    m_lost = m_lost || reason == LostConnection;
    throw Error(u"Ошибка базы данных "_s + m_shown + u": "_s + reason, serverMessage(m_connection.get(), result), sql);
}

Result Connection::exec(const QString &sql, const QList<QVariant> &parameters) const
{
    // With neither goOn nor rows to hand on, only a failure ends it early.
    return run({Call{sql, parameters, {}}})->front();
}

// Waits a moment for what the server sends and takes it in, asking goOn (or,
// where none is given, showing the wait once it lasts) every few hundredths
// of a second; false from it asks the server to stop the statement. False
// once nothing more can come: the connection broke, or the server said
// nothing for the limit (a little while, once asked to stop) and was given up.
bool Connection::hear(Hearing &hearing) const
{
    pg_conn *db = m_connection.get();
    if (!hearing.silent.isValid()) {
        hearing.silent.start();
        hearing.asked.start();
    }
    if (ready(PQsocket(db), POLLIN, LookEveryMs)) {
        hearing.silent.restart();
        if (!PQconsumeInput(db))
            return false;
    } else if (hearing.cancelled ? hearing.silent.elapsed() >= CancelGraceMs
                                 : hearing.silent.elapsed() >= AnswerLimitMs) {
        const QString again = u"соединение закрыто, следующая команда подключится заново."_s;
        abandon(hearing.cancelled ? u"ожидание ответа остановлено, сервер не отвечает; "_s + again
                                  : u"сервер не ответил за %1 с; "_s.arg(AnswerLimitMs / 1000) + again);
        return false;
    }
    if (hearing.cancelled || hearing.asked.elapsed() < LookEveryMs)
        return true;
    hearing.asked.restart();
    const bool goOn =
        hearing.goOn
            ? hearing.goOn()
            : (hearing.shown ? *hearing.shown : hearing.shown.emplace(u"Ожидание ответа от базы данных "_s + m_shown))
                  .goOn();
    if (!goOn) {
        hearing.cancelled = true;
        hearing.shownStopped = !hearing.goOn;
        cancel();
        hearing.silent.restart();
    }
    return true;
}

void Connection::awaitInput(Hearing &hearing) const
{
    pg_conn *db = m_connection.get();
    while (PQisBusy(db) && hear(hearing)) {}
}

std::optional<std::vector<Result>> Connection::run(const std::vector<Call> &calls,
                                                   const std::function<bool()> &goOn) const
{
    pg_conn *db = m_connection.get();
    const QString all = calls.size() == 1 ? calls.front().sql : QString();
    // Several statements go in libpq's pipeline: sent at once, answered in order.
    const bool together = calls.size() > 1;
    if (together && !PQenterPipelineMode(db))
        fail(all, nullptr);
    const auto leave = qScopeGuard([&] {
        if (together)
            PQexitPipelineMode(db);
    });
    for (const Call &call : calls) {
        const Bound bound(call.parameters);
        const QByteArray statement = call.sql.toUtf8();
        if (!PQsendQueryParams(db, statement.constData(), int(bound.values.size()), nullptr, bound.values.data(),
                               nullptr, nullptr, 0))
            fail(call.sql, nullptr);
    }
    if (together && !PQpipelineSync(db))
        fail(all, nullptr);

    const Busy busy(*this);
    Hearing hearing(goOn);
    bool &cancelled = hearing.cancelled;
    std::exception_ptr thrown; // a row handler's failure (memory ran out)
    std::vector<std::optional<Result>> results(calls.size());
    std::optional<Result> failed;
    QString failedSql;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rows)
            PQsetSingleRowMode(db);
        for (;;) {
            awaitInput(hearing);
            PGresult *next = PQgetResult(db);
            if (!next)
                break;
            Result taken(next);
            const ExecStatusType status = PQresultStatus(next);
            if (status == PGRES_SINGLE_TUPLE) {
                if (cancelled || thrown)
                    continue;
                try {
                    if (!calls[i].rows(taken)) {
                        cancelled = true;
                        cancel();
                    }
                } catch (...) {
                    thrown = std::current_exception();
                    cancel();
                }
            } else if (succeeded(next)) {
                results[i] = taken;
            } else if (!failed && status != PGRES_PIPELINE_ABORTED) {
                failed = taken;
                failedSql = calls[i].sql;
            }
        }
    }
    // The pipeline's end: its sync point answered.
    while (together) {
        awaitInput(hearing);
        PGresult *next = PQgetResult(db);
        if (!next)
            break;
        const bool synced = PQresultStatus(next) == PGRES_PIPELINE_SYNC;
        PQclear(next);
        if (synced)
            break;
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (failed && !(cancelled && !lost()))
        fail(failedSql, failed->m_result.get());
    // Stopped where the wait showed itself: the statement's caller asked for no stop, so it fails.
    if (hearing.shownStopped)
        throw Error(u"Ошибка базы данных "_s + m_shown + u": ожидание ответа сервера остановлено."_s, {}, all);
    if (cancelled)
        return std::nullopt;
    std::vector<Result> done;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!results[i])
            fail(calls[i].sql, nullptr);
        done.push_back(*results[i]);
    }
    return done;
}

// Parsed and described in one round trip, unnamed: nothing stays on the server.
Connection::Description Connection::describe(const QString &sql) const
{
    pg_conn *db = m_connection.get();
    const QByteArray statement = sql.toUtf8();
    const Busy busy(*this);
    if (!PQenterPipelineMode(db))
        fail(sql, nullptr);
    const auto leave = qScopeGuard([db] { PQexitPipelineMode(db); });
    if (!PQsendPrepare(db, "", statement.constData(), 0, nullptr) || !PQsendDescribePrepared(db, "")
        || !PQpipelineSync(db))
        fail(sql, nullptr);
    Hearing hearing;
    std::optional<Result> failed, described;
    bool synced = false;
    for (int idle = 0; !synced && idle < 2;) {
        awaitInput(hearing);
        PGresult *next = PQgetResult(db);
        idle = next ? 0 : idle + 1; // one null between the two statements' results; two: the connection went
        if (!next)
            continue;
        Result taken(next);
        const ExecStatusType status = PQresultStatus(next);
        synced = status == PGRES_PIPELINE_SYNC;
        if (status == PGRES_FATAL_ERROR && !failed)
            failed = taken;
        else if (status == PGRES_COMMAND_OK)
            described = taken;
    }
    if (failed || !described)
        fail(sql, failed ? failed->m_result.get() : nullptr);
    return Description{PQnparams(described->m_result.get()), described->described()};
}

// A COPY's start: the server's first answer, after which it waits for the
// rows or sends them.
void Connection::startCopy(const QString &sql, int expected, Hearing &hearing) const
{
    pg_conn *db = m_connection.get();
    if (!PQsendQuery(db, sql.toUtf8().constData()))
        fail(sql, nullptr);
    awaitInput(hearing);
    const Result started(PQgetResult(db));
    if (PQresultStatus(started.m_result.get()) == expected)
        return;
    finish(hearing);
    fail(sql, started.m_result.get());
}

// The statement's last results, taken until libpq has no more; the first failure kept.
std::optional<Result> Connection::finish(Hearing &hearing, std::optional<Result> *ended) const
{
    pg_conn *db = m_connection.get();
    std::optional<Result> failed;
    for (;;) {
        awaitInput(hearing);
        PGresult *next = PQgetResult(db);
        if (!next)
            return failed;
        Result taken(next);
        if (!succeeded(next) && !failed)
            failed = taken;
        else if (ended)
            *ended = taken;
    }
}

qint64 Connection::copyIn(const QString &sql, const std::function<bool(QByteArray &piece)> &next) const
{
    pg_conn *db = m_connection.get();
    const Busy busy(*this);
    Hearing hearing;
    startCopy(sql, PGRES_COPY_IN, hearing);
    QByteArray piece;
    std::exception_ptr thrown;
    try {
        while (next(piece))
            if (PQputCopyData(db, piece.constData(), int(piece.size())) != 1)
                break;
    } catch (...) {
        thrown = std::current_exception();
    }
    // A copy the program stopped is ended as failed: the server keeps none of its rows.
    PQputCopyEnd(db, thrown ? "stopped" : nullptr);
    std::optional<Result> ended;
    const std::optional<Result> failed = finish(hearing, &ended);
    if (thrown)
        std::rethrow_exception(thrown);
    if (failed || !ended)
        fail(sql, failed ? failed->m_result.get() : nullptr);
    return ended->changed();
}

void Connection::copyOut(const QString &sql, const std::function<void(const char *line, int size)> &row) const
{
    pg_conn *db = m_connection.get();
    const Busy busy(*this);
    Hearing hearing;
    startCopy(sql, PGRES_COPY_OUT, hearing);
    std::exception_ptr thrown;
    char *line = nullptr;
    int size;
    while ((size = PQgetCopyData(db, &line, 1)) >= 0) {
        if (size == 0) {
            if (!hear(hearing)) {
                size = -2;
                break;
            }
            continue;
        }
        const std::unique_ptr<char, decltype(&PQfreemem)> held(line, &PQfreemem);
        if (thrown)
            continue;
        try {
            row(line, size);
        } catch (...) {
            // The rest is read and dropped: the connection must come back to rest.
            thrown = std::current_exception();
            cancel();
        }
    }
    const std::optional<Result> failed = finish(hearing);
    if (thrown)
        std::rethrow_exception(thrown);
    if (failed || size == -2)
        fail(sql, failed ? failed->m_result.get() : nullptr);
}

Transaction::Transaction(const Connection &connection, const QString &begin) : m_connection(connection)
{
    m_connection.exec(begin);
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection.exec(u"ROLLBACK"_s);
    } catch (const Error &) {
        // A connection that is gone has rolled the work back with it.
    }
}

void Transaction::commit()
{
    m_open = false;
    m_connection.exec(u"COMMIT"_s);
}

} // namespace Pg
