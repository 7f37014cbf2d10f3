// A second program on the catalogue, for the tests: it opens the file through
// the data module and makes COUNT writes of every kind the program makes, in
// turn, telling on standard output each one that was done ("lending <key>",
// "link <key>", "person <key>", "edit <value>") or refused ("refused <kind>").
// Given "set TABLE KEY COLUMN VALUE" or "delete TABLE KEY" in place of COUNT,
// it makes that one change as the program's commands do and ends, with exit
// status 0 when it was written.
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

// One film, box or person changed as their editors change them, or deleted.
bool changeOne(const QStringList &args)
{
    const QString table = args.value(0);
    const qint64 key = args.value(1).toLongLong();
    if (args.size() == 2) {
        DeleteWhere(table, u"Ind"_s + (table == u"Film"_s ? u"Film"_s : table == u"Box"_s ? u"Box"_s : u"Lic"_s), key);
        return true;
    }
    const QString column = args.value(2), value = args.value(3);
    if (table == u"Film"_s) {
        TFilmRec rec;
        rec.IndFilm = key;
        if (!ReadFilm(rec))
            return false;
        if (column == u"NameR"_s)
            rec.NameR = value;
        else if (column == u"NameE"_s)
            rec.NameE = value;
        else
            rec.Prim = value;
        return WriteFilm(rec);
    }
    if (table == u"Box"_s) {
        TBoxRec rec;
        rec.IndBox = key;
        if (!ReadBox(rec))
            return false;
        if (column == u"Nomer"_s)
            rec.Nomer = value;
        else
            rec.Prim = value;
        return WriteBox(rec);
    }
    Query &people = DA->Lica;
    if (!people.Active())
        people.Open();
    if (!people.Locate(u"IndLic"_s, key))
        return false;
    people.Edit();
    people.FieldByName(column).setAsString(value);
    people.Post();
    return true;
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
    if (argv[2] == QByteArrayView("set") || argv[2] == QByteArrayView("delete")) {
        QStringList args;
        for (int i = 3; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        bool written = false;
        try {
            written = changeOne(args);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        delete DA;
        return written ? 0 : 1;
    }
    const int count = QByteArray(argv[2]).toInt();
    const QString name = argc > 3 ? QString::fromLocal8Bit(argv[3]) : u"Пишущий"_s;
    Query &people = DA->Lica;
    for (int i = 0; i < count; ++i) {
        const char *kind = "lending";
        try {
            switch (i % 4) {
            case 0:
                InsertDvij(1 + i % 5, 1 + i % 2, {});
                report(kind, QString::number(DA->ADOCn.lastInsertKey()));
                break;
            case 1:
                kind = "link";
                InsertListAct(1 + i % 5, 1 + i % 3, {});
                report(kind, QString::number(DA->ADOCn.lastInsertKey()));
                break;
            case 2:
                kind = "person";
                people.Append();
                people.FieldByName(u"Name"_s).setAsString(name + u' ' + QString::number(i));
                people.Post();
                report(kind, QString::number(people.FieldByName(u"IndLic"_s).AsLargeInt()));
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
        } catch (const std::exception &error) {
            people.Cancel();
            report("refused", QString::fromLatin1(kind));
            std::fprintf(stderr, "refused %s: %s\n", kind, error.what());
        }
    }
    delete DA;
    return 0;
}
