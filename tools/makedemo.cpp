// Writes the sample catalogue into a folder: films.mdb with a few dozen films,
// their actors, categories and boxes, and some lendings.
#include "platform/db/Connection.h"

#include "DemoText.h"
#include "SchemaText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedemo FOLDER\n");
        return 2;
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("films.mdb"));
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
