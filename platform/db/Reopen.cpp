/*
 * Reopens a dataset inside WithControlsDisabled, so the controls come back even when opening or
 * atLast throws.
 */
#include "platform/db/Reopen.h"

#include "platform/db/Query.h"

void Reopen(Query &query, const std::function<void()> &atLast)
{
    WithControlsDisabled(query, [&] {
        if (query.Active())
            query.Close();
        query.Open();
        if (atLast)
            atLast();
    });
}
