// The main window over a fresh catalogue, made as at start-up: the window
// first, then the data module, then the grids bound and the window shown.
#pragma once

#include "tests/support/CatalogueFixture.h"
#include "ui/main/FMain.h"

#include <QMetaType>

#include <functional>

class MainWindowFixture {
public:
    explicit MainWindowFixture(bool seeded = true);
    ~MainWindowFixture();

    // Makes the film current and gives its row in the film list (-1: none).
    int rowOfFilm(qint64 key);

    CatalogueFixture catalogue;
    TFReg *window = nullptr;
};

// On the boxes tab, the user adds a box from the box list's menu: types its
// number into the new box's editor and confirms with Enter. False when no
// editor came.
bool addBoxFromTheMenu(TFReg &window, const QString &number);

// One of the window's grids, for a test's table of cases.
using PickGrid = std::function<DBGrid *(TFReg &)>;
Q_DECLARE_METATYPE(PickGrid)
namespace WindowGrid {
extern const PickGrid Films, Actors, Categories, Lendings, Boxes, BoxFilms, Found, OnLoan;
} // namespace WindowGrid
