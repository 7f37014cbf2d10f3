// A catalogue's schema as one script of versions: the first version's tables,
// then each later version's steps, every part ending where it sets the
// version it brings a file to ("PRAGMA user_version = N;"). A new catalogue
// runs the script whole; an existing one must hold the first version's
// tables and columns, and takes the steps after its own version once.
#pragma once

#include <QList>
#include <QString>

namespace SchemaVersions {

struct Part {
    int version = 0; // what the part sets user_version to
    QString sql;
};

// The script's parts in order; a script that sets no version is one part of version 0.
QList<Part> Parts(const QString &script);

// The first version's part: what every catalogue holds, whatever its version.
QString First(const QString &script);

} // namespace SchemaVersions
