// The data module: the connection to the catalogue and every dataset and data
// source of the program, by name. One instance, DA, lives from start-up to
// the end; creating it connects and opens Box, Lica, ListAct and ListCat.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/Query.h"

#include <QObject>

class TDA : public QObject {
    Q_OBJECT
public:
    // Whether the check of every page of the file ends before the data module
    // is made, or goes on beside the first reads until ADOCn.awaitCheck().
    enum class PageCheck { Awaited, Beside };
    // catalogue: a file, or the address of a catalogue on a server
    // (ServerCatalogue::IsAddress). Throws CatalogueError when the file cannot
    // serve as the catalogue, DatabaseError when the server cannot.
    explicit TDA(const QString &fileName = QStringLiteral("films.mdb"), QObject *parent = nullptr,
                 PageCheck check = PageCheck::Awaited);
    ~TDA() override;

    Connection ADOCn;

    Query Film, Box, Lica, Director, ListAct, ListCat, Dvij, Boxis, Films, Actor, Category, Find, View;
    // The discs out now, which the window's count at a glance counts.
    Query Lent;
    // ListQuery and BoxQuery are the film and box choosers' own lists.
    Query ServQuery, ListQuery, SQLQuery, BoxQuery;

    DataSource DSFilm, DSListAct, DSListCat, DSDvij, DSBoxis, DSFilms, DSFind, DSView;
    DataSource DSActor, DSCategory, DSLica, ListSource, BoxSource;

    // Brings a catalogue of an earlier version up to date where it may be
    // written (a copy beside the file first, the backup question asked as
    // for any first write): afterwards the lendings have their due dates
    // when the catalogue has them. A catalogue left as it was is used as it
    // is: the reason is returned (and logged), empty when it is up to date.
    // Damage met on the way is thrown.
    QString BringUpToDate();
    // The lendings keep a due date (Dvij.Srok): the catalogue has the column.
    bool DueDates() const { return m_dueDates; }

    // The lines of the film lists' SQL that the program replaces.
    static constexpr int FilmOrderLine = 2;
    static constexpr int FilmsOrderLine = 3;
    static constexpr int FindFromLine = 1, FindWhereLine = 2, FindOrderLine = 3;

private:
    void declareFilmFields(Query &query);
    void declareBoxFields(Query &query);
    void declareDueDates();

    bool m_dueDates = false;
};

extern TDA *DA;
