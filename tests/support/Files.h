// Files read and written whole, for the tests that plant a file's bytes or
// check that a file kept them.
#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes, as they are now; empty where it cannot be read.
QByteArray bytesOf(const QString &path);
// Writes the file anew with these bytes, making its folder where missing.
void writeBytes(const QString &path, const QByteArray &bytes);
