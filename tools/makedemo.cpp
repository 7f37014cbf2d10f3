// Writes the sample catalogue into a folder: films.mdb with a few dozen films,
// their actors, categories and boxes, and some lendings.
#include "platform/db/Connection.h"
#include "tools/ToolLine.h"

#include "DemoText.h"
#include "SchemaText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    const ToolLine line = ReadToolLine(argc, argv, {.name = "makedemo", .arguments = "FOLDER", .fewest = 1, .most = 1});
    if (line.endWith >= 0)
        return line.endWith;
    QCoreApplication app(argc, argv);
    const QString file = QDir(QString::fromLocal8Bit(line.names[0])).filePath(QStringLiteral("films.mdb"));
    QFile::remove(file);
    try {
        Connection connection(file, QString::fromUtf8(SchemaSqlText));
        connection.Open();
        connection.exec(QString::fromUtf8(DemoSqlText));
    } catch (const DatabaseError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
