#include "platform/pg/PgConnection.h"

#include <libpq-fe.h>

#include <QTimeZone>

#include <cerrno>
#include <poll.h>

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

} // namespace

Result::Result(pg_result *result) : m_result(result, &PQclear)
{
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
// minute; the address's own settings come last and win.
void Connection::connect()
{
    const QByteArray url = m_url.toUtf8();
    const char *const keywords[] = {"connect_timeout",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    "dbname",
                                    nullptr};
    const char *const values[] = {"10", "30", "10", "3", "60000", url.constData(), nullptr};
    m_connection.reset(PQconnectdbParams(keywords, values, 1));
    m_lost = false;
    m_cancel.reset(PQgetCancel(m_connection.get()));
    // The server's notices (a warning before it shuts down) are not for the user.
    PQsetNoticeProcessor(
        m_connection.get(), [](void *, const char *) {}, nullptr);
    if (PQstatus(m_connection.get()) != CONNECTION_OK) {
        const QString message = serverMessage(m_connection.get(), nullptr);
        throw Error(u"Не удалось подключиться к базе данных "_s + m_shown + u": "_s + refusal(m_url, message), message);
    }
    // Text is exchanged as UTF-8 whatever the database's own encoding, a
    // double's digits give back its bits, and a statement never waits on a
    // lock for ever.
    exec(u"SET client_encoding = 'UTF8'"_s);
    exec(u"SET extra_float_digits = 3"_s);
    exec(u"SET lock_timeout = '30s'"_s);
    // Today is this computer's today (a lending's day), not the server's.
    try {
        exec(u"SELECT set_config('TimeZone', $1, false)"_s, {QString::fromUtf8(QTimeZone::systemTimeZoneId())});
    } catch (const Error &) {
        // a zone the server does not know: its own stays
    }
}

void Connection::FreeCancel::operator()(pg_cancel *cancel) const
{
    PQfreeCancel(cancel);
}

void Connection::cancel() const noexcept
{
    char why[256];
    if (m_cancel)
        PQcancel(m_cancel.get(), why, sizeof why);
}

bool Connection::lost() const
{
    return m_lost || PQstatus(m_connection.get()) == CONNECTION_BAD;
}

void Connection::reconnect()
{
    connect();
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
    const QString reason = statementReason(m_connection.get(), result);
    // libpq may still call a connection whose server ended it good until
    // its next statement: it is lost from the first statement that says so.
    m_lost = m_lost || reason == LostConnection;
    throw Error(u"Ошибка базы данных "_s + m_shown + u": "_s + reason, serverMessage(m_connection.get(), result), sql);
}

Result Connection::exec(const QString &sql, const QList<QVariant> &parameters) const
{
    const Bound bound(parameters);
    const QByteArray statement = sql.toUtf8();
    Result result(PQexecParams(m_connection.get(), statement.constData(), int(bound.values.size()), nullptr,
                               bound.values.data(), nullptr, nullptr, 0));
    if (!succeeded(result.m_result.get()))
        fail(sql, result.m_result.get());
    return result;
}

std::optional<Result> Connection::exec(const QString &sql, const QList<QVariant> &parameters,
                                       const std::function<bool()> &goOn) const
{
    pg_conn *db = m_connection.get();
    const Bound bound(parameters);
    const QByteArray statement = sql.toUtf8();
    if (!PQsendQueryParams(db, statement.constData(), int(bound.values.size()), nullptr, bound.values.data(), nullptr,
                           nullptr, 0))
        fail(sql, nullptr);
    bool cancelled = false;
    while (PQisBusy(db)) {
        pollfd socket{PQsocket(db), POLLIN, 0};
        if (::poll(&socket, 1, 40) < 0 && errno != EINTR)
            break;
        if (!PQconsumeInput(db))
            break;
        if (!cancelled && PQisBusy(db) && goOn && !goOn()) {
            // Asked of the server on a connection of its own; the statement then ends with an error.
            cancelled = true;
            cancel();
        }
    }
    std::optional<Result> result;
    std::optional<Result> failed;
    while (PGresult *next = PQgetResult(db)) {
        Result taken(next);
        if (!succeeded(next) && !failed)
            failed = taken;
        else if (!result)
            result = taken;
    }
    if (failed && !(cancelled && !lost()))
        fail(sql, failed->m_result.get());
    if (!result && !cancelled)
        fail(sql, nullptr);
    if (cancelled)
        return std::nullopt;
    return result;
}

Connection::Description Connection::describe(const QString &sql) const
{
    pg_conn *db = m_connection.get();
    const QByteArray statement = sql.toUtf8();
    const Result prepared(PQprepare(db, "", statement.constData(), 0, nullptr));
    if (!succeeded(prepared.m_result.get()))
        fail(sql, prepared.m_result.get());
    const Result described(PQdescribePrepared(db, ""));
    if (!succeeded(described.m_result.get()))
        fail(sql, described.m_result.get());
    pg_result *result = described.m_result.get();
    Description description;
    description.parameters = PQnparams(result);
    for (int i = 0; i < PQnfields(result); ++i)
        description.columns.push_back(
            Column{QByteArray(PQfname(result, i)), PQftype(result, i), PQftable(result, i), PQftablecol(result, i)});
    return description;
}

QString InsertSql(const QString &table, const QStringList &columns, int rows)
{
    QString sql = u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) + u") VALUES "_s;
    const int width = int(columns.size());
    for (int row = 0; row < rows; ++row) {
        QStringList places;
        for (int i = 1; i <= width; ++i)
            places.append(u'$' + QString::number(row * width + i));
        sql += (row ? u", ("_s : u"("_s) + places.join(u", "_s) + u')';
    }
    return sql;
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
