// A list as a CSV file (RFC 4180) at a name the user chose: UTF-8, fields
// between commas, every record ended by CR LF, a field that holds a comma, a
// quote, CR or LF put in quotes with its quotes doubled.
//
// The file begins with UTF-8's byte order mark: Excel reads a CSV file
// without one in the system's ANSI code page, which garbles every Cyrillic
// letter; LibreOffice and the usual CSV readers take the mark as UTF-8's.
//
// The file is made new beside its name and takes the name only once whole,
// so a failed or abandoned list leaves what stood there as it was; only a
// regular file the user may write is replaced. A failure throws
// SpreadsheetError saying why, in Russian, naming the file or its folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace Files {
class NewFile;
}

class CsvFile {
public:
    explicit CsvFile(const QString &path);
    ~CsvFile();
    CsvFile(const CsvFile &) = delete;
    CsvFile &operator=(const CsvFile &) = delete;

    // Where it goes: the file a link at the name given stands for.
    QString path() const { return m_path; }
    void writeRecord(const std::vector<QString> &fields);
    // Writes what is left to disk and gives the file its name.
    void save();

private:
    void flush();
    [[noreturn]] void failInFolder(int error) const;

    QString m_path;
    std::unique_ptr<Files::NewFile> m_file;
    QByteArray m_pending;
};
