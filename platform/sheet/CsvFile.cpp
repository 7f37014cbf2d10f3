/*
 * Encodes records as CSV bytes in m_pending and passes them to a new file that takes the target's
 * place only at the end. The constructor checks the target and opens that file, writeRecord
 * appends and flushes once enough has gathered, and save flushes the rest before placing the file.
 * Records must therefore all come before save; without it, what is still in m_pending is not
 * written.
 */
#include "platform/sheet/CsvFile.h"

#include "platform/db/Files.h"
#include "platform/sheet/OutputFile.h"
#include "platform/sheet/Spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype FlushAt = 64 * 1024;

// A text that begins like a formula would run as one where a spreadsheet
// program opens the file (=HYPERLINK(...), +cmd|...); a quote before it
// makes it text there. Tab and CR lead a formula past some programs' checks.
bool looksLikeFormula(const QString &text)
{
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

// The formula quote goes in first, so it ends up inside the CSV quotes: =a,"b" becomes
// "'=a,""b""".
void appendField(QByteArray &out, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (looksLikeFormula(text))
        bytes.prepend('\'');
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n')) {
        out += bytes;
        return;
    }
    out += '"';
    out += bytes.replace('"', "\"\"");
    out += '"';
}

} // namespace

CsvFile::CsvFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    if (const QString refusal = OutputRefusal(m_path); !refusal.isEmpty())
        throw SpreadsheetError(refusal);
    std::optional<mode_t> permissions;
    struct stat standing {};
    if (::stat(QFile::encodeName(m_path).constData(), &standing) == 0) {
        // Through a link, the file it names is saved, keeping its permissions.
        m_path = QFileInfo(m_path).canonicalFilePath();
        // The mask drops the file type bits of st_mode. With nothing at the name, permissions
        // stays unset.
        permissions = standing.st_mode & 07777;
    }
    try {
        m_file = std::make_unique<Files::NewFile>(m_path, permissions);
    } catch (const std::system_error &error) {
        failInFolder(error.code().value());
    }
    m_pending = "\xEF\xBB\xBF";
}

// Defined here because unique_ptr needs the complete NewFile to delete it, and the header only
// declares that class.
CsvFile::~CsvFile() = default;

void CsvFile::writeRecord(const std::vector<QString> &fields)
{
    for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0)
            m_pending += ',';
        appendField(m_pending, fields[k]);
    }
    m_pending += "\r\n";
    // Checked only between records, so the buffer can outgrow FlushAt by one record.
    if (m_pending.size() >= FlushAt)
        flush();
}

void CsvFile::save()
{
    flush();
    try {
        m_file->place(true);
    } catch (const std::system_error &error) {
        throw SpreadsheetError(u"Не удалось сохранить файл "_s + Files::Shown(m_path) + u": "_s
                               + Files::Reason(error.code().value()));
    }
}

void CsvFile::flush()
{
    qsizetype written = 0;
    // write may take fewer bytes than offered, so each turn continues after those taken; an
    // interrupted call leaves written unchanged and is repeated.
    while (written < m_pending.size()) {
        const ssize_t step =
            ::write(m_file->descriptor(), m_pending.constData() + written, size_t(m_pending.size() - written));
        if (step < 0 && errno != EINTR)
            failInFolder(errno);
        if (step > 0)
            written += step;
    }
    m_pending.clear();
}

void CsvFile::failInFolder(int error) const
{
    throw SpreadsheetError(u"Не удалось записать файл в папку «"_s
                           + QDir::toNativeSeparators(QFileInfo(m_path).absolutePath()) + u"»: "_s
                           + Files::Reason(error));
}
