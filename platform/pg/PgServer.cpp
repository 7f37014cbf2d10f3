#include "platform/pg/PgServer.h"

#include <algorithm>

#include "platform/pg/PgTextRules.h"

#include <QRegularExpression>

#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The server's type numbers (pg_type.oid), fixed since its first versions.
enum TypeOid : unsigned {
    Bool = 16,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Oid = 26,
    Float4 = 700,
    Float8 = 701,
    Numeric = 1700
};

// Decides how run() parses a value's text. Bool counts as an integer because run() turns "t" and
// "f" into 1 and 0; Numeric becomes a double, so digits past a double's precision are lost; an
// unlisted type stays text.
FieldType fieldType(unsigned type)
{
    switch (type) {
    case Bool:
    case Int8:
    case Int2:
    case Int4:
    case Oid:
        return FieldType::Integer;
    case Float4:
    case Float8:
    case Numeric:
        return FieldType::Float;
    default:
        return FieldType::String;
    }
}

bool identifierStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

// A column's name as the server keeps it: unquoted names are folded to lower case.
QString bareName(QString expression)
{
    expression = expression.section(u'.', -1);
    if (expression.startsWith(u'"') && expression.endsWith(u'"') && expression.size() > 1)
        return expression.mid(1, expression.size() - 2).replace(u"\"\""_s, u"\""_s);
    return expression.toLower();
}

// ORDER BY's items sorted as the file sorts them: texts by the text rules,
// NULL before everything going up and after everything going down.
QString orderBy(const QString &items, const QSet<QString> &textColumns)
{
    static const QRegularExpression item(uR"(^\s*([\w."]+)(?:\s+(ASC|DESC))?\s*$)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList written;
    for (const QString &part : items.split(u',')) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            written.append(part.trimmed());
            continue;
        }
        const bool down = m.captured(2).compare(u"DESC"_s, Qt::CaseInsensitive) == 0;
        // The set holds bare names, so the lookup drops the qualifier while the written text keeps
        // it: with title in the set, "f.title DESC" becomes filmcat_fold(f.title) COLLATE "C" DESC
        // NULLS LAST.
        const QString expression =
            textColumns.contains(bareName(m.captured(1))) ? PgTextRules::Folded(m.captured(1)) : m.captured(1);
        // Both directions need their NULLS words, as PostgreSQL by default sorts NULL as larger
        // than any value.
        written.append(expression + (down ? u" DESC NULLS LAST"_s : u" NULLS FIRST"_s));
    }
    return written.join(u", "_s);
}

} // namespace

// Placeholders are numbered first because the IS and LIKE patterns further down look for $1, $2.
// In "a = :x OR b = :x OR c = ?" they become $1, $1 and $2, and the parameters are x and an empty
// name.
PgServer::Written PgServer::Write(const QString &sql, const QSet<QString> &textColumns,
                                  const QHash<QString, QString> &keys)
{
    Written written;
    QString &text = written.text;
    // The placeholders, outside quoted texts and names; a name used twice is one parameter.
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // A doubled quote needs no case of its own: 'it''s' is read as two quoted parts side by
        // side and comes out unchanged. An unclosed quote takes the rest of the text.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype to = end < 0 ? sql.size() : end + 1;
            text += QStringView(sql).mid(i, to - i);
            i = to - 1;
        } else if (c == u'?') {
            // Entered under an empty name, which no named placeholder can have, so the search
            // below never finds it and each "?" keeps a number of its own.
            written.parameters.append(QString());
            text += u'$' + QString::number(written.parameters.size());
        } else if (c == u':' && i + 1 < sql.size() && identifierStart(sql[i + 1]) && (i == 0 || sql[i - 1] != u':')) {
            qsizetype end = i + 1;
            while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == u'_'))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            qsizetype number = written.parameters.indexOf(name) + 1;
            if (number == 0) {
                written.parameters.append(name);
                number = written.parameters.size();
            }
            text += u'$' + QString::number(number);
            i = end - 1;
        } else {
            text += c;
        }
    }
    static const QRegularExpression same(uR"(IS\s+(\$\d+)\s+COLLATE\s+BINARY)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    text.replace(same, u"IS NOT DISTINCT FROM \\1"_s);
    static const QRegularExpression like(uR"(([\w."]+)\s+LIKE\s+(\$\d+))"_s, QRegularExpression::CaseInsensitiveOption);
    // Each round searches the changed text afresh, since a replacement shifts what follows. It
    // ends because a rewritten LIKE is followed by filmcat_fold( instead of a $ number and no
    // longer fits the pattern.
    for (QRegularExpressionMatch m; (m = like.match(text)).hasMatch();)
        text.replace(m.capturedStart(), m.capturedLength(), PgTextRules::Like(m.captured(1), m.captured(2)));
    static const QRegularExpression order(uR"(\bORDER\s+BY\b(.*?)(\bLIMIT\b.*)?$)"_s,
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // Rows the order leaves equal come in the order of their keys, as the
    // file gives a table's rows, and as every read gives them again.
    static const QRegularExpression oneTable(uR"(\bFROM\s+(\w+)\s*(?:\bWHERE\b|\bORDER\b))"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = order.match(text); m.hasMatch()) {
        // A join, or an alias after the table's name, does not fit oneTable, and the empty capture
        // then finds no key to add. With film's key id, "FROM film ORDER BY year DESC LIMIT 5"
        // becomes "FROM film ORDER BY year DESC NULLS LAST, id LIMIT 5".
        const QString key = keys.value(bareName(oneTable.match(text).captured(1)));
        text.replace(m.capturedStart(1), m.capturedLength(1),
                     u' ' + orderBy(m.captured(1), textColumns) + (key.isEmpty() ? QString() : u", "_s + key) + u' ');
    }
    return written;
}

PgServer::PgServer(const QString &url) : m_db(url)
{
}

// The same catalogue's tables, and what was written for them, go with it:
// its statements run at once, with no question of its own first.
std::unique_ptr<Server> PgServer::another() const
{
    auto other = std::make_unique<PgServer>(m_db.url());
    other->m_tables = m_tables;
    other->m_tableOids = m_tableOids;
    other->m_textColumns = m_textColumns;
    other->m_keys = m_keys;
    other->m_known = m_known;
    return other;
}

QString PgServer::shown() const
{
    return m_db.shown();
}

// A connection found lost is made again, unless the transaction it held is
// still to be ended: its statements must not run on a new one without it.
void PgServer::usable()
{
    if (!m_db.lost())
        return;
    // commit() comes through here too and so fails on a lost connection with the flag still set;
    // rollback() does not, and by clearing the flag lets the next statement reconnect.
    if (m_inTransaction)
        throw Pg::Error(u"Ошибка базы данных "_s + m_db.shown() + u": соединение с сервером потеряно."_s, {});
    m_db.reconnect();
}

// The tables of the schema the catalogue is in: their columns, which hold
// text, and their keys. What was written for the tables as they were is
// forgotten.
void PgServer::learnTables()
{
    const Pg::Result found =
        m_db.exec(u"SELECT c.oid, c.relname, a.attnum, a.attname, a.atttypid, t.typcategory = 'S', "
                  u"coalesce(a.attnum = ANY (i.indkey), false) "
                  u"FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                  u"JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                  u"JOIN pg_type t ON t.oid = a.atttypid "
                  u"LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                  u"WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')"_s);
    m_tables.clear();
    m_tableOids.clear();
    m_textColumns.clear();
    m_keys.clear();
    m_known.clear();
    for (int row = 0; row < found.rows(); ++row) {
        const unsigned oid = unsigned(found.integer(row, 0));
        Table &table = m_tables[oid];
        table.name = QString::fromUtf8(found.value(row, 1));
        m_tableOids.insert(table.name, oid);
        const TableColumn column{QString::fromUtf8(found.value(row, 3)), unsigned(found.integer(row, 4)),
                                 found.value(row, 5) == "t", found.value(row, 6) == "t"};
        table.columns[int(found.integer(row, 2))] = column;
        if (column.text)
            m_textColumns.insert(column.name);
        if (column.key)
            m_keys.insert(table.name, column.name);
    }
}

// Each notice names the table and the key of its row: "film 42".
Changes PgServer::changedElsewhere()
{
    if (m_noticeChannel.isEmpty() || m_db.lost())
        return {};
    if (!std::exchange(m_listening, true)) {
        m_db.listen(m_noticeChannel);
        return {};
    }
    Changes changes;
    for (const QByteArray &notice : m_db.noticesFromOthers()) {
        changes.any = true;
        const qsizetype space = notice.indexOf(' ');
        bool number = false;
        const qint64 key = space > 0 ? notice.mid(space + 1).toLongLong(&number) : 0;
        if (number)
            changes.rows.push_back({QString::fromUtf8(notice.left(space)), key});
        else
            changes.whole = true;
    }
    return changes;
}

QHash<QString, unsigned> PgServer::columnsPresent()
{
    usable();
    learnTables();
    QHash<QString, unsigned> present;
    for (const Table &table : std::as_const(m_tables))
        for (const auto &[number, column] : table.columns)
            present.insert(table.name + u'.' + column.name, column.type);
    return present;
}

bool PgServer::hasColumn(const QString &table, const QString &column)
{
    usable();
    if (m_tables.isEmpty())
        learnTables();
    const auto oid = m_tableOids.constFind(table.toLower());
    if (oid == m_tableOids.cend())
        return false;
    const Table &found = m_tables[*oid];
    return std::any_of(found.columns.begin(), found.columns.end(),
                       [&](const auto &numbered) { return numbered.second.name == column.toLower(); });
}

// The columns of "SELECT * FROM" tables the connection knows, with aliases,
// joined by commas: the tables' columns one table after another, as the
// server answers it, with no question asked. Every answer is checked against
// them all the same (check()).
std::optional<std::vector<Pg::Column>> PgServer::fromTables(const QString &sql) const
{
    static const QRegularExpression whole(
        uR"(^\s*SELECT\s+\*\s+FROM\s+(.*?)\s*(?:\bWHERE\b.*|\bORDER\s+BY\b.*|\bLIMIT\b.*)?$)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression item(uR"(^\s*(\w+)(?:\s+(?:AS\s+)?(\w+))?\s*$)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression other(uR"(\b(UNION|EXCEPT|INTERSECT|JOIN|GROUP|HAVING|WINDOW|SELECT)\b|[("'])"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = whole.match(sql);
    if (!m.hasMatch() || other.match(m.captured(1)).hasMatch()
        || sql.count(QRegularExpression(u"\\bSELECT\\b"_s, QRegularExpression::CaseInsensitiveOption)) != 1)
        return std::nullopt;
    std::vector<Pg::Column> columns;
    for (const QString &part : m.captured(1).split(u',')) {
        const QRegularExpressionMatch name = item.match(part);
        const auto oid = name.hasMatch() ? m_tableOids.constFind(name.captured(1).toLower()) : m_tableOids.cend();
        if (oid == m_tableOids.cend())
            return std::nullopt;
        for (const auto &[number, column] : m_tables[*oid].columns)
            columns.push_back(Pg::Column{column.name.toUtf8(), column.type, *oid, number});
    }
    return columns;
}

ResultColumn PgServer::resultColumn(const Pg::Column &described) const
{
    ResultColumn column{QString::fromUtf8(described.name), fieldType(described.type), {}, {}, false};
    const auto table = m_tables.constFind(described.table);
    if (described.table != 0 && table != m_tables.cend()) {
        if (const auto origin = table->columns.find(described.tableColumn); origin != table->columns.end()) {
            column.table = table->name;
            column.origin = origin->second.name;
            column.key = origin->second.key;
        }
    }
    return column;
}

Server::Statement PgServer::prepare(const QString &sql)
{
    usable();
    if (m_tables.isEmpty())
        learnTables();
    if (const auto known = m_known.constFind(sql); known != m_known.cend())
        return known->statement;
    const Written written = Write(sql, m_textColumns, m_keys);
    Known known{Statement{written.text, written.parameters, {}, true}, {}};
    Statement &statement = known.statement;
    static const QRegularExpression reading(uR"(^\s*(SELECT|WITH|VALUES)\b)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    statement.readOnly = reading.match(statement.text).hasMatch();
    // The key an INSERT gives its row comes back with it.
    static const QRegularExpression insert(uR"(^\s*INSERT\s+INTO\s+("(?:[^"]|"")+"|\w+))"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = insert.match(statement.text); m.hasMatch())
        if (const QString key = m_keys.value(bareName(m.captured(1))); !key.isEmpty())
            statement.text += u" RETURNING \""_s + QString(key).replace(u'"', u"\"\""_s) + u'"';
    // A write's placeholders are the ones its text names; its answer has no
    // columns to know beforehand. A read is described once.
    if (statement.readOnly) {
        if (std::optional<std::vector<Pg::Column>> columns = fromTables(sql)) {
            known.described = std::move(*columns);
        } else {
            const Pg::Connection::Description description = m_db.describe(statement.text);
            if (description.parameters != statement.parameters.size())
                throw DatabaseError(u"Число параметров запроса не совпало"_s, sql);
            known.described = description.columns;
        }
        for (const Pg::Column &described : known.described)
            statement.columns.push_back(resultColumn(described));
    }
    m_known.insert(sql, known);
    return statement;
}

// A read's answer holds the columns it was prepared with; else the tables
// changed on the server since the connection learnt them, and what was
// written for them is learnt anew before the next statement.
void PgServer::check(const Statement &statement, const Pg::Result &ended)
{
    const std::vector<Pg::Column> described = ended.described();
    bool alike = described.size() == statement.columns.size();
    for (size_t i = 0; alike && i < described.size(); ++i)
        alike = fieldType(described[i].type) == statement.columns[i].type
                && QString::fromUtf8(described[i].name) == statement.columns[i].name
                && resultColumn(described[i]).origin == statement.columns[i].origin;
    if (alike)
        return;
    m_tables.clear();
    throw Pg::Error(u"Ошибка базы данных "_s + m_db.shown()
                        + u": таблицы каталога на сервере изменились во время работы. Повторите команду."_s,
                    {}, statement.text);
}

// Each row as it arrives, its columns into rows; goOn asked every few
// thousand rows, with the rows taken so far.
std::function<bool(const Pg::Result &)> PgServer::into(const Statement &statement, RowStore &rows,
                                                       const std::vector<int> &columns,
                                                       const std::function<bool(int)> &goOn)
{
    return [&statement, &rows, &columns, goOn](const Pg::Result &row) {
        RowStore::Cell *cell = rows.append();
        for (int column : columns) {
            if (!row.isNull(0, column)) {
                const char *value = row.data(0, column);
                switch (statement.columns[size_t(column)].type) {
                case FieldType::Integer:
                    cell->kind = RowStore::Cell::Integer;
                    cell->v.integer = *value == 't' ? 1 : *value == 'f' ? 0 : std::strtoll(value, nullptr, 10);
                    break;
                case FieldType::Float:
                    cell->kind = RowStore::Cell::Real;
                    cell->v.real = std::strtod(value, nullptr);
                    break;
                default:
                    cell->kind = RowStore::Cell::Text;
                    cell->size = quint32(row.length(0, column));
                    cell->v.offset = rows.addText(value, cell->size);
                }
            }
            ++cell;
        }
        return !goOn || rows.rows() % 4096 != 0 || goOn(rows.rows());
    };
}

// A transaction's BEGIN travels with its first statement.
std::vector<Pg::Connection::Call> PgServer::opened(std::vector<Pg::Connection::Call> calls)
{
    if (std::exchange(m_beginToSend, false))
        calls.insert(calls.begin(), Pg::Connection::Call{u"BEGIN"_s, {}, {}});
    return calls;
}

// What was read ahead is taken by the first run of the same statement with
// the same values, in whatever order they come, and only for a moment: a
// write, a transaction's end, or a second's age, and it may be old.
std::optional<PgServer::Ahead> PgServer::takeAhead(const Statement &statement, const std::vector<QVariant> &values,
                                                   const std::vector<int> &columns)
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_ahead, [now](const Ahead &ahead) { return now - ahead.read > AheadLife; });
    for (auto ahead = m_ahead.begin(); ahead != m_ahead.end(); ++ahead)
        if (ahead->text == statement.text && ahead->values == values && ahead->columns == columns) {
            Ahead taken = std::move(*ahead);
            m_ahead.erase(ahead);
            return taken;
        }
    if (!statement.readOnly)
        m_ahead.clear();
    return std::nullopt;
}

// The reads not asked for already, each as a call whose rows go to what is
// read ahead (in ahead, from its end on).
std::vector<Pg::Connection::Call> PgServer::aheadCalls(const std::vector<Read> &reads, std::deque<Ahead> &ahead)
{
    std::vector<Pg::Connection::Call> calls;
    for (const Read &read : reads) {
        const auto same = [&read](const Ahead &a) {
            return a.text == read.statement.text && a.values == read.values && a.columns == read.columns;
        };
        if (std::any_of(m_ahead.begin(), m_ahead.end(), same) || std::any_of(ahead.begin(), ahead.end(), same))
            continue;
        ahead.push_back(Ahead{read.statement.text,
                              read.values,
                              read.columns,
                              RowStore(read.columns.size()),
                              0,
                              {},
                              read.statement.readOnly ? &read.statement : nullptr});
    }
    for (Ahead &each : ahead)
        calls.push_back(Pg::Connection::Call{each.text, QList<QVariant>(each.values.begin(), each.values.end()),
                                             each.statement ? into(*each.statement, each.rows, each.columns, {})
                                                            : std::function<bool(const Pg::Result &)>()});
    return calls;
}

// The results of the calls aheadCalls made, the last ones of results.
void PgServer::keepAhead(std::deque<Ahead> &ahead, const std::vector<Pg::Result> &results, size_t after)
{
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < ahead.size(); ++i) {
        const Pg::Result &result = results[after + i];
        if (ahead[i].statement)
            check(*ahead[i].statement, result);
        ahead[i].changed = result.changed();
        ahead[i].read = now;
        ahead[i].statement = nullptr;
        m_ahead.push_back(std::move(ahead[i]));
    }
}

Server::Done PgServer::run(const Statement &statement, const std::vector<QVariant> &values, RowStore *rows,
                           const std::vector<int> &columns, const std::function<bool(int)> &goOn)
{
    Done done;
    if (std::optional<Ahead> ahead = takeAhead(statement, values, columns)) {
        if (rows)
            std::swap(*rows, ahead->rows);
        done.changed = ahead->changed;
        return done;
    }
    usable();
    // Reads asked to go with this statement go before it, in the same round trip.
    std::deque<Ahead> ahead;
    const std::vector<Read> withNext = std::exchange(m_withNext, {});
    std::vector<Pg::Connection::Call> calls = aheadCalls(withNext, ahead);
    calls.push_back(Pg::Connection::Call{statement.text, QList<QVariant>(values.begin(), values.end()), {}});
    calls = opened(std::move(calls));
    if (rows)
        calls.back().rows = into(statement, *rows, columns, goOn);
    const std::optional<std::vector<Pg::Result>> results =
        m_db.run(calls, goOn ? [&goOn] { return goOn(0); } : std::function<bool()>());
    if (!results) {
        done.finished = false;
        return done;
    }
    keepAhead(ahead, *results, results->size() - 1 - ahead.size());
    const Pg::Result &result = results->back();
    if (rows)
        check(statement, result);
    done.changed = result.changed();
    const bool returnsKey = statement.text.endsWith(u'"') && statement.text.contains(u" RETURNING \""_s);
    if (returnsKey && result.rows() == 1)
        m_lastKey = done.key = result.integer(0, 0);
    return done;
}

void PgServer::readAhead(const std::vector<Read> &reads)
{
    if (reads.empty())
        return;
    usable();
    std::deque<Ahead> ahead;
    std::vector<Pg::Connection::Call> calls = aheadCalls(reads, ahead);
    if (calls.empty())
        return;
    const std::optional<std::vector<Pg::Result>> results = m_db.run(opened(std::move(calls)));
    keepAhead(ahead, *results, results->size() - ahead.size());
}

void PgServer::readWithNext(const std::vector<Read> &reads)
{
    m_withNext.insert(m_withNext.end(), reads.begin(), reads.end());
}

// Nothing is sent for BEGIN until the transaction's first statement.
void PgServer::begin()
{
    m_ahead.clear();
    usable();
    m_beginToSend = true;
    m_inTransaction = true;
}

void PgServer::commit()
{
    m_ahead.clear();
    usable();
    m_inTransaction = false;
    if (!std::exchange(m_beginToSend, false))
        m_db.exec(u"COMMIT"_s);
}

void PgServer::rollback() noexcept
{
    m_ahead.clear();
    const bool wasOpen = std::exchange(m_inTransaction, false);
    const bool sent = !std::exchange(m_beginToSend, false);
    if (!wasOpen || !sent || m_db.lost())
        return; // a connection that is gone took its work with it
    try {
        m_db.exec(u"ROLLBACK"_s);
    } catch (...) {
    }
}
