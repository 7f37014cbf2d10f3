// The earlier Windows program's catalogue as an Access file: its nine tables
// with their Access types, empty or read from a catalogue of ours.
#pragma once

#include "tests/support/JetWriter.h"

namespace Jet {

// The nine tables, no rows: keys and references as Long, texts as long as the
// catalogue allows them, dates as Date/Time; the first column is the key.
QList<Table> CatalogueTables();
// The same with every row of an SQLite catalogue, in key order; throws
// std::runtime_error.
QList<Table> ReadCatalogue(const QString &sqliteFile);
// A table of the list by name.
Table &TableNamed(QList<Table> &tables, const QString &name);

} // namespace Jet
