/*
 * Sorts a writer program's output lines into lists by their first word, leaving out an unfinished
 * last line.
 */
#include "tests/support/WriterReport.h"

void WriterReport::take(QByteArray output)
{
    // Without its newline the tail is dropped: "link 5", a newline and "link 1" keep only link 5,
    // and output with no newline at all becomes empty.
    if (!output.endsWith('\n'))
        output.truncate(output.lastIndexOf('\n') + 1);
    for (const QByteArray &line : output.split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArray kind = line.left(blank);
        const QString what = QString::fromUtf8(line.mid(blank + 1));
        if (kind == "lending")
            lendings.append(what.toLongLong());
        else if (kind == "link")
            links.append(what.toLongLong());
        else if (kind == "person")
            people.append(what.toLongLong());
        else if (kind == "edit")
            edits.append(what);
        else
            refused.append(what);
    }
}
