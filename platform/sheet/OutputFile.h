// A name the user chose for a file the program writes anew: nothing may
// stand there but a regular file the user may write. A folder, a FIFO (whose
// opening would wait for a reader) or a device is refused before anything
// is written.
#pragma once

#include <QString>

// Why no file may be written at path, in Russian and naming it; empty when
// one may.
QString OutputRefusal(const QString &path);
