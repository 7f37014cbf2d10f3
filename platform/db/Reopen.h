// Reading a dataset again as one change: its grids and detail datasets hear
// of it once, at the end, whatever row it ends on.
#pragma once

#include <functional>

class Query;

// Closes the dataset where it is open and opens it, its controls disabled
// until the end; it then stands on its first row, or on the row atLast makes
// current. The wait cursor is the caller's: not every caller shows one.
void Reopen(Query &query, const std::function<void()> &atLast = {});
