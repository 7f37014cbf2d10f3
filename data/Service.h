// Single rows between the catalogue and the dialogs: the box and film records
// and the routines that read, write, link and delete them. Every SQL text
// built here holds fixed names and integer keys only.
#pragma once

#include "platform/db/DateTime.h"

#include <QString>

#include <cstdint>
#include <exception>

// A text that keeps at most Capacity characters: a longer one is cut.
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
        // Never keep half of a character that needs two UTF-16 units.
        return text.left(text.at(Capacity - 1).isHighSurrogate() ? Capacity - 1 : Capacity);
    }
    QString m_text;
};

struct TBoxRec {
    int32_t IndBox = 0;
    FixedString<20> Nomer;
    FixedString<50> Prim;
    bool operator==(const TBoxRec &) const = default;
};

struct TFilmRec {
    int32_t IndFilm = 0;
    FixedString<60> NameR;
    FixedString<60> NameE;
    FixedString<100> Prim;
    int32_t toBox = 0;
    int32_t toDir = 0;
    TDateTime STime = 0;
    bool operator==(const TFilmRec &) const = default;
};

// One statement each on DA.SQLQuery; a database error reaches the caller.
void InsertListAct(int32_t film, int32_t actor);
void InsertListCat(int32_t film, int32_t category);
void InsertDvij(int32_t film, int32_t person);
void DeleteWhere(const QString &table, const QString &keyField, const QString &value);

// On DA.ServQuery. A read that fails gives false and reports nothing; a write
// that fails reports it, leaves the database as it was and gives false.
bool ReadBox(TBoxRec &rec);
bool WriteBox(TBoxRec &rec);
bool ReadFilm(TFilmRec &rec);
bool WriteFilm(TFilmRec &rec);

// Reports a refused write to a table: "Ошибка записи в таблицу " and its
// name, then why; also to the log.
void ShowWriteError(const QString &table, std::exception_ptr error);
