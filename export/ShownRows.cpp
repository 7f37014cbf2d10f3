/*
 * Turns row numbers into the texts of a fixed set of fields; row() and titles() both follow the
 * order of the columns, so their cells line up.
 */
#include "export/ShownRows.h"

#include "platform/db/Query.h"

// Keeps the dataset and its fields by address, so both must outlive this object.
ShownRows::ShownRows(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns)
    : m_data(data), m_count(data.RecordCount())
{
    for (const DBToExcel::TExcelColumn &column : columns)
        m_fields.push_back(&data.FieldByName(column.FieldName));
}

std::vector<QString> ShownRows::row(int row) const
{
    std::vector<QString> cells;
    cells.reserve(m_fields.size());
    for (const Field *field : m_fields)
        cells.push_back(field->textOf(m_data.valueAt(row, *field), true));
    return cells;
}

std::vector<QString> ShownRows::titles(const std::vector<DBToExcel::TExcelColumn> &columns)
{
    std::vector<QString> titles;
    for (const DBToExcel::TExcelColumn &column : columns)
        titles.push_back(column.Title);
    return titles;
}
