#include "data/Service.h"

#include "data/DataAccess.h"
#include "platform/report/Report.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

void runStatement(std::initializer_list<QString> sql)
{
    Query &query = DA->SQLQuery;
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    for (const QString &line : sql)
        query.SQL.Add(line);
    query.ExecSQL();
    if (query.Active())
        query.Close();
}

void insertPair(const QString &into, int32_t a, int32_t b)
{
    runStatement({into, u"VALUES ("_s + QString::number(a) + u", "_s + QString::number(b) + u')'});
}

// Leaves DA.ServQuery open on the row of the table with the key, if there is one.
Query &selectRow(const QString &table, const QString &keyField, int32_t key)
{
    Query &query = DA->ServQuery;
    if (query.Active())
        query.Close();
    query.SQL.Clear();
    query.SQL.Add(u"SELECT * FROM "_s + table + u" WHERE "_s + keyField + u'=' + QString::number(key));
    query.Open();
    return query;
}

void closeServQuery()
{
    if (DA->ServQuery.Active())
        DA->ServQuery.Close();
}

} // namespace

void ShowWriteError(const QString &table, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        Report::Failure(u"Ошибка записи в таблицу "_s + table, failure);
    }
}

void InsertListAct(int32_t film, int32_t actor)
{
    insertPair(u"INSERT INTO ListAct (toFilm, toAct)"_s, film, actor);
}

void InsertListCat(int32_t film, int32_t category)
{
    insertPair(u"INSERT INTO ListCat (toFilm, toCat)"_s, film, category);
}

void InsertDvij(int32_t film, int32_t person)
{
    insertPair(u"INSERT INTO Dvij (toFilm, toLic)"_s, film, person);
}

void DeleteWhere(const QString &table, const QString &keyField, const QString &value)
{
    runStatement({u"DELETE FROM "_s + table + u" WHERE "_s + keyField + u" = "_s + value});
}

bool ReadBox(TBoxRec &rec)
{
    try {
        Query &query = selectRow(u"Box"_s, u"IndBox"_s, rec.IndBox);
        if (query.RecNo() > 0) {
            rec.Nomer = query.FieldByName(u"Nomer"_s).AsString();
            rec.Prim = query.FieldByName(u"Prim"_s).AsString();
        }
        closeServQuery();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool ReadFilm(TFilmRec &rec)
{
    try {
        Query &query = selectRow(u"Film"_s, u"IndFilm"_s, rec.IndFilm);
        if (query.RecNo() > 0) {
            rec.NameR = query.FieldByName(u"NameR"_s).AsString();
            rec.NameE = query.FieldByName(u"NameE"_s).AsString();
            rec.Prim = query.FieldByName(u"Prim"_s).AsString();
            rec.toBox = query.FieldByName(u"toBox"_s).AsInteger();
            rec.toDir = query.FieldByName(u"toDir"_s).AsInteger();
            rec.STime = query.FieldByName(u"STime"_s).AsDateTime();
        }
        closeServQuery();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool WriteBox(TBoxRec &rec)
{
    try {
        Query &query = selectRow(u"Box"_s, u"IndBox"_s, rec.IndBox);
        // A key of 0, or one whose row has gone meanwhile, makes a new box.
        query.RecNo() > 0 ? query.Edit() : query.Append();
        query.FieldByName(u"Nomer"_s).setAsString(rec.Nomer);
        query.FieldByName(u"Prim"_s).setAsString(rec.Prim);
        query.Post();
        rec.IndBox = query.FieldByName(u"IndBox"_s).AsInteger();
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
        query.RecNo() > 0 ? query.Edit() : query.Append();
        query.FieldByName(u"NameR"_s).setAsString(rec.NameR);
        query.FieldByName(u"NameE"_s).setAsString(rec.NameE);
        query.FieldByName(u"Prim"_s).setAsString(rec.Prim);
        query.FieldByName(u"toBox"_s).setAsInteger(rec.toBox);
        query.FieldByName(u"toDir"_s).setAsInteger(rec.toDir);
        if (rec.STime > 0)
            query.FieldByName(u"STime"_s).setAsDateTime(rec.STime);
        else
            query.FieldByName(u"STime"_s).Clear();
        query.Post();
        rec.IndFilm = query.FieldByName(u"IndFilm"_s).AsInteger();
        closeServQuery();
        return true;
    } catch (const std::exception &) {
        DA->ServQuery.Cancel();
        ShowWriteError(u"Film"_s, std::current_exception());
        return false;
    }
}
