#include "platform/pg/PgTextRules.h"

#include "platform/db/DatabaseError.h"

#include <QSet>

#include <libpq-fe.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// TextRules' folding of one character: Unicode's simple case folding, with
// "ё" and "Ё" as "е".
char32_t fold(char32_t c)
{
    return c == U'ё' || c == U'Ё' ? U'е' : QChar::toCaseFolded(c);
}

// The server has no case folding, only lower(): Unicode's lowercase mapping,
// one character for one. The two differ in a few letters ("ς", "µ", "ё",
// Cherokee, whose folding is upper case), which translate() puts right after
// lower(). Listing them takes Qt's Unicode tables, the ones TextRules folds by.
struct AfterLower {
    QString from, to; // translate()'s lists, over lower()'s result
    QString rare;     // the characters that need them, "ё" and "Ё" aside
};

AfterLower afterLower()
{
    AfterLower lists;
    QSet<char32_t> listed;
    for (char32_t c = 1; c <= QChar::LastValidCodePoint; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const char32_t lower = QChar::toLower(c);
        const char32_t folded = fold(c);
        if (lower == folded)
            continue;
        if (c != U'ё' && c != U'Ё')
            lists.rare += QChar::fromUcs4(c);
        if (!listed.contains(lower)) {
            listed.insert(lower);
            lists.from += QChar::fromUcs4(lower);
            lists.to += QChar::fromUcs4(folded);
        }
    }
    return lists;
}

QString FunctionSql()
{
    // "C.utf8" gives the same lower() whatever the database's own locale
    // (a Turkish one would lower "I" to "ı"). Titles seldom hold a rare
    // letter, and a long translate() list costs tenfold a plain lower(),
    // so only "ё" is translated unless a rare letter is there. No letter of
    // the lists is a quote or has a meaning in a bracket expression. Not
    // STRICT: the server then writes the body into the statements and the
    // indexes in place of a call, which costs a call's overhead less.
    const AfterLower lists = afterLower();
    return uR"(CREATE OR REPLACE FUNCTION filmcat_fold(t text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
RETURN CASE WHEN t COLLATE "C" ~ '[)"_s
           + lists.rare + uR"(]'
  THEN translate(lower(t COLLATE "C.utf8"), ')"_s
           + lists.from + u"', '"_s + lists.to + uR"(')
  ELSE translate(lower(t COLLATE "C.utf8"), 'ё', 'е') END)"_s;
}

// A literal of SQL text: the server's standard strings take a backslash as it is.
QString literal(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

struct ClearResult {
    void operator()(PGresult *result) const { PQclear(result); }
};

} // namespace

namespace PgTextRules {

QStringList InstallSql()
{
    return {FunctionSql(), uR"(DO $$ BEGIN
  IF EXISTS (SELECT FROM pg_available_extensions WHERE name = 'pg_trgm')
     AND NOT EXISTS (SELECT FROM pg_extension WHERE extname = 'pg_trgm') THEN
    CREATE EXTENSION pg_trgm;
  END IF;
END $$)"_s};
}

void install(pg_conn *connection)
{
    for (const QString &statement : InstallSql()) {
        const std::unique_ptr<PGresult, ClearResult> result(PQexec(connection, statement.toUtf8().constData()));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw DatabaseError(QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed(), statement);
    }
}

QString Folded(const QString &expression)
{
    return u"filmcat_fold("_s + expression + u") COLLATE \"C\""_s;
}

QString OrderBy(const QString &expression)
{
    return Folded(expression) + u" NULLS FIRST"_s;
}

QString Like(const QString &expression, const QString &pattern, QChar escape)
{
    // The server's LIKE takes a backslash as its escape unless told otherwise.
    return Folded(expression) + u" LIKE "_s + Folded(pattern) + u" ESCAPE "_s
           + literal(escape.isNull() ? QString() : QString(escape));
}

QStringList IndexSql(const QString &table, const QString &column)
{
    // The indexes are on the folded text with its collation, so that they
    // match Folded(), OrderBy() and Like() exactly, or the planner passes them by.
    const QString name = (table + u'_' + column).toLower();
    return {u"CREATE INDEX IF NOT EXISTS "_s + name + u"_fold ON "_s + table + u" (("_s + Folded(column)
                + u") NULLS FIRST)"_s,
            u"DO $$ BEGIN\n  IF EXISTS (SELECT FROM pg_extension WHERE extname = 'pg_trgm') THEN\n"
            u"    CREATE INDEX IF NOT EXISTS "_s
                + name + u"_trgm ON "_s + table + u" USING gin (("_s + Folded(column)
                + u") gin_trgm_ops);\n  END IF;\nEND $$"_s};
}

} // namespace PgTextRules
