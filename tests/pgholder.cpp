// A test's server held by a process of its own: it starts PgCluster, prints
// the server's folder and the server's process number, and waits on standard
// input for ever, so that a test can end it as ctest or `timeout` end a test.
#include "tests/support/PgCluster.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

int main()
{
    const PgCluster cluster;
    if (!cluster.failure().isEmpty()) {
        std::printf("failed %s\n", cluster.failure().toUtf8().constData());
        return 1;
    }
    QFile pid(cluster.folder() + QStringLiteral("/data/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly))
        return 1;
    std::printf("%s %s\n", QFile::encodeName(cluster.folder()).constData(), pid.readLine().trimmed().constData());
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) != 0) {}
    return 0;
}
