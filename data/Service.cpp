#include "data/Service.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// A key bound to the parameter of its name.
struct BoundKey {
    QString name;
    qint64 key;
};

void bindKeys(Query &query, std::initializer_list<BoundKey> keys)
{
    for (const BoundKey &bound : keys)
        query.Parameters.ParamByName(bound.name).Value = qlonglong(bound.key);
}

void runStatement(std::initializer_list<QString> sql, std::initializer_list<BoundKey> keys)
{
    Query &query = DA->SQLQuery;
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    for (const QString &line : sql)
        query.SQL.Add(line);
    bindKeys(query, keys);
    query.ExecSQL();
    if (query.Active())
        query.Close();
}

void insertPair(const QString &table, const QString &columnA, qint64 a, const QString &columnB, qint64 b)
{
    runStatement({u"INSERT INTO "_s + table + u" ("_s + columnA + u", "_s + columnB + u')',
                  u"VALUES (:"_s + columnA + u", :"_s + columnB + u')'},
                 {{columnA, a}, {columnB, b}});
}

// Leaves DA.ServQuery open on the row of the table with the key, if there is one.
Query &selectRow(const QString &table, const QString &keyField, qint64 key)
{
    Query &query = DA->ServQuery;
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    query.SQL.Add(u"SELECT * FROM "_s + table + u" WHERE "_s + keyField + u"=:"_s + keyField);
    bindKeys(query, {{keyField, key}});
    query.Open();
    return query;
}

void closeServQuery()
{
    if (DA->ServQuery.Active())
        DA->ServQuery.Close();
}

const QStringList BoxColumns = {u"Nomer"_s, u"Prim"_s};
const QStringList FilmColumns = {u"NameR"_s, u"NameE"_s, u"Prim"_s, u"toBox"_s, u"toDir"_s, u"STime"_s};

StoredRow storedRow(Query &query, const QStringList &columns)
{
    StoredRow row;
    for (const QString &column : columns)
        row.insert(column, query.FieldByName(column).Value());
    return row;
}

// The record's values of a stored row, as the fields give them: a NULL text
// is empty, a NULL number 0.
QString textOf(const StoredRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}

qint64 integerOf(const StoredRow &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? 0 : value.toLongLong();
}

void fillBox(TBoxRec &rec, const StoredRow &row)
{
    rec.Nomer = textOf(row, u"Nomer"_s);
    rec.Prim = textOf(row, u"Prim"_s);
    rec.Stored = row;
}

void fillFilm(TFilmRec &rec, const StoredRow &row)
{
    rec.NameR = textOf(row, u"NameR"_s);
    rec.NameE = textOf(row, u"NameE"_s);
    rec.Prim = textOf(row, u"Prim"_s);
    rec.toBox = integerOf(row, u"toBox"_s);
    rec.toDir = integerOf(row, u"toDir"_s);
    const QVariant time = row.value(u"STime"_s);
    rec.STime = time.isNull() ? 0 : time.toDouble();
    rec.Stored = row;
}

// One record written to the row DA.ServQuery has selected: a new row for a
// record never read; else an edit of the columns the user changed, refused
// whole when the file no longer holds there what was read.
class RowWrite {
public:
    RowWrite(Query &query, const StoredRow &stored) : m_query(query), m_stored(stored)
    {
        if (stored.isEmpty())
            query.Append();
        else if (query.RecNo() > 0)
            query.Edit();
        else
            m_deleted = true;
    }

    void set(const QString &column, const QVariant &value, bool changed)
    {
        if (!m_stored.isEmpty() && !changed)
            return;
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            m_unsaved.append(u"«"_s + value.toString() + u"»"_s);
        if (m_deleted)
            return;
        if (!m_stored.isEmpty() && m_query.FieldByName(column).Value() != m_stored.value(column))
            m_changedMeanwhile = true;
        m_query.FieldByName(column).setValue(value);
    }

    // A value the user did not change, written only while the file still
    // holds there what was read: never a reason to refuse the write.
    void tidy(const QString &column, const QVariant &value)
    {
        if (m_deleted || m_stored.isEmpty() || m_query.FieldByName(column).Value() != m_stored.value(column))
            return;
        m_query.FieldByName(column).setValue(value);
    }

    void post()
    {
        if (m_deleted || m_changedMeanwhile)
            throw ConflictError(m_deleted ? ConflictError::Deleted : ConflictError::Changed, m_query.SQL.Text(),
                                m_unsaved);
        m_query.Post();
    }

private:
    Query &m_query;
    const StoredRow &m_stored;
    bool m_deleted = false;
    bool m_changedMeanwhile = false;
    QStringList m_unsaved;
};

} // namespace

void ShowWriteError(const QString &table, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        Report::Failure(u"Ошибка записи в таблицу "_s + table, failure);
    }
}

void InsertListAct(qint64 film, qint64 actor)
{
    insertPair(u"ListAct"_s, u"toFilm"_s, film, u"toAct"_s, actor);
}

void InsertListCat(qint64 film, qint64 category)
{
    insertPair(u"ListCat"_s, u"toFilm"_s, film, u"toCat"_s, category);
}

void InsertDvij(qint64 film, qint64 person)
{
    insertPair(u"Dvij"_s, u"toFilm"_s, film, u"toLic"_s, person);
}

std::optional<OpenLending> OpenLendingOf(qint64 film)
{
    Query &query = DA->ServQuery;
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    query.SQL.Add(u"SELECT Dvij.Data AS Data, Lica.Name AS Name"_s);
    query.SQL.Add(u"FROM Dvij LEFT JOIN Lica ON Lica.IndLic = Dvij.toLic"_s);
    query.SQL.Add(u"WHERE Dvij.toFilm = :toFilm AND Dvij.Vozvr IS NULL"_s);
    query.SQL.Add(u"ORDER BY Dvij.Data DESC"_s);
    bindKeys(query, {{u"toFilm"_s, film}});
    query.Open();
    std::optional<OpenLending> open;
    if (query.RecNo() > 0)
        open = OpenLending{query.FieldByName(u"Name"_s).AsString(), query.FieldByName(u"Data"_s).AsFloat()};
    closeServQuery();
    return open;
}

void DeleteWhere(const QString &table, const QString &keyField, qint64 key)
{
    runStatement({u"DELETE FROM "_s + table + u" WHERE "_s + keyField + u" = :"_s + keyField}, {{keyField, key}});
}

void DeleteBox(qint64 box)
{
    // The films leave the box and the box goes, both or neither.
    Transaction both(DA->ADOCn);
    runStatement({u"UPDATE Film"_s, u"SET toBox=0"_s, u"WHERE toBox=:IndBox"_s}, {{u"IndBox"_s, box}});
    DeleteWhere(u"Box"_s, u"IndBox"_s, box);
    both.commit();
}

void WriteBoxOfFilm(qint64 film, const QVariant &box)
{
    try {
        Query &query = selectRow(u"Film"_s, u"IndFilm"_s, film);
        if (query.RecNo() > 0) {
            query.Edit();
            query.FieldByName(u"toBox"_s).setValue(box);
            query.Post();
            query.Close();
        }
    } catch (const std::exception &) {
        DA->ServQuery.Cancel();
        ShowWriteError(u"Film"_s, std::current_exception());
    }
}

bool ReadBox(TBoxRec &rec)
{
    try {
        Query &query = selectRow(u"Box"_s, u"IndBox"_s, rec.IndBox);
        if (query.RecNo() > 0)
            fillBox(rec, storedRow(query, BoxColumns));
        closeServQuery();
        return true;
    } catch (const std::exception &error) {
        Report::Log(u"Не удалось прочитать коробку "_s + QString::number(rec.IndBox), Report::Reason(error));
        return false;
    }
}

bool ReadFilm(TFilmRec &rec)
{
    try {
        Query &query = selectRow(u"Film"_s, u"IndFilm"_s, rec.IndFilm);
        if (query.RecNo() > 0)
            fillFilm(rec, storedRow(query, FilmColumns));
        closeServQuery();
        return true;
    } catch (const std::exception &error) {
        Report::Log(u"Не удалось прочитать фильм "_s + QString::number(rec.IndFilm), Report::Reason(error));
        return false;
    }
}

bool WriteBox(TBoxRec &rec)
{
    try {
        Query &query = selectRow(u"Box"_s, u"IndBox"_s, rec.IndBox);
        TBoxRec asRead;
        fillBox(asRead, rec.Stored);
        RowWrite write(query, rec.Stored);
        write.set(u"Nomer"_s, rec.Nomer.str(), rec.Nomer != asRead.Nomer);
        write.set(u"Prim"_s, rec.Prim.str(), rec.Prim != asRead.Prim);
        write.post();
        rec.IndBox = query.FieldByName(u"IndBox"_s).AsLargeInt();
        rec.Stored = storedRow(query, BoxColumns);
        closeServQuery();
        return true;
    } catch (const std::exception &) {
        DA->ServQuery.Cancel();
        ShowWriteError(u"Box"_s, std::current_exception());
        return false;
    }
}

bool WriteFilm(TFilmRec &rec)
{
    try {
        Query &query = selectRow(u"Film"_s, u"IndFilm"_s, rec.IndFilm);
        TFilmRec asRead;
        fillFilm(asRead, rec.Stored);
        RowWrite write(query, rec.Stored);
        write.set(u"NameR"_s, rec.NameR.str(), rec.NameR != asRead.NameR);
        write.set(u"NameE"_s, rec.NameE.str(), rec.NameE != asRead.NameE);
        write.set(u"Prim"_s, rec.Prim.str(), rec.Prim != asRead.Prim);
        // A film in no box is in box 0, also when the file left it NULL.
        write.set(u"toBox"_s, qlonglong(rec.toBox), rec.toBox != asRead.toBox);
        if (rec.toBox == 0 && rec.Stored.contains(u"toBox"_s) && rec.Stored.value(u"toBox"_s).isNull())
            write.tidy(u"toBox"_s, 0LL);
        write.set(u"toDir"_s, qlonglong(rec.toDir), rec.toDir != asRead.toDir);
        write.set(u"STime"_s, rec.STime > 0 ? QVariant(rec.STime) : QVariant(), rec.STime != asRead.STime);
        write.post();
        rec.IndFilm = query.FieldByName(u"IndFilm"_s).AsLargeInt();
        rec.Stored = storedRow(query, FilmColumns);
        closeServQuery();
        return true;
    } catch (const std::exception &) {
        DA->ServQuery.Cancel();
        ShowWriteError(u"Film"_s, std::current_exception());
        return false;
    }
}
