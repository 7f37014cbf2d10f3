/*
 * Reads a CSV list of films and adds them to the catalogue. Blocks of bytes pass through a state
 * machine that builds fields, records and at last a Sheet, whose titles suggest what each column
 * holds. A planning pass turns the rows into films and gathers the reasons against a row instead
 * of stopping at the first. The dry run and the write share this pass: the write repeats it inside
 * its transaction and uses the keys it loaded to make each missing actor or category once. A file
 * or a choice of columns that cannot be used ends in CsvError.
 */
#include "data/CsvImport.h"

#include "data/DataAccess.h"
#include "platform/db/Files.h"
#include "platform/db/TextRules.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace CsvImport {

namespace {

// The catalogue's own length limit of Actor.Name and Category.Name.
constexpr qsizetype NameLength = 50;

QString tooLarge(const QString &shown)
{
    return u"Файл "_s + shown + u" больше "_s + QString::number(MostFileBytes >> 20)
           + u" МБ: это не список фильмов для загрузки."_s;
}

// The file's bytes a block at a time: never more of it in memory than a block
// beside what has been taken apart.
class Bytes {
public:
    Bytes(int fd, const QString &shown) : m_fd(fd), m_shown(shown) {}

    // Gives 0 to 255, or -1 at the end of the file. The cast matters: a plain char of 0xFF may be
    // negative and would pass for the end.
    int next() { return m_at < m_end || fill() ? static_cast<unsigned char>(m_block[m_at++]) : -1; }
    // Like next(), but the byte stays to be read. It may load the following block, so a pair split
    // between two blocks is still seen.
    int peek() { return m_at < m_end || fill() ? static_cast<unsigned char>(m_block[m_at]) : -1; }

    // UTF-8's byte order mark, at the start.
    void skipMark()
    {
        // Loads the first block, for nothing has been read yet; an empty file simply leaves
        // nothing to compare.
        peek();
        if (m_end - m_at >= 3 && std::memcmp(m_block + m_at, "\xEF\xBB\xBF", 3) == 0)
            m_at += 3;
    }

    // The separator, from what the first line (its first block) has more of
    // outside quotes; a comma where it has neither.
    char separator()
    {
        // Only looks, taking nothing from the block, so the titles are still read in full
        // afterwards. In "a;b;c,d" two semicolons beat one comma; a tie goes to the comma. A
        // doubled quote flips the flag twice and so changes nothing, and a line break inside
        // quotes does not end the scan.
        peek();
        qsizetype commas = 0, semicolons = 0;
        bool quoted = false;
        for (qsizetype i = m_at; i < m_end && (quoted || (m_block[i] != '\n' && m_block[i] != '\r')); ++i) {
            if (m_block[i] == '"')
                quoted = !quoted;
            else if (!quoted && m_block[i] == ',')
                ++commas;
            else if (!quoted && m_block[i] == ';')
                ++semicolons;
        }
        return semicolons > commas ? ';' : ',';
    }

private:
    // Called only when the block is used up, since it overwrites it. False means the end of the
    // file; a read broken off by a signal is tried again, and other errors throw.
    bool fill()
    {
        ssize_t got;
        do
            got = ::read(m_fd, m_block, sizeof m_block);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw CsvError(u"Не удаётся прочитать файл "_s + m_shown + u": "_s + Files::Reason(errno) + u'.');
        m_read += got;
        // A file that grows while it is read is held to the same limit.
        if (m_read > MostFileBytes)
            throw CsvError(tooLarge(m_shown));
        m_at = 0;
        m_end = got;
        return got > 0;
    }

    // Borrowed: Read() opened it and closes it.
    int m_fd;
    QString m_shown;
    char m_block[1 << 16];
    qsizetype m_at = 0, m_end = 0;
    qint64 m_read = 0;
};

// A cell as the catalogue takes it.
QString cleaned(QString text)
{
    // Line breaks within a quoted cell become spaces before trimming, so those at either end
    // vanish as well.
    text.replace(u'\n', u' ');
    text = text.trimmed();
    // What a spreadsheet exports as '=1+2 it showed as the text =1+2.
    if (text.size() >= 2 && text[0] == u'\'' && u"=+-@"_s.contains(text[1]))
        text.remove(0, 1);
    return text;
}

// Takes the file apart in one pass, a byte at a time. Working on bytes is sound because in UTF-8
// no part of a longer character equals a quote, a separator or a line break. An object serves for
// one read(), which moves the sheet out.
class SheetReader {
public:
    SheetReader(int fd, const QString &shown, const Progress &progress)
        : m_bytes(fd, shown), m_shown(shown), m_progress(progress)
    {
    }

    Sheet read()
    {
        m_bytes.skipMark();
        const char separator = m_bytes.separator();
        m_sheet.separator = QLatin1Char(separator);
        // Plain is a field without an opening quote; AfterQuote has just seen a quote inside a
        // quoted field, and only the next byte tells whether it closed the field or was the first
        // of a doubled pair.
        enum class State { FieldStart, Plain, Quoted, AfterQuote } state = State::FieldStart;
        for (int c; (c = m_bytes.next()) >= 0;) {
            if (c == 0)
                throw at(m_line, u"в файле нулевой байт: это не текст, а файл другого рода."_s);
            const bool lineBreak = c == '\n' || c == '\r';
            // CR LF counts as one break: the LF is swallowed here, otherwise each line would be
            // counted twice. A CR alone is a break too.
            if (c == '\r' && m_bytes.peek() == '\n')
                m_bytes.next();
            // Inside quotes separators and breaks are content. The line count still goes on, so
            // that later messages name the right line of the file.
            if (state == State::Quoted) {
                if (c == '"')
                    state = State::AfterQuote;
                else
                    append(lineBreak ? '\n' : char(c), true);
                m_line += lineBreak;
                continue;
            }
            // For "a ""b""" the second quote leads here, the third puts one quote into the field
            // and goes back to Quoted; the text comes out as a "b". A separator or a break falls
            // through to the code below, which ends the field.
            if (state == State::AfterQuote) {
                if (c == '"') {
                    append('"', true);
                    state = State::Quoted;
                    continue;
                }
                if (c != separator && !lineBreak)
                    throw at(m_line, u"после кавычки, которой закрыто поле, идёт ещё текст; кавычка внутри поля "
                                     u"в кавычках пишется дважды (\"\")."_s);
            }
            // Kept for messages: a quoted field may run over many lines, and its beginning is
            // where a missing quote has to be looked for.
            if (state == State::FieldStart)
                m_fieldLine = m_line;
            // A quote opens a field only as its first byte; further on, as in 5" disc, it is an
            // ordinary character.
            if (state == State::FieldStart && c == '"') {
                state = State::Quoted;
            } else if (c == separator) {
                endField();
                state = State::FieldStart;
            } else if (lineBreak) {
                endField();
                endRecord();
                // The next record starts on the line after this break, whereas m_line may run
                // ahead of it within quoted fields.
                m_recordLine = ++m_line;
                state = State::FieldStart;
            } else {
                append(char(c), false);
                state = State::Plain;
            }
        }
        if (state == State::Quoted)
            throw at(m_fieldLine, u"кавычка, которой открыто поле, не закрыта до конца файла."_s);
        // Finishes a last line that has no break. After a closing break the state is FieldStart
        // and the record empty, so no extra row appears; after "a," the record holds one field,
        // and the empty second one is added.
        if (state != State::FieldStart || !m_record.isEmpty()) {
            endField();
            endRecord();
        }
        if (m_titlesRead && m_sheet.rows.isEmpty())
            throw CsvError(u"В файле "_s + m_shown + u" нет ни одной строки с фильмом после строки заголовков."_s);
        if (!m_titlesRead)
            throw CsvError(u"Файл "_s + m_shown + u" пуст."_s);
        return std::move(m_sheet);
    }

private:
    // Makes the error without throwing it; the callers write the throw themselves.
    CsvError at(qint64 line, const QString &what) const
    {
        return CsvError(u"Строка "_s + QString::number(line) + u" файла "_s + m_shown + u": "_s + what);
    }

    void append(char c, bool quoted)
    {
        m_field.append(c);
        // A quote not closed takes the rest of the file into its field.
        if (m_field.size() > MostFieldBytes)
            throw at(m_fieldLine, u"поле длиннее "_s + QString::number(MostFieldBytes)
                                      + u" байт, а в каталоге таких длинных текстов нет"_s
                                      + (quoted ? u"; возможно, не закрыта кавычка, которой оно открыто."_s : u"."_s));
    }

    void endField()
    {
        // The decoder serves all fields, so it is reset before each: an error in one must not be
        // reported for another. A field is decoded only when complete, so no character is cut in
        // two.
        m_utf8.resetState();
        const QString text = m_utf8(m_field);
        if (m_utf8.hasError())
            throw at(m_fieldLine, u"текст не в кодировке UTF-8 (возможно, в Windows-1251). Сохраните файл в "
                                  u"кодировке UTF-8 (в электронной таблице — «CSV UTF-8») и загрузите его снова."_s);
        m_field.clear();
        // Tested before adding, so exactly MostColumns fields are allowed and the next one is
        // refused.
        if (m_record.size() == MostColumns)
            throw at(m_recordLine, u"полей больше "_s + QString::number(MostColumns) + u'.');
        m_record.append(cleaned(text));
    }

    void endRecord()
    {
        // Empties m_record at once, so that the early returns below also leave it ready for the
        // next record.
        QStringList record = std::exchange(m_record, {});
        if (std::all_of(record.cbegin(), record.cend(), [](const QString &cell) { return cell.isEmpty(); }))
            return; // a blank line, or a spreadsheet's empty row
        // The first record that is not blank holds the titles, even if empty lines stand above it.
        if (!m_titlesRead) {
            m_sheet.titles = std::move(record);
            m_titlesRead = true;
            return;
        }
        if (m_sheet.rows.size() == MostFilms)
            throw at(m_recordLine,
                     u"в файле больше "_s + QString::number(MostFilms) + u" фильмов; разделите его на части."_s);
        m_sheet.rows.append({m_recordLine, std::move(record)});
        // Sent once in 1,024 rows, with a total of 0, since the number of rows is not known before
        // the end.
        if (m_progress && m_sheet.rows.size() % 1024 == 0)
            m_progress(m_sheet.rows.size(), 0);
    }

    Bytes m_bytes;
    QString m_shown;
    // A reference: the caller's function must outlive the reader.
    const Progress &m_progress;
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    Sheet m_sheet;
    bool m_titlesRead = false;
    QByteArray m_field;
    QStringList m_record;
    qint64 m_line = 1, m_recordLine = 1, m_fieldLine = 1;
};

// Letters and digits alone, in lower case, "ё" as "е": "№ коробки" is "коробки".
QString bareTitle(const QString &title)
{
    // Each run of other characters becomes one space between words and none at the ends: "Название
    // (рус.)" gives "название рус". A gap is only noted and is written before the next letter,
    // which is why a closing bracket leaves nothing behind.
    QString bare;
    bool gap = false;
    for (QChar ch : title.toLower()) {
        if (!ch.isLetterOrNumber()) {
            gap = true;
            continue;
        }
        if (gap && !bare.isEmpty())
            bare += u' ';
        bare += ch == u'ё' ? u'е' : ch;
        gap = false;
    }
    return bare;
}

const QHash<QString, Column> &knownTitles()
{
    // Built once, at the first call. The titles pass through bareTitle() as those of a file do, so
    // the two meet in the same form.
    static const QHash<QString, Column> known = [] {
        const std::pair<Column, QStringList> names[] = {
            {Column::Title,
             {u"Название"_s, u"Название фильма"_s, u"Русское название"_s, u"Название (рус.)"_s, u"Фильм"_s, u"Title"_s,
              u"Name"_s, u"Film"_s, u"Russian title"_s}},
            {Column::EnglishTitle,
             {u"Название (англ.)"_s, u"Английское название"_s, u"Название на английском"_s, u"Оригинальное название"_s,
              u"English title"_s, u"Original title"_s, u"Title (English)"_s}},
            {Column::Time,
             {u"Время"_s, u"Длительность"_s, u"Продолжительность"_s, u"Time"_s, u"Running time"_s, u"Runtime"_s,
              u"Duration"_s, u"Length"_s}},
            {Column::Note,
             {u"Примечание"_s, u"Примечания"_s, u"Заметки"_s, u"Note"_s, u"Notes"_s, u"Comment"_s, u"Comments"_s}},
            {Column::Box, {u"Коробка"_s, u"№ коробки"_s, u"Номер коробки"_s, u"Box"_s, u"Box number"_s}},
            {Column::Actors, {u"Актёры"_s, u"Актёр"_s, u"В ролях"_s, u"Actors"_s, u"Actor"_s, u"Cast"_s}},
            {Column::Categories,
             {u"Категории"_s, u"Категория"_s, u"Жанр"_s, u"Жанры"_s, u"Categories"_s, u"Category"_s, u"Genre"_s,
              u"Genres"_s}},
        };
        QHash<QString, Column> known;
        for (const auto &[column, titles] : names)
            for (const QString &title : titles)
                known.insert(bareTitle(title), column);
        return known;
    }();
    return known;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Texts ordered, and the same, as the catalogue's NOCASE has them.
struct ByTextRules {
    bool operator()(const QByteArray &a, const QByteArray &b) const
    {
        return TextRules::compare(a.constData(), size_t(a.size()), b.constData(), size_t(b.size())) < 0;
    }
    bool operator()(const std::pair<QByteArray, QByteArray> &a, const std::pair<QByteArray, QByteArray> &b) const
    {
        // The second texts decide only where neither first text comes before the other, that is,
        // where the rules hold them equal.
        return (*this)(a.first, b.first) || (!(*this)(b.first, a.first) && (*this)(a.second, b.second));
    }
};
// A table's rows by their text: the first key of each text.
using Keys = std::map<QByteArray, qint64, ByTextRules>;

Keys keysByName(const QString &table, const QString &keyField, const QString &nameField)
{
    Query query(DA->ADOCn, u"CsvImport"_s);
    query.SQL.Add(u"SELECT "_s + keyField + u", "_s + nameField + u" FROM "_s + table);
    // The order matters: emplace keeps the entry already there, so of several rows with the same
    // text the one with the lowest key is used.
    query.SQL.Add(u"ORDER BY "_s + keyField);
    query.Open();
    Keys keys;
    for (query.First(); !query.Eof(); query.Next())
        keys.emplace(utf8(query.FieldByName(nameField).AsString()), query.FieldByName(keyField).AsLargeInt());
    return keys;
}

// Every film's title and English title, and the line of the file that first
// named it (0: the catalogue holds it).
using Titles = std::map<std::pair<QByteArray, QByteArray>, qint64, ByTextRules>;

Titles filmTitles()
{
    Query query(DA->ADOCn, u"CsvImport"_s);
    query.SQL.Add(u"SELECT NameR, NameE FROM Film"_s);
    query.Open();
    Titles titles;
    for (query.First(); !query.Eof(); query.Next())
        titles.emplace(
            std::pair{utf8(query.FieldByName(u"NameR"_s).AsString()), utf8(query.FieldByName(u"NameE"_s).AsString())},
            0);
    return titles;
}

// Counts code points, not QChars: an emoji is 1 here although QString::size() says 2.
qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

// A text of the file in a message: its start, when it is long.
QString quoted(const QString &text)
{
    constexpr qsizetype Shown = 40;
    return u"«"_s + (characters(text) > Shown ? text.left(Shown) + u'…' : text) + u"»"_s;
}

// A running time as the fraction of a day; 0 for none, nothing where the text
// is no running time.
std::optional<double> runningTime(const QString &text)
{
    // An empty cell is a valid time of 0, which the write stores as NULL; only an empty optional
    // means a mistake.
    if (text.isEmpty())
        return 0.0;
    static const QRegularExpression forms(u"^([0-9]{1,2}):([0-5][0-9])(?::([0-5][0-9]))?$|^([0-9]{1,4})$"_s);
    const QRegularExpressionMatch match = forms.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // "1:45" gives 3600 + 45 * 60 = 6300 seconds, and so does "105", taken as minutes. Seconds
    // left out are an empty capture, which toInt() makes 0.
    const int seconds = match.hasCaptured(4) ? match.captured(4).toInt() * 60
                                             : match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60
                                                   + match.captured(3).toInt();
    // A day or more does not fit: "1439" minutes make 86340 seconds and pass, "1440" and "24:00"
    // make 86400 and are refused.
    if (seconds >= 24 * 3600)
        return std::nullopt;
    return seconds / 86400.0;
}

// The names of a cell, each once: parted by ";" where there is one (so that
// "Бодров, Сергей; Тоту, Одри" keeps its commas), else by ",".
QStringList namesOf(const QString &cell)
{
    const QChar parting = cell.contains(u';') ? u';' : u',';
    QStringList names;
    // Compares as the catalogue does, so a name repeated in another letter case is dropped and the
    // first spelling kept. Without this a film would be linked twice to one actor.
    std::set<QByteArray, ByTextRules> seen;
    for (const QString &part : cell.split(parting)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && seen.insert(utf8(name)).second)
            names.append(name);
    }
    return names;
}

QString filmNamed(const TFilmRec &rec)
{
    QStringList names;
    for (const QString &name : {rec.NameR.str(), rec.NameE.str()})
        if (!name.isEmpty())
            names.append(quoted(name));
    return u"фильм "_s + names.join(u" / "_s);
}

// Columns are numbered from 1 for the user: index 2 titled "Время" is shown as 3 («Время»).
QString columnNamed(const Sheet &sheet, qsizetype at)
{
    const QString title = at < sheet.titles.size() ? sheet.titles[at] : QString();
    return QString::number(at + 1) + (title.isEmpty() ? QString() : u" ("_s + quoted(title) + u')');
}

// The dry run's result, with what the write needs besides.
struct Plan {
    Checked checked;
    // Loaded from the catalogue by planFor; during a write they also take in the names made on the
    // way.
    Keys actors, categories;
};

// The one set of rules behind both Check() and Write(). A wrong choice of columns throws at once,
// for it spoils every row; a fault in one row goes to the refused list and the rest are still
// examined. Nothing is written here.
Plan planFor(const Sheet &sheet, const QList<Column> &columns)
{
    // From a meaning to the position of its column. Each may be chosen once, save None, which is
    // passed over and may be repeated.
    QHash<Column, qsizetype> where;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i] == Column::None)
            continue;
        if (where.contains(columns[i]))
            throw CsvError(u"Столбцы "_s + columnNamed(sheet, where[columns[i]]) + u" и "_s + columnNamed(sheet, i)
                           + u" оба выбраны как «"_s + Caption(columns[i])
                           + u"»: для одного из них выберите другое."_s);
        where.insert(columns[i], i);
    }
    if (!where.contains(Column::Title) && !where.contains(Column::EnglishTitle))
        throw CsvError(u"Не выбран столбец с названием фильма: укажите, какой столбец — «"_s + Caption(Column::Title)
                       + u"» или «"_s + Caption(Column::EnglishTitle) + u"»."_s);

    Plan plan;
    const Keys boxes = keysByName(u"Box"_s, u"IndBox"_s, u"Nomer"_s);
    plan.actors = keysByName(u"Actor"_s, u"IndAct"_s, u"Name"_s);
    plan.categories = keysByName(u"Category"_s, u"IndCat"_s, u"Name"_s);
    Titles titles = filmTitles();
    for (const Sheet::Row &row : sheet.rows) {
        const auto cell = [&](Column column) {
            // A column not chosen and a row that is too short both give an empty cell, so
            // spreadsheets may leave off empty cells at the end.
            const qsizetype at = where.value(column, -1);
            return at >= 0 && at < row.cells.size() ? row.cells[at] : QString();
        };
        QStringList why;
        // Cells beyond the titles matter only if they hold text, often the sign of a separator
        // inside an unquoted field. Empty ones do no harm, and one reason for the row is enough.
        for (qsizetype i = sheet.titles.size(); i < row.cells.size(); ++i)
            if (!row.cells[i].isEmpty()) {
                why.append(u"полей больше, чем столбцов в первой строке ("_s + QString::number(sheet.titles.size())
                           + u')');
                break;
            }
        const auto fits = [&](Column column, qsizetype length, const QString &text) {
            if (characters(text) > length)
                why.append(u"«"_s + Caption(column) + u"» длиннее "_s + QString::number(length) + u" знаков ("_s
                           + QString::number(characters(text)) + u')');
        };
        Film film;
        film.line = row.line;
        // The limit comes from the field's own type, so it follows a change of the record. The
        // text is measured before it is assigned, and the film is used only if no reason was
        // noted.
        const auto take = [&](Column column, auto &field) {
            const QString text = cell(column);
            fits(column, std::remove_reference_t<decltype(field)>::capacity, text);
            field = text;
        };
        take(Column::Title, film.rec.NameR);
        take(Column::EnglishTitle, film.rec.NameE);
        take(Column::Note, film.rec.Prim);
        if (film.rec.NameR.str().isEmpty() && film.rec.NameE.str().isEmpty())
            why.append(u"нет названия фильма"_s);
        // Tests whether there is a value, not whether it is zero: an empty cell gives 0.0 and is
        // accepted.
        if (const std::optional<double> time = runningTime(cell(Column::Time)))
            film.rec.STime = *time;
        else
            why.append(u"время "_s + quoted(cell(Column::Time))
                       + u" записано не как Ч:ММ, Ч:ММ:СС или число минут (меньше суток)"_s);
        if (const QString box = cell(Column::Box); !box.isEmpty()) {
            // Boxes are only looked up, never made, unlike actors and categories: a number the
            // catalogue does not hold refuses the row.
            if (const auto found = boxes.find(utf8(box)); found != boxes.end())
                film.rec.toBox = found->second;
            else
                why.append(u"нет коробки "_s + quoted(box));
        }
        const auto names = [&](Column column, const QString &whose) {
            const QStringList names = namesOf(cell(column));
            for (const QString &name : names)
                if (characters(name) > NameLength)
                    why.append(whose + u' ' + quoted(name) + u" длиннее "_s + QString::number(NameLength)
                               + u" знаков ("_s + QString::number(characters(name)) + u')');
            return names;
        };
        film.actors = names(Column::Actors, u"имя актёра"_s);
        film.categories = names(Column::Categories, u"категория"_s);
        // Leaves before the titles are noted, so a refused row does not make a later good row with
        // the same titles look like a repetition.
        if (!why.isEmpty()) {
            plan.checked.refused.append({row.line, why.join(u"; "_s) + u'.'});
            continue;
        }
        const auto [named, isNew] = titles.emplace(std::pair{utf8(film.rec.NameR), utf8(film.rec.NameE)}, row.line);
        if (!isNew) {
            film.present = true;
            plan.checked.present.append(
                {row.line,
                 filmNamed(film.rec)
                     + (named->second == 0 ? u" уже есть в каталоге."_s
                                           : u" уже есть в строке "_s + QString::number(named->second) + u'.')});
        }
        // A film already present stays in the list, marked; whether it is added is decided by the
        // caller of Write().
        plan.checked.films.append(std::move(film));
    }
    return plan;
}

// The writes of one import, each statement prepared once.
class Writer {
public:
    // Keeps a reference to the plan and adds new names to its keys, so the plan must outlive the
    // writer.
    explicit Writer(Plan &plan) : m_plan(plan)
    {
        m_film.SQL.Add(u"INSERT INTO Film (NameR, NameE, Prim, toBox, toDir, STime)"_s);
        m_film.SQL.Add(u"VALUES (:NameR, :NameE, :Prim, :toBox, 0, :STime)"_s);
        m_actor.SQL.Add(u"INSERT INTO Actor (Name) VALUES (:Name)"_s);
        m_category.SQL.Add(u"INSERT INTO Category (Name) VALUES (:Name)"_s);
        m_actorLink.SQL.Add(u"INSERT INTO ListAct (toFilm, toAct) VALUES (:toFilm, :toAct)"_s);
        m_categoryLink.SQL.Add(u"INSERT INTO ListCat (toFilm, toCat) VALUES (:toFilm, :toCat)"_s);
        m_box.SQL.Add(u"UPDATE Box SET IndBox = IndBox WHERE IndBox = :IndBox"_s);
    }

    // The box stays until the transaction ends: a write that changes nothing
    // holds its row on a server (on the file the transaction holds it all).
    void holdBox(qint64 box)
    {
        // A key of 0 or less means no box, and a box already held needs no second statement
        // however many films go into it.
        if (box <= 0 || !m_held.insert(box).second)
            return;
        m_box.Parameters.ParamByName(u"IndBox"_s).Value = box;
        // No row changed means that the box is gone since the plan was made; going on would leave
        // the film pointing at nothing.
        if (m_box.ExecSQL() == 0)
            throw CsvError(u"Другая программа удалила коробку, в которую должен попасть фильм, после проверки "
                           u"файла. Ничего не записано; проверьте файл снова."_s);
    }

    void add(const Film &film)
    {
        const TFilmRec &rec = film.rec;
        // The film goes in first, because the link rows below need its key. A time of 0 is stored
        // as NULL.
        const qint64 key = insert(m_film, {{u"NameR"_s, rec.NameR.str()},
                                           {u"NameE"_s, rec.NameE.str()},
                                           {u"Prim"_s, rec.Prim.str()},
                                           {u"toBox"_s, rec.toBox},
                                           {u"STime"_s, rec.STime > 0 ? QVariant(rec.STime) : QVariant()}});
        // entry() runs while the arguments are being made, so a new actor is inserted and its key
        // known before the link is bound and written. The film's key was saved earlier and is not
        // disturbed by these inserts.
        for (const QString &name : film.actors)
            insert(m_actorLink, {{u"toFilm"_s, key}, {u"toAct"_s, entry(m_plan.actors, m_actor, name)}});
        for (const QString &name : film.categories)
            insert(m_categoryLink, {{u"toFilm"_s, key}, {u"toCat"_s, entry(m_plan.categories, m_category, name)}});
    }

private:
    // The key must be read straight after the statement, before another insert replaces it. For
    // link rows the result is simply not used.
    static qint64 insert(Query &statement, std::initializer_list<std::pair<QString, QVariant>> values)
    {
        for (const auto &[name, value] : values)
            statement.Parameters.ParamByName(name).Value = value;
        statement.ExecSQL();
        return DA->ADOCn.lastInsertKey();
    }

    // The actor or category of this name, made where the catalogue has none.
    static qint64 entry(Keys &keys, Query &make, const QString &name)
    {
        // A new name enters the map with 0 and gets its real key once the row is made, so the next
        // film that names the same person finds that key instead of inserting a second row.
        const auto [found, isNew] = keys.emplace(utf8(name), 0);
        if (isNew)
            found->second = insert(make, {{u"Name"_s, name}});
        return found->second;
    }

    Plan &m_plan;
    Query m_film{DA->ADOCn, u"CsvImport"_s}, m_actor{DA->ADOCn, u"CsvImport"_s}, m_category{DA->ADOCn, u"CsvImport"_s},
        m_actorLink{DA->ADOCn, u"CsvImport"_s}, m_categoryLink{DA->ADOCn, u"CsvImport"_s},
        m_box{DA->ADOCn, u"CsvImport"_s};
    // The boxes held so far in this transaction.
    std::set<qint64> m_held;
};

} // namespace

Sheet Read(const QString &file, const Progress &progress)
{
    const QString shown = Files::Shown(file);
    QString kind;
    // A negative result with kind filled in means that something other than a regular file stands
    // there; otherwise errno holds the reason.
    const int fd = Files::OpenRegular(file, O_RDONLY, true, &kind);
    if (fd < 0) {
        if (!kind.isEmpty())
            throw CsvError(shown + u" — это "_s + kind + u", а не файл."_s);
        throw CsvError(u"Не удаётся прочитать файл "_s + shown + u": "_s + Files::Reason(errno) + u'.');
    }
    // Closes the file on each way out, the exceptions of the reader among them.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status;
    // Spares reading a file whose size already rules it out. It is no more than a shortcut: the
    // reader counts the bytes again, so a failed fstat is not an error here.
    if (::fstat(fd, &status) == 0 && status.st_size > MostFileBytes)
        throw CsvError(tooLarge(shown));
    Sheet sheet = SheetReader(fd, shown, progress).read();
    sheet.file = file;
    return sheet;
}

const QList<Column> &Columns()
{
    static const QList<Column> all = {Column::None, Column::Title, Column::EnglishTitle, Column::Time,
                                      Column::Note, Column::Box,   Column::Actors,       Column::Categories};
    return all;
}

QString Caption(Column column)
{
    switch (column) {
    case Column::None:
        return u"— не загружать —"_s;
    case Column::Title:
        return u"Название"_s;
    case Column::EnglishTitle:
        return u"Название (англ.)"_s;
    case Column::Time:
        return u"Время"_s;
    case Column::Note:
        return u"Примечание"_s;
    case Column::Box:
        return u"Коробка"_s;
    case Column::Actors:
        return u"Актёры"_s;
    case Column::Categories:
        return u"Категории"_s;
    }
    return {};
}

// Gives one entry for each title, in the same order, since planFor() takes the position in this
// list for the position of the cell. With "Название" and "Title" side by side, the first becomes
// Title and the second None.
QList<Column> Recognise(const QStringList &titles)
{
    QList<Column> columns;
    for (const QString &title : titles) {
        const Column column = knownTitles().value(bareTitle(title), Column::None);
        // A second column of the same title is the user's to choose.
        columns.append(columns.contains(column) ? Column::None : column);
    }
    return columns;
}

QString Shown(const Note &note)
{
    return u"Строка "_s + QString::number(note.line) + u": "_s + note.text;
}

QString Shown(const QList<Note> &notes)
{
    QStringList lines;
    for (const Note &note : notes)
        lines.append(Shown(note));
    return lines.join(u'\n');
}

// The keys loaded for the plan are dropped; a later Write() loads them afresh.
Checked Check(const Sheet &sheet, const QList<Column> &columns)
{
    return planFor(sheet, columns).checked;
}

// Adds all the chosen films or none: commit() is the last step, and an exception, be it from a
// refused row, a lost box or the progress function, leaves before it. Returns how many films were
// added.
qsizetype Write(const Sheet &sheet, const QList<Column> &columns, bool alsoPresent, const Progress &progress)
{
    Transaction together(DA->ADOCn);
    // Checked again inside the transaction: what the write relies on is as
    // the file holds it while it writes.
    Plan plan = planFor(sheet, columns);
    // One refused row stops the whole import, even if the others are good: the user agreed to the
    // result of an earlier check, and this is a different one.
    if (!plan.checked.refused.isEmpty())
        throw CsvError(u"После проверки файла другая программа изменила каталог, и теперь эти строки загрузить "
                       u"нельзя:\n"_s
                       + Shown(plan.checked.refused) + u"\nНичего не записано."_s);
    Writer writer(plan);
    const qsizetype total = plan.checked.toAdd(alsoPresent);
    qsizetype added = 0;
    for (const Film &film : plan.checked.films) {
        // Also passes over a film repeated within the file, since planFor() marks it in the same
        // way as one from the catalogue.
        if (film.present && !alsoPresent)
            continue;
        // Before the film is inserted, so that the box cannot vanish between the check and the row
        // that refers to it.
        writer.holdBox(film.rec.toBox);
        writer.add(film);
        ++added;
        if (progress)
            progress(added, total);
    }
    together.commit();
    return added;
}

} // namespace CsvImport
