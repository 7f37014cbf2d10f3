// A second program on the catalogue, for the tests: it opens the file through
// the data module and writes, one kind after another, telling on standard
// output each write that has been done ("lending <key>", "person <key>").
// A write the engine refuses is told as "refused".
#include "data/DataAccess.h"
#include "data/Service.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: writer FILE COUNT\n");
        return 2;
    }
    try {
        DA = new TDA(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const int count = QByteArray(argv[2]).toInt();
    for (int i = 0; i < count; ++i) {
        try {
            if (i % 2 == 0) {
                InsertDvij(1 + i % 5, 1 + i % 2);
                std::printf("lending %lld\n", DA->ADOCn.lastInsertKey());
            } else {
                DA->Lica.Append();
                DA->Lica.FieldByName(u"Name"_s).setAsString(u"Пишущий "_s + QString::number(i));
                DA->Lica.Post();
                std::printf("person %d\n", DA->Lica.FieldByName(u"IndLic"_s).AsInteger());
            }
        } catch (const std::exception &) {
            DA->Lica.Cancel();
            std::printf("refused\n");
        }
        std::fflush(stdout);
    }
    delete DA;
    return 0;
}
