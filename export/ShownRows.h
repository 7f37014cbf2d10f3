// A list's rows as its grid shows them: the text of each column's field, a
// date-time in its field's display format, read by row number, so that the
// dataset stays on its row and the lists that follow it stay as they are.
#pragma once

#include "export/DBToExcel.h"

#include <QString>

#include <vector>

class Field;
class Query;

class ShownRows {
public:
    // Waits for the rows the dataset is still reading. A field the dataset
    // does not have throws DatabaseError.
    ShownRows(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns);

    int count() const { return m_count; }
    // Row from 0, a text for every column; a row the dataset no longer has is empty.
    std::vector<QString> row(int row) const;
    static std::vector<QString> titles(const std::vector<DBToExcel::TExcelColumn> &columns);

private:
    Query &m_data;
    std::vector<Field *> m_fields;
    int m_count = 0;
};
