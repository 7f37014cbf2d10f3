// Reading a dataset again as one change: its grids and detail datasets hear
// of it once, at the end, whatever row it ends on.
#pragma once

#include <functional>

class Query;

// Reads the dataset again as closing and opening it would (opens it where
// it is closed), its controls disabled until the end; it then stands on its
// first row, or on the row atLast makes current. A read that fails leaves
// the rows it held. The wait cursor is the caller's: not every caller shows one.
void Reopen(Query &query, const std::function<void()> &atLast = {});
