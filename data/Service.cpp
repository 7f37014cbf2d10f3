#include "data/Service.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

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

// Gives the rows an INSERT, UPDATE or DELETE changed.
// The query closed, its lines the statement's, the keys bound.
Query &setStatement(Query &query, std::initializer_list<QString> sql, std::initializer_list<BoundKey> keys)
{
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    for (const QString &line : sql)
        query.SQL.Add(line);
    bindKeys(query, keys);
    return query;
}

qint64 runStatement(std::initializer_list<QString> sql, std::initializer_list<BoundKey> keys)
{
    Query &query = setStatement(DA->SQLQuery, sql, keys);
    const qint64 changed = query.ExecSQL();
    if (query.Active())
        query.Close();
    return changed;
}

// Writes, in one transaction with the check that every row it names is
// there; refused with the reason, nothing written, when one is gone. Each
// row is held until the transaction ends by a write that changes nothing, so
// that no other program deletes it before the reference is written (a
// server's row lock; on the file the transaction's write lock holds
// everything); a server is asked for them all at once.
void withReferences(std::initializer_list<Reference> rows, const std::function<void()> &write)
{
    Transaction together(DA->ADOCn);
    std::vector<std::unique_ptr<Query>> holds;
    std::vector<Query *> held;
    for (const Reference &row : rows) {
        holds.push_back(std::make_unique<Query>(DA->ADOCn, DA->SQLQuery.name()));
        held.push_back(&setStatement(*holds.back(),
                                     {u"UPDATE "_s + row.table + u" SET "_s + row.keyField + u'=' + row.keyField,
                                      u"WHERE "_s + row.keyField + u"=:"_s + row.keyField},
                                     {{row.keyField, row.key}}));
    }
    const std::vector<qint64> changed = Query::ExecTogether(held);
    for (size_t i = 0; i < changed.size(); ++i)
        if (changed[i] == 0)
            throw DatabaseError(std::data(rows)[i].gone);
    write();
    together.commit();
}

// A link or lending of a film to another row, both checked to be there.
void insertPair(const QString &table, const Reference &film, const QString &columnB, const Reference &other)
{
    withReferences({film, other}, [&] {
        runStatement(
            {u"INSERT INTO "_s + table + u" (toFilm, "_s + columnB + u')', u"VALUES (:toFilm, :"_s + columnB + u')'},
            {{u"toFilm"_s, film.key}, {columnB, other.key}});
    });
}

const QString NothingWritten = u" Ничего не записано; списки прочитаны заново."_s;

Reference filmRow(qint64 film)
{
    return {u"Film"_s, u"IndFilm"_s, film, u"Другая программа удалила этот фильм."_s + NothingWritten};
}

QString quoted(const QString &name)
{
    return name.isEmpty() ? QString() : u" «"_s + name + u'»';
}

// Leaves DA.ServQuery open on the statement's rows.
Query &openServQuery(std::initializer_list<QString> sql, std::initializer_list<BoundKey> keys)
{
    Query &query = setStatement(DA->ServQuery, sql, keys);
    query.Open();
    return query;
}

// Leaves DA.ServQuery open on the row of the table with the key, if there is one.
Query &selectRow(const QString &table, const QString &keyField, qint64 key)
{
    return openServQuery({u"SELECT * FROM "_s + table + u" WHERE "_s + keyField + u"=:"_s + keyField},
                         {{keyField, key}});
}

void closeServQuery()
{
    if (DA->ServQuery.Active())
        DA->ServQuery.Close();
}

// The columns kept in Stored; the key is not among them. A column that RowWrite sets must be
// listed here, or its value in the file would be compared with an empty one and taken for another
// program's change.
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
    // A column missing from the row counts as NULL too, so an empty StoredRow gives a blank
    // record.
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}

qint64 integerOf(const StoredRow &row, const QString &column)
{
    // A text that is no number also gives 0, as toLongLong() does; the raw value stays in Stored.
    const QVariant value = row.value(column);
    return value.isNull() ? 0 : value.toLongLong();
}

// The fields cut what is too long for them, while Stored keeps the full values. The key is left as
// the caller set it.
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

// A write that failed for another reason than another program's change (a
// lost connection, a full disk) keeps in its reason what the user typed that
// was not written, as a conflict does.
class UnsavedError : public DatabaseError {
public:
    UnsavedError(const DatabaseError &failure, const QStringList &unsaved)
        : DatabaseError(failure.reason() + u"\n\nНе сохранено: "_s + unsaved.join(u", "_s), failure.message(),
                        failure.statement(), failure.code())
    {
    }
};

// The failure of a write, with what the user typed that it did not write.
std::exception_ptr withUnsaved(std::exception_ptr failure, const QStringList &typed)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ConflictError &) { // tells it already
    } catch (const DatabaseError &error) {
        if (!typed.isEmpty())
            return std::make_exception_ptr(UnsavedError(error, typed));
    } catch (...) {
    }
    return failure;
}

// A record's texts the user typed or changed, as a refusal shows them.
QStringList typed(std::initializer_list<std::pair<QString, QString>> asTypedAndRead)
{
    QStringList texts;
    for (const auto &[now, before] : asTypedAndRead)
        if (!now.isEmpty() && now != before)
            texts.append(u"«"_s + now + u"»"_s);
    return texts;
}

// One record written to the row DA.ServQuery has selected: a new row for a
// record never read; else an edit of the columns the user changed, refused
// whole when the file no longer holds there what was read.
class RowWrite {
public:
    // Keeps references, so the query and the stored row must outlive it and the stored row must
    // not change before post(). A record that was read but whose row is no longer found is only
    // marked here, so that set() can still gather the user's texts for the message.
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
        // A new row takes every column, an edited one only those that changed.
        if (!m_stored.isEmpty() && !changed)
            return;
        // Gathered before the checks below, so that the conflict names each text the user would
        // lose, even when the row is gone.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            m_unsaved.append(u"«"_s + value.toString() + u"»"_s);
        if (m_deleted)
            return;
        // Compares the file's value now with the raw value read earlier, not with the record's. If
        // A1 was read, the user typed B2 and the file now holds A3, the write is refused.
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
        // One conflict refuses the whole row: the throw comes before Post(), and the caller
        // cancels the values already set.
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

// The exception is thrown again to get at its type and text. One not derived from std::exception
// passes on to the caller.
void ShowWriteError(const QString &table, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        Report::Failure(u"Ошибка записи в таблицу "_s + table, failure);
    }
}

void InsertListAct(qint64 film, qint64 actor, const QString &name)
{
    insertPair(
        u"ListAct"_s, filmRow(film), u"toAct"_s,
        {u"Actor"_s, u"IndAct"_s, actor, u"Другая программа удалила актера"_s + quoted(name) + u'.' + NothingWritten});
}

void InsertListCat(qint64 film, qint64 category, const QString &name)
{
    insertPair(u"ListCat"_s, filmRow(film), u"toCat"_s,
               {u"Category"_s, u"IndCat"_s, category,
                u"Другая программа удалила категорию"_s + quoted(name) + u'.' + NothingWritten});
}

void InsertDvij(qint64 film, qint64 person, const QString &name)
{
    insertPair(u"Dvij"_s, filmRow(film), u"toLic"_s,
               {u"Lica"_s, u"IndLic"_s, person,
                u"Другая программа удалила"_s + (name.isEmpty() ? u" этого человека"_s : quoted(name))
                    + u" из списка людей."_s + NothingWritten});
}

std::optional<OpenLending> OpenLendingOf(qint64 film)
{
    Query &query = openServQuery(
        {u"SELECT Dvij.Data AS Data, Lica.Name AS Name"_s, u"FROM Dvij LEFT JOIN Lica ON Lica.IndLic = Dvij.toLic"_s,
         u"WHERE Dvij.toFilm = :toFilm AND Dvij.Vozvr IS NULL"_s, u"ORDER BY Dvij.Data DESC"_s},
        {{u"toFilm"_s, film}});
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
    // The box goes and its films leave it, both or neither. The box first: a
    // film another program is putting into it meanwhile either waits for the
    // box's row and finds it gone, or is in it by now and leaves it too.
    Transaction both(DA->ADOCn);
    DeleteWhere(u"Box"_s, u"IndBox"_s, box);
    runStatement({u"UPDATE Film"_s, u"SET toBox=0"_s, u"WHERE toBox=:IndBox"_s}, {{u"IndBox"_s, box}});
    both.commit();
}

void DeleteEntryAndLinks(const QString &table, const QString &keyField, const QString &linkTable,
                         const QString &linkField, qint64 key)
{
    // The entry first, as a box before its films.
    Transaction both(DA->ADOCn);
    DeleteWhere(table, keyField, key);
    DeleteWhere(linkTable, linkField, key);
    both.commit();
}

bool WriteBoxOfFilm(qint64 film, const QVariant &box, const QString &boxName)
{
    try {
        const auto write = [&] {
            Query &query = selectRow(u"Film"_s, u"IndFilm"_s, film);
            if (query.RecNo() <= 0)
                throw DatabaseError(filmRow(film).gone);
            query.Edit();
            query.FieldByName(u"toBox"_s).setValue(box);
            query.Post();
            query.Close();
        };
        if (box.toLongLong() > 0)
            withReferences({{u"Box"_s, u"IndBox"_s, box.toLongLong(),
                             u"Другая программа удалила коробку"_s + quoted(boxName)
                                 + u". Фильм остался там, где был; списки прочитаны заново."_s}},
                           write);
        else
            write();
        return true;
    } catch (const std::exception &) {
        DA->ServQuery.Cancel();
        ShowWriteError(u"Film"_s, std::current_exception());
        return false;
    }
}

// True means that the read did not fail, not that the row exists: when it is not found, the record
// stays as it came, Stored included.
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
        TBoxRec asRead;
        fillBox(asRead, rec.Stored);
        ShowWriteError(u"Box"_s, withUnsaved(std::current_exception(),
                                             typed({{rec.Nomer, asRead.Nomer}, {rec.Prim, asRead.Prim}})));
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
        TFilmRec asRead;
        fillFilm(asRead, rec.Stored);
        ShowWriteError(
            u"Film"_s,
            withUnsaved(std::current_exception(),
                        typed({{rec.NameR, asRead.NameR}, {rec.NameE, asRead.NameE}, {rec.Prim, asRead.Prim}})));
        return false;
    }
}
