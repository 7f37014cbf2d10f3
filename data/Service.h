// Single rows between the catalogue and the dialogs: the box and film records
// and the routines that read, write, link and delete them. Every SQL text
// built here holds fixed names only; the keys are bound.
#pragma once

#include "platform/db/DateTime.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <optional>

// A text that keeps at most Capacity characters (as the file counts them: a
// character outside the Basic Multilingual Plane is one): a longer one is cut.
template <qsizetype Capacity>
class FixedString {
public:
    FixedString() = default;
    FixedString(const QString &text) : m_text(cut(text)) {}
    FixedString &operator=(const QString &text)
    {
        m_text = cut(text);
        return *this;
    }
    operator const QString &() const { return m_text; }
    const QString &str() const { return m_text; }
    bool operator==(const FixedString &other) const = default;
    static constexpr qsizetype capacity = Capacity;

private:
    static QString cut(const QString &text)
    {
        if (text.size() <= Capacity)
            return text;
        qsizetype units = 0;
        for (qsizetype characters = 0; characters < Capacity && units < text.size(); ++characters)
            units += text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()
                         ? 2
                         : 1;
        return text.left(units);
    }
    QString m_text;
};

// A row's columns as a read found them in the file, by name; empty for a row
// not stored yet. A write changes only the columns whose value the user
// changed, and only while the file still holds what was read there, so that
// neither another program's change nor a value the record cannot hold (an
// over-long text, a text where a number belongs) is written over.
using StoredRow = QMap<QString, QVariant>;

struct TBoxRec {
    qint64 IndBox = 0;
    FixedString<20> Nomer;
    FixedString<50> Prim;
    StoredRow Stored;
    bool operator==(const TBoxRec &) const = default;
};

struct TFilmRec {
    qint64 IndFilm = 0;
    FixedString<60> NameR;
    FixedString<60> NameE;
    FixedString<100> Prim;
    qint64 toBox = 0;
    qint64 toDir = 0;
    TDateTime STime = 0;
    StoredRow Stored;
    bool operator==(const TFilmRec &) const = default;
};

// A row another row names: where a reference is written, the row must be
// there; gone says why it is not, in Russian.
struct Reference {
    QString table, keyField;
    qint64 key = 0;
    QString gone;
};

// One statement each on DA.SQLQuery, in one transaction with the check that
// the film and the entry are there (name is what the user chose, for the
// message when it is gone); a database error reaches the caller.
void InsertListAct(qint64 film, qint64 actor, const QString &name = {});
void InsertListCat(qint64 film, qint64 category, const QString &name = {});
void InsertDvij(qint64 film, qint64 person, const QString &name = {});
// Who has a film's disc now: its latest lending that has not come back, as
// the file holds it at this moment (another program may just have lent it).
struct OpenLending {
    QString person; // empty when the person is not in the list
    TDateTime since = 0;
};
std::optional<OpenLending> OpenLendingOf(qint64 film);
void DeleteWhere(const QString &table, const QString &keyField, qint64 key);
// Takes the box's films out of it (their box becomes 0) and deletes the box,
// in one transaction: both or neither.
void DeleteBox(qint64 box);
// An actor or a category and its links to films, in one transaction.
void DeleteEntryAndLinks(const QString &table, const QString &keyField, const QString &linkTable,
                         const QString &linkField, qint64 key);

// On DA.ServQuery. A read that fails gives false and reports nothing; a write
// that fails reports it, leaves the database as it was and gives false. A
// record that was read is written back as an edit of its row: refused when
// another program has deleted the row, or changed a column the user changed
// too, since it was read. A record never read is a new row.
bool ReadBox(TBoxRec &rec);
bool WriteBox(TBoxRec &rec);
bool ReadFilm(TFilmRec &rec);
bool WriteFilm(TFilmRec &rec);
// Puts one film into a box (a key; boxName is what the user chose, for the
// message when another program has deleted it), out of every box (0), or to
// no box at all (an empty value). A refused write is reported and leaves the
// film as it was; false then.
bool WriteBoxOfFilm(qint64 film, const QVariant &box, const QString &boxName = {});

// Reports a refused write to a table: "Ошибка записи в таблицу " and its
// name, then why; also to the log.
void ShowWriteError(const QString &table, std::exception_ptr error);
