// Files read and written whole, for the tests that plant a file's bytes or
// check that a file kept them.
#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes, as they are now; empty where it cannot be read.
QByteArray bytesOf(const QString &path);
// Writes the file anew with these bytes, making its folder where missing.
void writeBytes(const QString &path, const QByteArray &bytes);
// A small disk of the test's own, a tmpfs of size bytes ("64k"), mounted on
// the folder path, in a mount namespace of the test process's own that
// nothing outside it sees (the programs it starts from then on see it too);
// false when this user may not mount. umount2(path, MNT_DETACH) takes it away.
bool mountSmallDisk(const QString &path, const char *size, bool readOnly = false);
