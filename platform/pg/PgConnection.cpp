#include "platform/pg/PgConnection.h"

#include <libpq-fe.h>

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
QString statementReason(const pg_conn *connection, const PGresult *result)
{
    const QString lost = u"соединение с сервером потеряно."_s;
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

QByteArray Result::value(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

void Connection::Finish::operator()(pg_conn *connection) const
{
    PQfinish(connection);
}

Connection::Connection(const QString &url) : m_connection(PQconnectdb(url.toUtf8().constData())), m_shown(Shown(url))
{
    if (PQstatus(m_connection.get()) != CONNECTION_OK) {
        const QString message = serverMessage(m_connection.get(), nullptr);
        throw Error(u"Не удалось подключиться к базе данных "_s + m_shown + u": "_s + refusal(url, message), message);
    }
    // Text is exchanged as UTF-8 whatever the database's own encoding, a
    // double's digits give back its bits, and a statement never waits on a
    // lock for ever.
    exec(u"SET client_encoding = 'UTF8'"_s);
    exec(u"SET extra_float_digits = 3"_s);
    exec(u"SET lock_timeout = '30s'"_s);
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

Result Connection::exec(const QString &sql, const QList<QVariant> &parameters) const
{
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    texts.reserve(size_t(parameters.size()));
    for (const QVariant &parameter : parameters) {
        texts.push_back(parameter.isNull() ? QByteArray() : text(parameter));
        values.push_back(parameter.isNull() ? nullptr : texts.back().constData());
    }
    const QByteArray statement = sql.toUtf8();
    Result result(PQexecParams(m_connection.get(), statement.constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.m_result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(u"Ошибка базы данных "_s + m_shown + u": "_s
                        + statementReason(m_connection.get(), result.m_result.get()),
                    serverMessage(m_connection.get(), result.m_result.get()), sql);
    return result;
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
