// A second program on the catalogue, for the tests: it opens the file through
// the data module and makes COUNT writes of every kind the program makes, in
// turn, telling on standard output each one that was done ("lending <key>",
// "link <key>", "person <key>", "edit <value>") or refused ("refused <kind>").
#include "data/DataAccess.h"
#include "data/Service.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

void report(const char *kind, const QString &what)
{
    std::printf("%s %s\n", kind, what.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: writer FILE COUNT [NAME]\n");
        return 2;
    }
    try {
        DA = new TDA(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const int count = QByteArray(argv[2]).toInt();
    const QString name = argc > 3 ? QString::fromLocal8Bit(argv[3]) : u"Пишущий"_s;
    Query &people = DA->Lica;
    for (int i = 0; i < count; ++i) {
        const char *kind = "lending";
        try {
            switch (i % 4) {
            case 0:
                InsertDvij(1 + i % 5, 1 + i % 2);
                report(kind, QString::number(DA->ADOCn.lastInsertKey()));
                break;
            case 1:
                kind = "link";
                InsertListAct(1 + i % 5, 1 + i % 3);
                report(kind, QString::number(DA->ADOCn.lastInsertKey()));
                break;
            case 2:
                kind = "person";
                people.Append();
                people.FieldByName(u"Name"_s).setAsString(name + u' ' + QString::number(i));
                people.Post();
                report(kind, QString::number(people.FieldByName(u"IndLic"_s).AsInteger()));
                break;
            default: {
                // Both writers edit the same person: one may change it under the other.
                kind = "edit";
                const QString value = name + u' ' + QString::number(i);
                people.Refresh();
                if (!people.Locate(u"IndLic"_s, 1))
                    throw std::runtime_error("no person 1");
                people.Edit();
                people.FieldByName(u"Tel"_s).setAsString(value);
                people.Post();
                report(kind, value);
            }
            }
        } catch (const std::exception &) {
            people.Cancel();
            report("refused", QString::fromLatin1(kind));
        }
    }
    delete DA;
    return 0;
}
