// The film lists' SQL lines the windows change: the search list's FROM and
// WHERE for what the filter asks, and the ORDER BY line of a sort by column.
#pragma once

#include <QString>
#include <QStringList>

// What the filter searches by: texts the Russian and English titles and the
// note hold (empty: any), an actor and a category by key (0: any).
struct FilmCriteria {
    QString NameR, NameE, Prim;
    qint64 Actor = 0, Category = 0;
};

// Sets DA.Find's FROM and WHERE lines and the values they bind for the
// criteria; its order stays as it is.
void SetFindLines(const FilmCriteria &criteria);

// The ORDER BY line that sorts a film list by a column, by its field name;
// empty for a column no film list sorts by, or one not among the keys a list
// offers when it offers only some.
QString FilmOrderText(const QString &field);
QString FilmOrderText(const QString &field, const QStringList &keys);
