// What a second program on the catalogue (tests/writer.cpp) told on its
// output, line by line: the keys of the writes it reported done, the values
// of its edits and the kinds of write refused.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

struct WriterReport {
    QList<qint64> lendings, links, people;
    QStringList edits, refused;

    // Adds a writer's output; a last line that a kill cut short does not count.
    void take(QByteArray output);
};
