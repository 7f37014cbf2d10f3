// Catalogues with many pages, and damage done to one of their pages in place,
// as a failing disk or a program writing where it should not would do it.
#pragma once

#include "tests/support/CatalogueFixture.h"

// The known data set and three thousand films and actor links more, so that
// Film and ListAct have inner pages and many leaves; the file stays in WAL
// mode, as the program leaves it.
void fillCatalogue(const CatalogueFixture &fixture);
// Films with long titles and notes, some 400 bytes each: a large file and a
// large film list.
void addLongFilms(const CatalogueFixture &fixture, int films);

// Statements that find a page of the fixture's file by its place in a table's
// b-tree (SQLite's dbstat): what a damage case names.
namespace Page {
extern const QString FilmMiddleLeaf;
extern const QString FilmLastLeaf;
extern const QString FilmRoot;
extern const QString ListActLeaf;
} // namespace Page

// Overwrites the page that the statement finds with garbage, the same every time.
void damagePage(const CatalogueFixture &fixture, const QString &findPage);
