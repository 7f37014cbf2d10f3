// What other programs changed in the catalogue since it was last looked at:
// the rows, each by its table and key, where they were told (a server's
// notices), else only that something changed (a file's data version).
#pragma once

#include <QString>

#include <vector>

struct ChangedRow {
    QString table; // as the engine names it
    qint64 key = 0;
};

struct Changes {
    bool any = false;
    bool whole = false; // which rows is not known
    std::vector<ChangedRow> rows;

    explicit operator bool() const { return any; }
    void add(const Changes &more)
    {
        any = any || more.any;
        whole = whole || more.whole;
        rows.insert(rows.end(), more.rows.begin(), more.rows.end());
    }
};
