// A writer of small Microsoft Access (Jet 3 and Jet 4) files: the tables with
// their rows and nothing else (no indexes, no relationships, no forms), laid
// out as the format notes published with mdbtools describe them, so that the
// tests and the benchmarks can make the Access catalogues the program imports.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace Jet {

enum class Version { Jet3, Jet4 };
enum class Type { Byte, Integer, Long, Double, DateTime, Text, Boolean };

struct Column {
    QString name;
    Type type = Type::Long;
    int length = 0; // Text: its size in characters (1..255)
};

struct Table {
    QString name;
    QList<Column> columns;
    QList<QVariantList>
        rows; // QVariant() is NULL; integer types take qint64/int, Double and DateTime a double (the OLE day number, stored bit for bit), Text a QString, Boolean a bool
};

struct Options {
    Version version = Version::Jet4;
    bool compressText =
        true; // Jet 4: store texts in Access's compressed form where it applies (0xFF 0xFE, runs of one-byte characters with 0x00 toggling to and from two-byte runs), else plain UCS-2
    QString password; // non-empty: the database password, stored in the header as Access stores it
    int codePage =
        1251; // Jet 3: the code page of its one-byte text (and the header's code-page field at 0x3C); Jet 4 stores 1252 there as Access does
};

// Writes a new file (never overwrites one: fails if it exists); throws std::runtime_error saying why.
void Write(const QString &file, const QList<Table> &tables, const Options &options = {});

} // namespace Jet
