#include "platform/sheet/OutputFile.h"

#include "platform/db/Files.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString OutputRefusal(const QString &path)
{
    struct stat standing {};
    if (::stat(QFile::encodeName(path).constData(), &standing) != 0)
        return {}; // nothing there, or its folder's refusal comes with the writing
    // Opening for writing, without changing a byte, is how to know that
    // the user may write it: the folder alone would let a new file replace it.
    QString kind;
    const int fd = Files::OpenRegular(path, O_WRONLY, true, &kind);
    if (fd < 0)
        return kind.isEmpty() ? u"Не удалось сохранить файл "_s + Files::Shown(path) + u": "_s + Files::Reason(errno)
                              : Files::Shown(path) + u" — "_s + kind + u", а не файл"_s;
    ::close(fd);
    return {};
}
