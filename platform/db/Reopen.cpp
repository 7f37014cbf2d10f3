#include "platform/db/Reopen.h"

#include "platform/db/Query.h"

void Reopen(Query &query, const std::function<void()> &atLast)
{
    const DisabledControls held(query);
    if (query.Active())
        query.Close();
    query.Open();
    if (atLast)
        atLast();
}
