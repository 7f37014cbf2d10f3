// A Microsoft Access (Jet 3 and Jet 4) database read with libmdb: its tables,
// their columns and every row, each value as it is stored. The file is only
// read. libmdb trusts the file: a damaged one can make it loop or crash, so a
// file that is not known to be whole is read in a process of its own.
#pragma once

#include "platform/db/DatabaseError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Why an Access file cannot be read, for the user; what libmdb met goes to the log.
class AccessError : public ReasonedError {
public:
    using ReasonedError::ReasonedError;
};

class AccessFile {
public:
    // The header alone: the file calls itself an Access database.
    static bool Is(const QString &file);

    // Opens the file to read; throws AccessError when it is not an Access
    // database libmdb reads, is cut short or is locked with a password.
    explicit AccessFile(const QString &file);
    ~AccessFile();
    AccessFile(const AccessFile &) = delete;
    AccessFile &operator=(const AccessFile &) = delete;

    enum class Kind { Integer, Real, Text, Other };
    struct Column {
        QString name;
        Kind kind = Kind::Other;
        QString typeName; // as Access names it, for messages
    };
    struct Value {
        bool null = true;
        Kind kind = Kind::Other; // which of the three below holds it
        qint64 integer = 0;
        double real = 0; // floating and date/time: the stored bits
        QString text;
    };

    // The user's tables, as named in the file.
    QStringList tables() const;
    QList<Column> columns(const QString &table) const;
    // The number of rows the table's definition counts.
    qint64 rowCount(const QString &table) const;
    // Gives every row of the table in the order stored, its values in the
    // order of the columns asked for (numbers into columns(table)); false
    // from the call stops the reading. Throws AccessError on a damaged page.
    using Row = std::function<bool(const QList<Value> &values)>;
    void read(const QString &table, const QList<int> &columns, const Row &row) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_file;
};
