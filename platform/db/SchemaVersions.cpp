/*
 * Cuts a schema script at each version setting by pattern alone, without parsing SQL, so a setting
 * inside an SQL comment also ends a part.
 */
#include "platform/db/SchemaVersions.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace SchemaVersions {

QList<Part> Parts(const QString &script)
{
    static const QRegularExpression sets(uR"(PRAGMA\s+user_version\s*=\s*(\d+)\s*;)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    QList<Part> parts;
    qsizetype from = 0;
    for (auto it = sets.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch set = it.next();
        parts.append({set.captured(1).toInt(), script.mid(from, set.capturedEnd() - from)});
        from = set.capturedEnd();
    }
    // What follows the last setting joins the last part: joined in order, the parts give back the
    // whole script, and the list is never empty, which First() relies on.
    const QString rest = script.mid(from);
    if (parts.isEmpty())
        parts.append({0, rest});
    else
        parts.last().sql += rest;
    return parts;
}

QString First(const QString &script)
{
    return Parts(script).first().sql;
}

} // namespace SchemaVersions
