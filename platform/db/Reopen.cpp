#include "platform/db/Reopen.h"

#include "platform/db/Query.h"

void Reopen(Query &query, const std::function<void()> &atLast)
{
    WithControlsDisabled(query, [&] {
        // Read again as closing and opening would; a read that fails keeps the rows shown.
        if (query.Active())
            query.ReadAgain([] {}, {});
        else
            query.Open();
        if (atLast)
            atLast();
    });
}
