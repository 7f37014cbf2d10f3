// filmcat_makejet SQLITE_CATALOGUE OUT.mdb [--jet3] [--uncompressed] [--password=P]:
// writes a catalogue's nine tables as the earlier Windows program kept them in
// its Access file, for the tests and benchmarks of the import.
#include "tests/support/JetCatalogue.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

int usage()
{
    std::fputs("usage: filmcat_makejet SQLITE_CATALOGUE OUT.mdb [--jet3] [--uncompressed] [--password=P]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList files;
    Jet::Options options;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &a : arguments) {
        if (a == "--jet3"_L1)
            options.version = Jet::Version::Jet3;
        else if (a == "--uncompressed"_L1)
            options.compressText = false;
        else if (a.startsWith("--password="_L1))
            options.password = a.mid(11);
        else if (a.startsWith("--"_L1))
            return usage();
        else
            files.append(a);
    }
    if (files.size() != 2)
        return usage();
    if (!QFile::exists(files.at(0))) {
        std::fprintf(stderr, "no catalogue %s\n", qPrintable(files.at(0)));
        return 1;
    }

    try {
        Jet::Write(files.at(1), Jet::ReadCatalogue(files.at(0)), options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "filmcat_makejet: %s\n", e.what());
        return 1;
    }
    return 0;
}
