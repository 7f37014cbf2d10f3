// Reading one row of a dataset again in place of the whole statement: the
// row as the file now holds it, put where the statement's order puts it.
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/TextRules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

using Cell = RowStore::Cell;

struct OrderTerm {
    int slot;
    bool descending;
};

// NULL, then numbers, then texts, as the engine orders them; texts by the
// catalogue's text rules, which both engines order by.
int compareCells(const Cell &a, const Cell &b, const RowStore &store)
{
    const auto rank = [](const Cell &cell) { return cell.kind == Cell::Null ? 0 : cell.kind == Cell::Text ? 2 : 1; };
    if (rank(a) != rank(b))
        return rank(a) - rank(b);
    switch (a.kind) {
    case Cell::Null:
        return 0;
    case Cell::Text: {
        const std::string_view x = store.text(a), y = store.text(b);
        return TextRules::compare(x.data(), x.size(), y.data(), y.size());
    }
    default:
        if (a.kind == Cell::Integer && b.kind == Cell::Integer)
            return a.v.integer < b.v.integer ? -1 : a.v.integer > b.v.integer;
        const double x = a.kind == Cell::Integer ? double(a.v.integer) : a.v.real;
        const double y = b.kind == Cell::Integer ? double(b.v.integer) : b.v.real;
        return x < y ? -1 : x > y;
    }
}

} // namespace

bool Query::RefreshRow(qint64 key)
{
    if (!Active() || m_keyField < 0 || m_updateTable.isEmpty())
        return false;
    // A row of each of the table's rows: a join may list one several times.
    for (const ResultColumn &column : resultColumns())
        if (column.table != m_updateTable)
            return false;
    whole();
    // The order: plain columns of the dataset, each going up or down; equal
    // rows stand in the order of their keys, as both engines give them.
    int orderLine = -1;
    for (int line = 0; line < SQL.Count(); ++line)
        if (SQL[line].trimmed().startsWith(u"ORDER BY"_s, Qt::CaseInsensitive))
            orderLine = line;
    std::vector<OrderTerm> order;
    if (orderLine >= 0) {
        static const QRegularExpression term(uR"(^\s*(\w+)(?:\s+(ASC|DESC))?\s*$)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
        for (const QString &text : SQL[orderLine].trimmed().mid(8).split(u',')) {
            const QRegularExpressionMatch found = term.match(text);
            const Field *field = found.hasMatch() ? FindField(found.captured(1)) : nullptr;
            if (!field || field->isLookup())
                return false;
            order.push_back({field->m_slot, found.captured(2).compare(u"DESC"_s, Qt::CaseInsensitive) == 0});
        }
    }
    // The statement's own rows, narrowed to the one key.
    QStringList inner;
    for (int line = 0; line < SQL.Count(); ++line)
        if (line != orderLine)
            inner.append(SQL[line]);
    const QString keyName = m_data[size_t(m_keyField)]->FieldName;
    Query one(m_connection, m_name + u".row"_s);
    one.SQL.Add(u"SELECT * FROM ("_s + inner.join(u'\n') + u") AS RefreshedRow"_s);
    one.SQL.Add(u"WHERE "_s + keyName + u" = :RefreshedKey"_s);
    one.Parameters = Parameters;
    one.Parameters.ParamByName(u"RefreshedKey"_s).Value = qlonglong(key);
    one.Open();

    const auto moveRow = [this](int from, int to) {
        const std::vector<Cell> moved(rowCells(from), rowCells(from) + m_data.size());
        for (int row = from; row != to; row += to > from ? 1 : -1)
            std::copy_n(rowCells(row + (to > from ? 1 : -1)), m_data.size(), m_rows.row(row));
        std::copy(moved.begin(), moved.end(), m_rows.row(to));
    };
    const int held = rowOfKey(keyName, key);
    // The key's index stays, brought up to date for the rows that moved: built
    // again, it would cost more than the whole refresh at a million rows.
    for (auto index = m_keyIndex.begin(); index != m_keyIndex.end();)
        index = index.key() == keyName ? std::next(index) : m_keyIndex.erase(index);
    QHash<qint64, int> &keys = m_keyIndex[keyName];
    const auto reindex = [&](int from, int to) {
        for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
            const Cell &cell = rowCells(row)[m_keyField];
            keys.insert(cell.kind == Cell::Integer ? cell.v.integer : qint64(cell.v.real), row);
        }
    };
    int at = -1;
    if (one.RecNo() > 0) {
        Cell *cells = m_rows.append();
        for (size_t slot = 0; slot < m_data.size(); ++slot)
            if (const Field *field = one.FindField(m_data[slot]->FieldName))
                cells[slot] = makeCell(one.currentValue(*field));
        const int added = m_rowCount;
        // Its place among the other rows (the row as it was left out).
        const auto other = [held](int row) { return held >= 0 && row >= held ? row + 1 : row; };
        const auto before = [&](int row) {
            const Cell *a = rowCells(other(row)), *b = rowCells(added);
            for (const OrderTerm &term : order)
                if (const int c = compareCells(a[term.slot], b[term.slot], m_rows))
                    return term.descending ? c > 0 : c < 0;
            return compareCells(a[m_keyField], b[m_keyField], m_rows) < 0;
        };
        int low = 0, high = held >= 0 ? m_rowCount - 1 : m_rowCount;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (before(middle))
                low = middle + 1;
            else
                high = middle;
        }
        int from = added;
        if (held >= 0) {
            std::copy_n(rowCells(added), m_data.size(), m_rows.row(held));
            m_rows.truncate(m_rowCount);
            from = held;
        } else {
            ++m_rowCount;
        }
        moveRow(from, low);
        reindex(from, low);
        at = low;
    } else if (held >= 0) {
        moveRow(held, m_rowCount - 1);
        m_rows.truncate(--m_rowCount);
        keys.remove(key);
        if (held < m_rowCount)
            reindex(held, m_rowCount - 1);
    }
    m_buffer.clear();
    m_current = at >= 0 ? at : (m_rowCount > 0 ? 0 : -1);
    m_eof = m_rowCount == 0;
    notify(Change::DataSet);
    return true;
}
