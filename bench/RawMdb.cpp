/*
 * Walks an Access file's catalogue with libmdb and counts the rows of its user tables. Each table
 * is handled in a fixed order: definition, columns, rewind, binding, then fetching to the end. The
 * values land in buffers that are never looked at; only the count leaves.
 */
#include "bench/RawMdb.h"

#include <QFile>

#include <vector>
// glib before mdbtools.h, which would include it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

long long ReadWithLibmdb(const QString &file)
{
    MdbHandle *mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
    if (!mdb || !mdb_read_catalog(mdb, MDB_TABLE))
        throw std::runtime_error("libmdb cannot read " + file.toStdString());
    long long rows = 0;
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        MdbTableDef *table = mdb_read_table(entry);
        mdb_read_columns(table);
        mdb_rewind_table(table);
        // One buffer per column, sized before binding: libmdb keeps these addresses and writes
        // through them on every fetch, so neither vector may be resized until the loop ends.
        std::vector<std::vector<char>> values(table->num_cols, std::vector<char>(MDB_BIND_SIZE));
        std::vector<int> lengths(table->num_cols);
        for (unsigned int c = 0; c < table->num_cols; ++c)
            mdb_bind_column(table, int(c) + 1, values[c].data(), &lengths[c]);
        while (mdb_fetch_row(table))
            ++rows;
        mdb_free_tabledef(table);
    }
    mdb_close(mdb);
    return rows;
}
