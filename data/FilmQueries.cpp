/*
 * Turns the filter's criteria into two lines of DA.Find's SQL and the values they bind, and a
 * column's field name into an ORDER BY line. The fixed parts of the SQL are chosen from texts
 * written here, while typed texts and keys travel only as parameter values. Nothing here opens the
 * query, so the caller does that after the lines are set.
 */
#include "data/FilmQueries.h"

#include "data/DataAccess.h"

#include <QHash>

using namespace Qt::StringLiterals;

void SetFindLines(const FilmCriteria &criteria)
{
    Query &find = DA->Find;
    // Each text is a bound value: what the user typed never becomes SQL.
    struct Condition {
        const QString &text;
        const char16_t *column, *parameter;
    };
    QStringList conditions;
    for (const Condition &c :
         {Condition{criteria.NameR, u"NameR", u"Nazv"}, Condition{criteria.NameE, u"NameE", u"Name"},
          Condition{criteria.Prim, u"Prim", u"Rem"}}) {
        if (c.text.isEmpty())
            continue;
        const QString parameter = QString::fromUtf16(c.parameter);
        conditions.append(u'(' + QString::fromUtf16(c.column) + u" LIKE :"_s + parameter + u')');
        // The text may stand anywhere in the column: war is bound as %war%.
        find.Parameters.ParamByName(parameter).Value = QString(u'%' + c.text + u'%');
    }
    const QString text = conditions.join(u" AND "_s);
    find.Parameters.ParamByName(u"IndAct"_s).Value = qlonglong(criteria.Actor);
    find.Parameters.ParamByName(u"IndCat"_s).Value = qlonglong(criteria.Category);

    QString from, where;
    if (criteria.Actor == 0 && criteria.Category == 0) {
        // The WHERE line needs a condition even when nothing is asked for, so it gets one on the
        // key.
        from = u"FROM Film"_s;
        where = text.isEmpty() ? u"WHERE IndFilm > 0"_s : u"WHERE "_s + text;
    } else {
        if (criteria.Category > 0 && criteria.Actor > 0) {
            from = u"FROM ListAct INNER JOIN (ListCat INNER JOIN Film ON ListCat.toFilm = Film.IndFilm) "
                   u"ON ListAct.toFilm = Film.IndFilm"_s;
            where = u"WHERE (((ListCat.toCat)=:IndCat) AND ((ListAct.toAct)=:IndAct))"_s;
        } else if (criteria.Category > 0) {
            from = u"FROM ListCat INNER JOIN Film ON ListCat.toFilm = Film.IndFilm"_s;
            where = u"WHERE (((ListCat.toCat)=:IndCat))"_s;
        } else {
            from = u"FROM ListAct INNER JOIN Film ON ListAct.toFilm = Film.IndFilm"_s;
            where = u"WHERE (((ListAct.toAct)=:IndAct))"_s;
        }
        // The texts narrow the links further. Actor 7 with the Russian title war gives WHERE
        // (((ListAct.toAct)=:IndAct)) AND (NameR LIKE :Nazv).
        if (!text.isEmpty())
            where += u" AND "_s + text;
    }
    find.SQL[TDA::FindFromLine] = from;
    find.SQL[TDA::FindWhereLine] = where;
}

QString FilmOrderText(const QString &field)
{
    // The films' own columns only; a box by its key, not its number.
    static const QHash<QString, QString> orders = {
        {u"IndFilm"_s, u"ORDER BY IndFilm"_s},         {u"NameR"_s, u"ORDER BY NameR, NameE"_s},
        {u"NameE"_s, u"ORDER BY NameE, NameR"_s},      {u"STime"_s, u"ORDER BY STime, NameR, NameE"_s},
        {u"Prim"_s, u"ORDER BY Prim, NameR, NameE"_s}, {u"LookBox"_s, u"ORDER BY toBox"_s},
    };
    // A field that is not in the table gives an empty string, the value QHash returns for a
    // missing key.
    return orders.value(field);
}

QString FilmOrderText(const QString &field, const QStringList &keys)
{
    return keys.contains(field) ? FilmOrderText(field) : QString();
}
