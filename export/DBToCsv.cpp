#include "export/DBToCsv.h"

#include "export/ShownRows.h"
#include "platform/db/Query.h"
#include "platform/sheet/CsvFile.h"

ExportResult QueryToCsv(Query &data, const std::vector<DBToExcel::TExcelColumn> &columns, const QString &fileName,
                        ExportProgress &progress)
{
    try {
        // The name is checked before a row is read.
        CsvFile file(fileName);
        // Held still, so that no list is read again between two of its rows.
        const bool whole = WithControlsDisabled(data, [&] {
            const ShownRows rows(data, columns);
            file.writeRecord(ShownRows::titles(columns));
            for (int row = 0; row < rows.count(); ++row) {
                file.writeRecord(rows.row(row));
                if (!progress.rows(row + 1, rows.count()))
                    return false;
            }
            return true;
        });
        if (!whole)
            return {ExportCancelled, {}, {}};
        file.save();
        return {ExportDone, {}, {file.path(), false}};
    } catch (const std::exception &failure) {
        return {ExportFailed, ExportFailureReason(failure), {}};
    }
}
