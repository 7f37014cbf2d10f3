// The earlier Windows program's catalogue, a Microsoft Access file with the
// same nine tables, brought into a new catalogue whole: every row with its
// key, NULL kept apart from empty text, dates to the last bit. What does not
// fit the catalogue's columns stops the conversion before anything is put in
// place; tables and columns the catalogue has no place for are left out and
// named. The Access file is only read, in a process of its own (its reader
// trusts the file), and the new catalogue is put in place only once it holds
// every row and key that was read.
#pragma once

#include "platform/process/ChildProcess.h"

#include <QString>
#include <QStringList>

namespace AccessImport {

// Progress in rows done of all; what it throws stops the conversion, nothing changed.
using Progress = ChildProcess::Progress;

// Looks at an Access file: nothing when it holds the catalogue's tables and
// columns (names in any letter case); else throws AccessError naming what is
// missing, or why the file cannot be read.
void Recognise(const QString &accessFile, const Progress &progress);

struct Converted {
    QString keptAs;      // where the Access file now is, when it was converted in place
    QStringList leftOut; // what of the file the catalogue has no place for
    qint64 rows = 0;
};

// Converts the Access catalogue at file into a new catalogue under the same
// name; the Access file, its bytes unchanged, is given the first free name of
// "<name>-access.<ext>", "<name>-access (2).<ext>"... beside it. At every
// moment the name holds one of the two whole. Throws AccessError.
Converted InPlace(const QString &file, const Progress &progress);

// Converts accessFile into a new catalogue newFile, which must not exist;
// accessFile is left as it is. Throws AccessError.
Converted ToNewFile(const QString &accessFile, const QString &newFile, const Progress &progress);

} // namespace AccessImport
