/*
 * Runs SQL written for the SQLite file on PostgreSQL: the text is rewritten, described by the
 * server and executed, and its values are copied as typed cells into a RowStore. prepare() reads
 * the schema's tables when none are known, hands their text columns and keys to Write(), and
 * builds the Statement that run() later reads values by. begin(), commit() and rollback() keep
 * m_inTransaction, from which usable() decides whether a lost connection may be replaced.
 */
#include "platform/pg/PgServer.h"

#include "platform/pg/PgTextRules.h"

#include <QRegularExpression>

#include <cstdlib>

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

std::unique_ptr<Server> PgServer::another() const
{
    return std::make_unique<PgServer>(m_db.url());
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
// text, and their keys.
void PgServer::learnTables()
{
    // Column numbers above 0 leave out the server's system columns, and 'S' is its category of
    // string types. A table without a primary key has no pg_index row to join, so coalesce() turns
    // the missing answer into false.
    const Pg::Result found =
        m_db.exec(u"SELECT c.oid, c.relname, a.attnum, a.attname, t.typcategory = 'S', "
                  u"coalesce(a.attnum = ANY (i.indkey), false) "
                  u"FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                  u"JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                  u"JOIN pg_type t ON t.oid = a.atttypid "
                  u"LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                  u"WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')"_s);
    m_tables.clear();
    m_textColumns.clear();
    m_keys.clear();
    for (int row = 0; row < found.rows(); ++row) {
        Table &table = m_tables[unsigned(found.integer(row, 0))];
        table.name = QString::fromUtf8(found.value(row, 1));
        const TableColumn column{QString::fromUtf8(found.value(row, 3)), found.value(row, 4) == "t",
                                 found.value(row, 5) == "t"};
        table.columns.insert(int(found.integer(row, 2)), column);
        if (column.text)
            m_textColumns.insert(column.name);
        if (column.key)
            m_keys.insert(table.name, column.name);
    }
}

Server::Statement PgServer::prepare(const QString &sql)
{
    usable();
    if (m_tables.isEmpty())
        learnTables();
    const Written written = Write(sql, m_textColumns, m_keys);
    Statement statement{written.text, written.parameters, {}, true};
    static const QRegularExpression reading(uR"(^\s*(SELECT|WITH|VALUES)\b)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    statement.readOnly = reading.match(statement.text).hasMatch();
    // The key an INSERT gives its row comes back with it.
    static const QRegularExpression insert(uR"(^\s*INSERT\s+INTO\s+("(?:[^"]|"")+"|\w+))"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // Added before describe(), so that the key is among the described columns. With the key id the
    // text ends in RETURNING "id", the ending by which run() knows that a key comes back.
    if (const QRegularExpressionMatch m = insert.match(statement.text); m.hasMatch())
        if (const QString key = m_keys.value(bareName(m.captured(1))); !key.isEmpty())
            statement.text += u" RETURNING \""_s + QString(key).replace(u'"', u"\"\""_s) + u'"';
    const Pg::Connection::Description description = m_db.describe(statement.text);
    // Values are bound by position, so both sides must count alike. They can differ when a "?"
    // stands in an SQL comment: Write() numbers it, the server ignores it.
    if (description.parameters != statement.parameters.size())
        throw DatabaseError(u"Число параметров запроса не совпало"_s, sql);
    for (const Pg::Connection::Column &described : description.columns) {
        ResultColumn column{QString::fromUtf8(described.name), fieldType(described.type), {}, {}, false};
        const auto table = m_tables.constFind(described.table);
        if (described.table != 0 && table != m_tables.cend() && table->columns.contains(described.tableColumn)) {
            const TableColumn &origin = table->columns[described.tableColumn];
            column.table = table->name;
            column.origin = origin.name;
            column.key = origin.key;
        }
        statement.columns.push_back(column);
    }
    return statement;
}

Server::Done PgServer::run(const Statement &statement, const std::vector<QVariant> &values, RowStore *rows,
                           const std::vector<int> &columns, const std::function<bool(int)> &goOn)
{
    usable();
    const QList<QVariant> bound(values.begin(), values.end());
    std::optional<Pg::Result> result;
    if (goOn)
        result = m_db.exec(statement.text, bound, [&goOn] { return goOn(0); });
    else
        result = m_db.exec(statement.text, bound);
    Done done;
    if (!result) {
        done.finished = false;
        return done;
    }
    done.changed = result->changed();
    const bool returnsKey = statement.text.endsWith(u'"') && statement.text.contains(u" RETURNING \""_s);
    // An INSERT of several rows, or one that ON CONFLICT DO NOTHING skipped, does not give exactly
    // one row, and m_lastKey then keeps its earlier value.
    if (returnsKey && result->rows() == 1)
        m_lastKey = done.key = result->integer(0, 0);
    if (!rows)
        return done;
    const int count = result->rows();
    for (int row = 0; row < count; ++row) {
        RowStore::Cell *cell = rows->append();
        for (int column : columns) {
            // A NULL leaves the cell as append() gave it, but the step to the next cell is still
            // taken, so cells stay in line with columns.
            if (!result->isNull(row, column)) {
                const char *value = result->data(row, column);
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
                    cell->size = quint32(result->length(row, column));
                    cell->v.offset = rows->addText(value, cell->size);
                }
            }
            ++cell;
        }
        // Asked after rows 4096, 8192 and so on; a shorter result is copied without asking. On a
        // stop the rows already appended stay in the store.
        if (goOn && (row + 1) % 4096 == 0 && !goOn(row + 1)) {
            done.finished = false;
            return done;
        }
    }
    return done;
}

void PgServer::begin()
{
    usable();
    m_db.exec(u"BEGIN"_s);
    // Set after BEGIN has succeeded: if it throws, usable() may still reconnect.
    m_inTransaction = true;
}

void PgServer::commit()
{
    usable();
    // If this throws, the flag stays set, so that rollback() still has a transaction to end.
    m_db.exec(u"COMMIT"_s);
    m_inTransaction = false;
}

void PgServer::rollback() noexcept
{
    // Cleared before ROLLBACK is tried, so that usable() may reconnect later even if it fails, and
    // a second call does nothing.
    const bool wasOpen = std::exchange(m_inTransaction, false);
    if (!wasOpen || m_db.lost())
        return; // a connection that is gone took its work with it
    try {
        m_db.exec(u"ROLLBACK"_s);
    } catch (...) {
    }
}
