/*
 * Turns a Microsoft Access catalogue into a new catalogue file, or merely looks whether that could
 * be done. A plan first matches the file's tables and columns with the catalogue's; then, inside a
 * child process, one thread reads and converts rows into batches while the other inserts them, a
 * bounded queue between the two. An empty batch closes each table, and an exception met while
 * reading crosses the queue and is thrown again on the writing side. What was left out and the row
 * count come back to the parent as notes, the count last. The parent gives the finished file its
 * name only after the child has ended well.
 */
#include "data/AccessImport.h"

#include "data/NewCatalogue.h"
#include "platform/access/AccessFile.h"
#include "platform/db/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace AccessImport {

namespace {

using namespace NewCatalogue;

// The child's last note: how many rows it wrote.
const QString RowsNote = u"rows "_s;
// Where each of the catalogue's tables and columns is in the Access file.
struct Source {
    TargetTable table;
    QString accessName;
    QList<int> accessColumns; // in the order of table.columns; -1 for one the file lacks
    // Shorter than accessColumns by the columns the file lacks: accessColumns 0, -1, 2 gives read
    // 0, 2. The converter therefore walks the values read with a counter of its own.
    QList<int> read;          // the columns read, in that order
};

// What a conversion will do, settled before a row is read: the tables in the catalogue's order,
// what has no place there, and the row total that progress is measured against.
struct Plan {
    QList<Source> tables;
    QStringList leftOut;
    qint64 rows = 0;
};

// Only the beginning of a message: it ends in a comma, and the caller adds what is missing.
QString notCatalogue(const QString &file)
{
    return u"Файл "_s + Files::Shown(file) + u" не является каталогом фильмов: это база данных Microsoft Access, "_s;
}

// The one name that is name in any letter case; -1 where none is. Two such
// names (a table "FILM" beside "Film") leave no way to tell which is meant:
// the file is refused, both named. what says of what, for the message.
qsizetype indexOf(const QStringList &names, const QString &name, const QString &file, const QString &what)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The search goes on after a match for the sake of this test; stopping at the first one
        // would pick between two like-named tables or columns without a word.
        if (found >= 0)
            throw AccessError(u"В базе данных Access "_s + Files::Shown(file) + u' ' + what + u" «"_s + names[found]
                              + u"» и «"_s + names[i]
                              + u"»: их имена различаются только регистром букв, и неясно, какую переносить. "
                                u"Переименуйте или удалите лишнюю в Access и повторите перенос. Каталог не создан."_s);
        found = i;
    }
    return found;
}

// Throws on the first table or column that is missing, ambiguous or of a type the catalogue lacks,
// so a plan returned covers each table of the catalogue. It reads names, types and row counts, not
// the rows.
Plan planFor(const AccessFile &access, const QString &file)
{
    Plan plan;
    const QStringList tables = access.tables();
    QList<bool> used(tables.size(), false);
    for (const TargetTable &target : CatalogueTables()) {
        const qsizetype found = indexOf(tables, target.name, file, u"две таблицы"_s);
        if (found < 0)
            throw AccessError(notCatalogue(file) + u"в ней нет таблицы "_s + target.name + u'.');
        used[found] = true;
        Source source{target, tables[found], {}, {}};
        const QList<AccessFile::Column> columns = access.columns(tables[found]);
        QStringList names;
        for (const AccessFile::Column &column : columns)
            names.append(column.name);
        // Marks the file's columns that found a place; those still unmarked after the loop are
        // reported as left out.
        QList<bool> taken(names.size(), false);
        for (const Target &column : target.columns) {
            const qsizetype at = indexOf(names, column.name, file, u"в таблице "_s + tables[found] + u" два столбца"_s);
            // A column the program added since the Access catalogue's time stays empty.
            if (at < 0 && column.since > 0) {
                source.accessColumns.append(-1);
                continue;
            }
            // Reached only by a column with since of 0, one that the catalogue had from the start;
            // its absence means that the file is something else.
            if (at < 0)
                throw AccessError(notCatalogue(file) + u"в таблице "_s + target.name + u" нет столбца "_s + column.name
                                  + u'.');
            // Refused here, so that converted() has only whole numbers, reals and texts to deal
            // with.
            if (columns[at].kind == AccessFile::Kind::Other)
                throw AccessError(u"Столбец "_s + target.name + u'.' + column.name + u" базы данных Access "_s
                                  + Files::Shown(file) + u" имеет тип «"_s + columns[at].typeName
                                  + u"», которого в каталоге нет. Каталог не создан."_s);
            taken[at] = true;
            source.accessColumns.append(int(at));
            source.read.append(int(at));
        }
        for (qsizetype i = 0; i < names.size(); ++i)
            if (!taken[i])
                plan.leftOut.append(u"столбец "_s + tables[found] + u'.' + names[i]);
        plan.rows += access.rowCount(tables[found]);
        plan.tables.append(source);
    }
    // Prepending puts the unused tables ahead of the columns gathered above, the last such table
    // of the file first.
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (!used[i])
            plan.leftOut.prepend(u"таблица "_s + tables[i]);
    std::stable_partition(plan.leftOut.begin(), plan.leftOut.end(),
                          [](const QString &what) { return what.startsWith(u"таблица"_s); });
    return plan;
}

// A value read that the catalogue's column cannot hold as it is.
[[noreturn]] void doesNotFit(const Source &source, const AccessFile::Value &key, const Target &column,
                             const QString &why)
{
    // A real key is written with 17 significant digits, enough to tell any two doubles apart, so
    // the user can find the very record in Access.
    const QString keyText = key.null                             ? u"без ключа"_s
                            : key.kind == AccessFile::Kind::Real ? u"с ключом "_s + QString::number(key.real, 'g', 17)
                                                                 : u"с ключом "_s + QString::number(key.integer);
    throw AccessError(u"Таблица "_s + source.table.name + u", запись "_s + keyText + u", столбец "_s + column.name
                      + u": "_s + why + u" Каталог не создан; исправьте значение в Access и повторите перенос."_s);
}

// Whether the cast to qint64 is exact. The lower bound, -2^63, is itself a qint64, but 2^63 is one
// past the largest, hence >= on one side and < on the other. 3.0 passes; 3.5, 1e19, infinity and
// NaN do not.
bool integral(double value)
{
    return std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
           && value < 9223372036854775808.0;
}

// Counts a surrogate pair once, by passing over a low half that follows a high one: a letter and
// an emoji take three QChars and count as 2. A half without its partner counts as a character.
qint64 characters(const QString &text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate() || i == 0 || !text[i - 1].isHighSurrogate())
            ++count;
    return count;
}

// Turns one Access value into what is bound to the catalogue's column, or throws naming table,
// record and column; nothing is rounded or cut to fit. The key serves only the message.
Bound converted(const Source &source, const Target &column, const AccessFile::Value &value,
                const AccessFile::Value &key)
{
    using Kind = AccessFile::Kind;
    Bound bound;
    if (value.null) {
        if (column.type == Target::Key)
            doesNotFit(source, key, column, u"нет ключа."_s);
        // A Bound left as constructed stands for NULL, the same one that readAll puts in for a
        // column the file lacks.
        return bound;
    }
    switch (column.type) {
    case Target::Key:
    case Target::Integer:
        if (value.kind == Kind::Text)
            doesNotFit(source, key, column, u"текст «"_s + value.text + u"» вместо числа."_s);
        if (value.kind == Kind::Real && !integral(value.real))
            doesNotFit(source, key, column,
                       u"число "_s + QString::number(value.real, 'g', 17) + u" не целое или слишком велико."_s);
        bound.type = Bound::Integer;
        // The cast is defined only because integral() has already turned away fractions and values
        // out of range.
        bound.integer = value.kind == Kind::Real ? qint64(value.real) : value.integer;
        break;
    case Target::Real:
        if (value.kind == Kind::Text)
            doesNotFit(source, key, column, u"текст «"_s + value.text + u"» вместо числа."_s);
        bound.type = Bound::Real;
        bound.real = value.kind == Kind::Real ? value.real : double(value.integer);
        break;
    case Target::Text: {
        // A number in a column that is text here is written out: 12 becomes "12", and a real keeps
        // 17 significant digits, so 0.1 becomes "0.10000000000000001".
        const QString text = value.kind == Kind::Text   ? value.text
                             : value.kind == Kind::Real ? QString::number(value.real, 'g', 17)
                                                        : QString::number(value.integer);
        // The limit is counted in characters, not in the bytes of the UTF-8 stored: five Cyrillic
        // letters are 5 here and 10 bytes below.
        const qint64 length = characters(text);
        if (length > column.length)
            doesNotFit(source, key, column,
                       u"текст длиннее "_s + QString::number(column.length) + u" знаков ("_s + QString::number(length)
                           + u")."_s);
        bound.type = Bound::Text;
        bound.text = text.toUtf8();
        break;
    }
    }
    return bound;
}

// Reading and writing overlap: the Access rows are read and converted on a
// thread of their own while the engine writes those before them.
class Pipe {
public:
    // False once the writer has stopped.
    bool push(Batch batch)
    {
        std::unique_lock lock(m_mutex);
        // Holds the reader back while 64 batches wait, so that a quick reader does not gather the
        // whole file in memory. A stop also ends the wait, for after it nobody takes batches out.
        m_changed.wait(lock, [this] { return m_batches.size() < 64 || m_stopped; });
        if (m_stopped)
            return false;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
        return true;
    }

    // Throws what the reader met.
    Batch pop()
    {
        std::unique_lock lock(m_mutex);
        // A failure does not overtake the batches queued before it: they are handed out first, and
        // only an empty queue lets the exception through. With neither a batch nor a failure this
        // waits, so the reader must finish each table with its empty batch or call fail().
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_failure; });
        if (m_batches.empty())
            std::rethrow_exception(m_failure);
        Batch batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return batch;
    }

    void fail(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_changed.notify_all();
    }

    // Must come before joining the reader when the writer gives up: a reader waiting for room
    // would otherwise wait for good.
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    // Guards the three members after m_changed. One condition serves both directions, room for the
    // reader and batches for the writer, so each change wakes all who wait.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    std::exception_ptr m_failure;
    bool m_stopped = false;
};

// The reading thread's whole work. Tables go through in the plan's order, the order in which
// fill() takes them out, and each ends with a batch without keys; nothing else in the queue tells
// one table from the next.
void readAll(const AccessFile &access, const Plan &plan, Pipe &pipe)
{
    try {
        for (const Source &source : plan.tables) {
            Batch batch;
            bool writing = true;
            access.read(source.accessName, source.read, [&](const QList<AccessFile::Value> &values) {
                const size_t first = batch.values.size();
                // Moves on only for columns that were read. With accessColumns 0, -1, 2 the row
                // arrives as two values: the first goes to column 0, column 1 gets NULL, the
                // second goes to column 2.
                qsizetype next = 0;
                for (qsizetype i = 0; i < source.accessColumns.size(); ++i)
                    batch.values.push_back(source.accessColumns[i] < 0
                                               ? Bound()
                                               : converted(source, source.table.columns[i], values[next++], values[0]));
                // The row's first value is its key: converted() has refused NULL there and made it
                // an integer. The catalogue's first column must therefore be the key.
                batch.keys.push_back(batch.values[first].integer);
                // The exchange leaves an empty batch for the rows that follow, so a full one is
                // sent once.
                if (batch.keys.size() == BatchRows)
                    writing = pipe.push(std::exchange(batch, {}));
                return writing;
            });
            // Sends the last, partly filled batch and then the empty one that ends the table.
            // Where the rows filled their batches exactly, only the end mark is left to send. A
            // false from either push means that the writer has given up, and the thread ends
            // quietly.
            if (!writing || (!batch.keys.empty() && !pipe.push(std::move(batch))) || !pipe.push({}))
                return;
        }
    } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept here for
        // pop() to throw on the writing side.
        pipe.fail(std::current_exception());
    }
}

// Finds which key is the double one, after the insert has only said that there is one. Sorting a
// copy brings equal keys together: 7, 3, 7 becomes 3, 7, 7, and 7 is named. Where no two are equal
// the message says that the key is unknown.
[[noreturn]] void repeatedKey(const Source &source, std::vector<qint64> keys)
{
    std::sort(keys.begin(), keys.end());
    const auto twice = std::adjacent_find(keys.begin(), keys.end());
    AccessFile::Value key;
    key.null = twice == keys.end();
    key.kind = AccessFile::Kind::Integer;
    key.integer = key.null ? 0 : *twice;
    doesNotFit(source, key, source.table.columns[0], u"ключ повторяется."_s);
}

// In the child: reads the Access file and writes the catalogue at built.
void fill(const QString &accessFile, const QString &built, const QString &shown, ChildProcess::Channel &channel)
{
    const AccessFile access(accessFile);
    const Plan plan = planFor(access, accessFile);
    Writer writer(built, shown);
    qint64 done = 0;
    channel.progress(0, plan.rows);
    Pipe pipe;
    // From here to a join no exception may pass uncaught: destroying a std::thread that is still
    // joinable ends the process. The reader also uses access, plan and pipe by reference, and they
    // must outlive it.
    std::thread reader([&] { readAll(access, plan, pipe); });
    try {
        for (const Source &source : plan.tables) {
            Inserter inserter(source.table, writer);
            for (Batch batch = pipe.pop(); !batch.keys.empty(); batch = pipe.pop()) {
                if (!inserter.write(batch))
                    repeatedKey(source, inserter.keys());
                // Reports when the count passes a multiple of 4096, whatever the batch size: from
                // 4000 to 4200 the quotient goes from 0 to 1 and progress is sent, from 4200 to
                // 4400 it stays 1.
                const qint64 before = done;
                done += qint64(batch.keys.size());
                if (before / 4096 != done / 4096)
                    channel.progress(done, plan.rows);
            }
            // Rows the reader passed over on a damaged page are missed here.
            const qint64 counted = access.rowCount(source.accessName);
            if (qint64(inserter.keys().size()) != counted)
                throw AccessError(u"Файл базы данных Access "_s + Files::Shown(accessFile) + u" повреждён: в таблице "_s
                                  + source.accessName + u" прочитано строк: "_s
                                  + QString::number(inserter.keys().size()) + u" из "_s + QString::number(counted)
                                  + u". Каталог не создан."_s);
            writer.index(source.table.name);
            Check(writer, source.table, inserter.keys());
        }
    } catch (...) {
        pipe.stop();
        reader.join();
        throw;
    }
    reader.join();
    writer.close();
    channel.progress(done, plan.rows);
    for (const QString &what : plan.leftOut)
        channel.note(what);
    // Must be the last note: convert() takes the final one for the count and leaves the others as
    // the list of what was left out.
    channel.note(RowsNote + QString::number(done));
}

// Time and memory enough for any whole file; a reader looping on a damaged
// one, or taking memory without end, is stopped.
ChildProcess::Limits limitsFor(const QString &file)
{
    // Both limits grow with the file: one of 100 MiB gets 60 + 100 = 160 for time, and 1 GiB + 200
    // MiB of memory.
    const qint64 size = QFileInfo(file).size();
    return {60 + int(size >> 20), (qint64(1) << 30) + 2 * size};
}

QString crashed(const QString &file)
{
    return u"Файл базы данных Access "_s + Files::Shown(file)
           + u" повреждён: его не удалось прочитать. Откройте его в Microsoft Access, выполните «Сжать и "
             u"восстановить базу данных» и повторите перенос."_s;
}

// Runs fill() in the child and takes its notes apart. The new file belongs to the caller, who
// still has to place it; the child is given only its name.
Converted convert(const QString &accessFile, Files::NewFile &built, const QString &shown, const Progress &progress)
{
    const QString name = built.name();
    QStringList notes =
        ChildProcess::Run([&](ChildProcess::Channel &channel) { fill(accessFile, name, shown, channel); }, progress,
                          limitsFor(accessFile), crashed(accessFile));
    Converted converted;
    // The last note, "rows 1234", loses its prefix and gives 1234; the notes that remain are what
    // was left out.
    converted.rows = notes.takeLast().mid(RowsNote.size()).toLongLong();
    converted.leftOut = notes;
    return converted;
}

// "films-access.mdb", then "films-access (2).mdb"...
QString keptName(const QString &file, int n)
{
    // The complete base name drops only the last extension, so "films.old.mdb" becomes
    // "films.old-access.mdb"; a file without an extension gets no dot.
    const QFileInfo info(file);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.dir().filePath(info.completeBaseName() + u"-access"_s
                               + (n > 1 ? u" ("_s + QString::number(n) + u')' : QString()) + suffix);
}

// A second name for the Access file: its bytes stay where they are.
QString keepBeside(const QString &file)
{
    for (int n = 1;; ++n) {
        const QString kept = keptName(file, n);
        if (Files::SecondName(file, kept))
            return kept;
        // Tells a taken name from a real failure. lstat finds a dangling symbolic link too, so
        // such a name counts as taken and the next number is tried; if nothing is there, another
        // number would not help and the loop ends in an error.
        struct stat status;
        if (::lstat(QFile::encodeName(kept).constData(), &status) == 0) {
            // The second name a conversion killed before its end gave it.
            if (S_ISREG(status.st_mode) && Files::IdentityOf(file) == Files::Identity{status.st_dev, status.st_ino})
                return kept;
            continue;
        }
        throw AccessError(u"Не удалось сохранить прежний файл "_s + Files::Shown(file) + u" как "_s + Files::Shown(kept)
                          + u". Каталог не изменён."_s);
    }
}

} // namespace

// Makes the plan and throws it away: the errors that planFor meets are the whole answer.
void Recognise(const QString &accessFile, const Progress &progress)
{
    ChildProcess::Run(
        [&](ChildProcess::Channel &) {
            const AccessFile access(accessFile);
            planFor(access, accessFile);
        },
        progress, limitsFor(accessFile), crashed(accessFile));
}

// The order keeps a whole file under the name throughout: the new catalogue is built under another
// name, the Access file gets its second name, and only then does the new one take the place of the
// first. A failure before the last step leaves the name as it was.
Converted InPlace(const QString &file, const Progress &progress)
{
    const QString shown = Files::Shown(file);
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        throw AccessError(u"Не удаётся прочитать файл "_s + shown + u": "_s + Files::Reason(errno) + u'.');
    // Remembered before the long conversion and compared after it, to notice that another program
    // has put a different file under this name meanwhile.
    const auto original = Files::IdentityOf(file);
    Files::RemoveLeftovers(file);
    try {
        // Keeps the permission bits and drops the file type: 0100644 becomes 0644, so the new
        // catalogue is as open to others as the old file was.
        Files::NewFile built(file, status.st_mode & 07777);
        Converted converted = convert(file, built, shown, progress);
        converted.keptAs = keepBeside(file);
        Files::TestPoint("conversion-kept");
        // The second name is taken away again on this path, since it was given to whatever stood
        // under the name by then.
        if (Files::IdentityOf(file) != original) {
            ::unlink(QFile::encodeName(converted.keptAs).constData());
            throw AccessError(u"Файл "_s + shown
                              + u" заменён другой программой во время переноса. Каталог не "
                                u"создан; запустите программу снова."_s);
        }
        built.place(true);
        return converted;
    } catch (const std::system_error &error) {
        throw AccessError(FailedToMake(file, error.code().value()));
    }
}

// The Access file is only read, and nothing is replaced: the name is looked at before the work
// begins, and place() is asked once more at its end.
Converted ToNewFile(const QString &accessFile, const QString &newFile, const Progress &progress)
{
    struct stat status;
    if (::lstat(QFile::encodeName(newFile).constData(), &status) == 0 || errno != ENOENT)
        throw AccessError(u"Файл "_s + Files::Shown(newFile)
                          + u" уже есть; перенос пишет только в новый файл. Укажите другое имя."_s);
    Files::RemoveLeftovers(newFile);
    try {
        Files::NewFile built(newFile, std::nullopt);
        Converted converted = convert(accessFile, built, Files::Shown(newFile), progress);
        // Told not to replace, place() reports a name that was taken during the conversion, which
        // the look at the start could not foresee.
        if (!built.place(false))
            throw AccessError(u"Файл "_s + Files::Shown(newFile)
                              + u" появился во время переноса; он не изменён. Укажите другое имя."_s);
        return converted;
    } catch (const std::system_error &error) {
        throw AccessError(FailedToMake(newFile, error.code().value()));
    }
}

} // namespace AccessImport
