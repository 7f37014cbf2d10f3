// Reading an Access file's tables with libmdb alone, as its own programs do:
// every column bound, every row fetched.
#pragma once

#include <QString>

// Gives the number of rows read.
long long ReadWithLibmdb(const QString &file);
