/*
 * Reads and writes whole files for tests, and mounts small tmpfs disks that can run full or refuse
 * writing.
 */
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool mountSmallDisk(const QString &path, const char *size, bool readOnly)
{
    // Done once per process, and the result is kept for later calls. Making every mount private
    // keeps the new ones from spreading back to the system's namespace.
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const QByteArray options = QByteArray("size=") + size;
    return privateMounts
           && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                      options.constData())
                  == 0;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}
