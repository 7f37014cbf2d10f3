/*
 * Adapts a table held in memory to the row-by-row form a sheet takes, and keeps one process-wide
 * table of factories by ProgID. A class must be registered before CreateObject can start it.
 * CreateObject records what the factory made, and GetActiveObject hands that out while somebody
 * holds it.
 */
#include "platform/sheet/Spreadsheet.h"

#include <algorithm>
#include <map>

void Worksheet::setValue(const SheetRange &range, const SheetValues &values)
{
    size_t next = 0;
    // The lambda refers to next and values, so an implementation must finish with it before
    // returning.
    setValue(range, SheetRows([&values, &next](std::vector<QString> &cells) {
                 if (next == values.size())
                     return false;
                 const std::vector<QString> &row = values[next++];
                 // In a block 3 wide, a row of 2 leaves the third cell empty and a row of 5 loses
                 // its last two.
                 std::copy_n(row.begin(), std::min(row.size(), cells.size()), cells.begin());
                 return true;
             }));
}

namespace SpreadsheetClasses {

namespace {

struct SpreadsheetClass {
    SpreadsheetFactory factory;
    // Not an owner: an instance runs as long as its users hold it.
    std::weak_ptr<Spreadsheet> running;
};

std::map<QString, SpreadsheetClass> &classes()
{
    // Built on first use, so registering during static initialisation works too.
    static std::map<QString, SpreadsheetClass> registry;
    return registry;
}

} // namespace

void Register(const QString &progId, SpreadsheetFactory factory)
{
    classes()[progId] = SpreadsheetClass{std::move(factory), {}};
}

void Unregister(const QString &progId)
{
    classes().erase(progId);
}

bool IsRegistered(const QString &progId)
{
    return classes().count(progId) > 0;
}

std::shared_ptr<Spreadsheet> GetActiveObject(const QString &progId)
{
    const auto found = classes().find(progId);
    return found == classes().end() ? nullptr : found->second.running.lock();
}

std::shared_ptr<Spreadsheet> CreateObject(const QString &progId)
{
    const auto found = classes().find(progId);
    if (found == classes().end() || !found->second.factory)
        return nullptr;
    std::shared_ptr<Spreadsheet> instance;
    try {
        instance = found->second.factory();
    } catch (const std::exception &) {
        return nullptr; // the caller only needs to know that nothing started
    }
    // A factory that throws leaves the earlier instance attachable; otherwise it is replaced here,
    // even if still held.
    found->second.running = instance;
    return instance;
}

} // namespace SpreadsheetClasses
