/*
 * Sets up the datasets the program works on, all sharing one connection to a catalogue that is
 * either a file or a server. The constructor gives the queries their SQL, fields, lookups and
 * master links first, then opens the connection and reads a few of them; the rest stay closed.
 * Detail queries follow a master through its data source: ListAct, ListCat and Dvij follow the
 * current row of Film, and Films that of Boxis. The due date field depends on the catalogue's own
 * columns, so it is declared only after opening, and tried again after an upgrade.
 */
#include "data/DataAccess.h"

#include "SchemaText.h"
#include "data/ServerCatalogue.h"
#include "platform/db/Server.h"
#include "platform/report/Report.h"

using namespace Qt::StringLiterals;

// The constructor does not set this; the destructor clears it.
TDA *DA = nullptr;

namespace {

// Appends to the text the query already holds without clearing it, so each query is given its
// lines once.
void lines(Query &query, std::initializer_list<QString> sql)
{
    for (const QString &line : sql)
        query.SQL.Add(line);
}

// The address test comes first: whatever is not a server's address is taken as a file name, and
// only a file is given the schema text.
Connection catalogueAt(const QString &catalogue)
{
    if (ServerCatalogue::IsAddress(catalogue))
        return Connection(ServerCatalogue::Open(catalogue));
    return Connection(catalogue, QString::fromUtf8(SchemaSqlText));
}

} // namespace

// Members are initialised in the order the class declares them, whatever this list says, so ADOCn
// must be declared before the queries that take it. If opening or the first read throws, no object
// exists and its destructor does not run.
TDA::TDA(const QString &fileName, QObject *parent, PageCheck check)
    : QObject(parent), ADOCn(catalogueAt(fileName)), Film(ADOCn, u"Film"_s), Box(ADOCn, u"Box"_s),
      Lica(ADOCn, u"Lica"_s), Director(ADOCn, u"Director"_s), ListAct(ADOCn, u"ListAct"_s),
      ListCat(ADOCn, u"ListCat"_s), Dvij(ADOCn, u"Dvij"_s), Boxis(ADOCn, u"Boxis"_s), Films(ADOCn, u"Films"_s),
      Actor(ADOCn, u"Actor"_s), Category(ADOCn, u"Category"_s), Find(ADOCn, u"Find"_s), View(ADOCn, u"View"_s),
      Lent(ADOCn, u"Lent"_s), ServQuery(ADOCn, u"ServQuery"_s), ListQuery(ADOCn, u"ListQuery"_s),
      SQLQuery(ADOCn, u"SQLQuery"_s), BoxQuery(ADOCn, u"BoxQuery"_s), DSFilm(&Film), DSListAct(&ListAct),
      DSListCat(&ListCat), DSDvij(&Dvij), DSBoxis(&Boxis), DSFilms(&Films), DSFind(&Find), DSView(&View),
      DSActor(&Actor), DSCategory(&Category), DSLica(&Lica), ListSource(&ListQuery), BoxSource(&BoxQuery)
{
    lines(Film, {u"SELECT * "_s, u"FROM Film"_s, u"ORDER BY NameR"_s});
    declareFilmFields(Film);
    // A film whose toBox is 7 shows the Nomer of the Box row whose IndBox is 7.
    Film.AddLookupField(u"LookBox"_s, 20, u"toBox"_s, Box, u"IndBox"_s, u"Nomer"_s);

    lines(Box, {u"SELECT *"_s, u"FROM Box"_s});
    lines(Director, {u"SELECT *"_s, u"FROM Director"_s});

    lines(Lica, {u"SELECT *"_s, u"FROM Lica"_s});
    Lica.AddField(u"Name"_s, FieldType::String, 50);
    Lica.AddField(u"Adr"_s, FieldType::String, 50);
    Lica.AddField(u"Tel"_s, FieldType::String, 50);
    Lica.AddField(u"Prim"_s, FieldType::String, 50);
    Lica.AddField(u"IndLic"_s, FieldType::AutoInc);

    // Joins the link rows to the actors' names: a film linked to actors 5 and 8 gives two rows,
    // sorted by name. The parameter bears the name of Film's key, the master's column it has to
    // match.
    lines(ListAct, {u"SELECT * "_s, u"FROM ListAct L, Actor A"_s, u"WHERE toFilm=:IndFilm AND toAct=IndAct"_s,
                    u"ORDER BY Name"_s});
    ListAct.setMasterSource(&DSFilm);
    ListAct.Parameters.ParamByName(u"IndFilm"_s).Value = 10;
    ListAct.AddField(u"toFilm"_s, FieldType::Integer);
    ListAct.AddField(u"toAct"_s, FieldType::Integer);
    ListAct.AddField(u"IndAct"_s, FieldType::AutoInc);
    ListAct.AddField(u"Name"_s, FieldType::String, 50);
    ListAct.AddField(u"IndLAct"_s, FieldType::AutoInc);

    lines(ListCat, {u"SELECT * "_s, u"FROM ListCat L, Category C"_s, u"WHERE toFilm=:IndFilm AND toCat=IndCat"_s,
                    u"ORDER BY Name"_s});
    ListCat.setMasterSource(&DSFilm);
    ListCat.Parameters.ParamByName(u"IndFilm"_s).Value = u"10"_s;
    ListCat.AddField(u"toCat"_s, FieldType::Integer);
    ListCat.AddField(u"toFilm"_s, FieldType::Integer);
    ListCat.AddField(u"IndCat"_s, FieldType::AutoInc);
    ListCat.AddField(u"Name"_s, FieldType::String, 50);
    ListCat.AddField(u"IndLCat"_s, FieldType::AutoInc);

    lines(Dvij, {u"SELECT *"_s, u"FROM Dvij "_s, u"WHERE toFilm=:IndFilm"_s, u"ORDER BY Data DESC"_s});
    Dvij.setMasterSource(&DSFilm);
    Dvij.Parameters.ParamByName(u"IndFilm"_s).Value = u"10"_s;
    Dvij.AddField(u"toFilm"_s, FieldType::Integer);
    Dvij.AddField(u"IndDvij"_s, FieldType::AutoInc);
    Dvij.AddField(u"Data"_s, FieldType::DateTime);
    Dvij.AddField(u"toLic"_s, FieldType::Integer);
    // Four lookups go through the one key toLic, so they all show the same row of Lica.
    Dvij.AddLookupField(u"LookLic"_s, 50, u"toLic"_s, Lica, u"IndLic"_s, u"Name"_s);
    Dvij.AddLookupField(u"LookAdr"_s, 50, u"toLic"_s, Lica, u"IndLic"_s, u"Adr"_s);
    Dvij.AddLookupField(u"LookTel"_s, 50, u"toLic"_s, Lica, u"IndLic"_s, u"Tel"_s);
    Dvij.AddLookupField(u"LookPrim"_s, 50, u"toLic"_s, Lica, u"IndLic"_s, u"Prim"_s);
    Dvij.AddField(u"Vozvr"_s, FieldType::DateTime);

    // The box chooser lists the boxes as the boxes tab does.
    for (Query *boxes : {&Boxis, &BoxQuery}) {
        // Two queries with the same text keep separate current rows: Films follows Boxis, so
        // moving through BoxQuery leaves it where it is.
        lines(*boxes, {u"SELECT *"_s, u"FROM Box"_s, u"ORDER BY Nomer"_s});
        declareBoxFields(*boxes);
    }

    lines(Films, {u"SELECT * "_s, u"FROM Film"_s, u"WHERE toBox=:IndBox"_s, u"ORDER BY NameR, NameE"_s});
    Films.setMasterSource(&DSBoxis);
    Films.Parameters.ParamByName(u"IndBox"_s).Value = u"0"_s;
    declareFilmFields(Films);
    Films.AddLookupField(u"LookDir"_s, 20, u"toDir"_s, Director, u"IndDir"_s, u"Name"_s);

    lines(Actor, {u"SELECT * "_s, u"FROM Actor"_s, u"ORDER BY Name"_s});
    Actor.AddField(u"Name"_s, FieldType::String, 50);
    Actor.AddField(u"IndAct"_s, FieldType::AutoInc);

    lines(Category, {u"SELECT * "_s, u"FROM Category"_s, u"ORDER BY Name"_s});
    Category.AddField(u"IndCat"_s, FieldType::AutoInc);
    Category.AddField(u"Name"_s, FieldType::String, 50);

    lines(Find, {u"SELECT * "_s, u"FROM Film"_s, u"WHERE IndFilm > 0"_s, u"ORDER BY NameR"_s});
    declareFilmFields(Find);
    Find.AddLookupField(u"LookBox"_s, 20, u"toBox"_s, Box, u"IndBox"_s, u"Nomer"_s);
    // One width for each field in order of declaration: the seven from declareFilmFields, then
    // LookBox with 24. A field added to either needs a width here too, or the loop reads past the
    // array's end.
    const int findWidths[] = {12, 28, 44, 36, 12, 12, 22, 24};
    for (int i = 0; i < Find.FieldCount(); ++i)
        Find.Fields(i).DisplayWidth = findWidths[i];

    // A lending with no Vozvr is still out; Lent picks its rows by the same condition.
    lines(View, {u"SELECT *"_s, u"FROM Dvij "_s, u"WHERE (Vozvr is Null)"_s, u"ORDER BY Data DESC"_s});
    View.AddField(u"IndDvij"_s, FieldType::AutoInc);
    View.AddField(u"Data"_s, FieldType::DateTime);
    View.AddField(u"Vozvr"_s, FieldType::DateTime);
    View.AddField(u"toLic"_s, FieldType::Integer);
    View.AddField(u"toFilm"_s, FieldType::Integer);
    View.AddLookupField(u"LookLic"_s, 30, u"toLic"_s, Lica, u"IndLic"_s, u"Name"_s);
    View.AddLookupField(u"LookFilmR"_s, 30, u"toFilm"_s, Film, u"IndFilm"_s, u"NameR"_s);
    View.AddLookupField(u"LookFilmE"_s, 30, u"toFilm"_s, Film, u"IndFilm"_s, u"NameE"_s);
    View.AddLookupField(u"LookInd"_s, 0, u"toFilm"_s, Film, u"IndFilm"_s, u"IndFilm"_s);

    lines(Lent, {u"SELECT *"_s, u"FROM Dvij"_s, u"WHERE Vozvr IS NULL"_s});

    ADOCn.Open();
    // Needs the open connection, since it asks the catalogue whether the column is there.
    declareDueDates();
    try {
        Query::OpenTogether({&Box, &Lica, &ListAct, &ListCat});
    } catch (const DatabaseError &) {
        // A first read that failed may have met damage: the check tells what it is.
        ADOCn.awaitCheck();
        // Reached only if the check itself threw nothing; otherwise its error leaves in place of
        // this one.
        throw;
    }
    if (check == PageCheck::Awaited)
        ADOCn.awaitCheck();
}

// Gives the reason the upgrade failed, or an empty text on success. A reported failure is logged
// and returned, not thrown, and the catalogue stays in use.
QString TDA::BringUpToDate()
{
    const QString why = ADOCn.Upgrade();
    if (!why.isEmpty())
        Report::Log(u"Каталог не обновлён до новой версии, сроки возврата в нём не ведутся"_s, why);
    // The upgrade may have added the column that was absent when the constructor looked.
    declareDueDates();
    return why;
}

// The lending lists show a due date where the catalogue keeps one; they are
// closed until the window reads them.
void TDA::declareDueDates()
{
    // The flag keeps a second call from declaring Srok twice, as when the constructor has already
    // found the column.
    if (m_dueDates || !ADOCn.HasColumn(u"Dvij"_s, u"Srok"_s))
        return;
    m_dueDates = true;
    for (Query *lendings : {&Dvij, &View})
        lendings->AddField(u"Srok"_s, FieldType::DateTime);
}

TDA::~TDA()
{
    // Destroying an object DA does not point to leaves DA alone.
    if (DA == this)
        DA = nullptr;
}

// Film, Films and Find show the same columns of Film.
void TDA::declareFilmFields(Query &query)
{
    // The order matters to Find, whose widths are matched to these fields by position.
    query.AddField(u"IndFilm"_s, FieldType::AutoInc);
    query.AddField(u"NameR"_s, FieldType::String, 60);
    query.AddField(u"NameE"_s, FieldType::String, 60);
    query.AddField(u"Prim"_s, FieldType::String, 100);
    query.AddField(u"toBox"_s, FieldType::Integer);
    query.AddField(u"toDir"_s, FieldType::Integer);
    // Shows the time of day part alone: a film of 95 minutes reads 01:35:00.
    query.AddField(u"STime"_s, FieldType::DateTime).DisplayFormat = u"hh:nn:ss"_s;
}

void TDA::declareBoxFields(Query &query)
{
    query.AddField(u"IndBox"_s, FieldType::AutoInc);
    query.AddField(u"Nomer"_s, FieldType::String, 20);
    query.AddField(u"Prim"_s, FieldType::String, 50);
}
