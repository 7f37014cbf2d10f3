// A query dataset over the catalogue connection. Its SQL is a list of lines
// that callers clear, add and replace; opening runs it and fetches the whole
// result into memory, with a current row (or its first rows, the rest read on
// a thread of its own: whatever needs the whole result waits for it). Rows are edited and appended through
// the fields and posted back with bound values. A detail dataset follows the
// current row of its master; lookup fields are answered from the rows the
// lookup dataset holds. Grids and detail datasets hear of changes through the
// signals, which DisableControls holds back until the matching EnableControls.
#pragma once

#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/db/RowStore.h"
#include "platform/db/Server.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class Connection;
class DataSource;
struct sqlite3_stmt;

class SqlText {
public:
    void Clear() { m_lines.clear(); }
    void Add(const QString &line) { m_lines.append(line); }
    QString &operator[](int i) { return m_lines[i]; }
    const QString &operator[](int i) const { return m_lines[i]; }
    int Count() const { return int(m_lines.size()); }
    QString Text() const { return m_lines.join(u'\n'); }

private:
    QStringList m_lines;
};

struct Param {
    QString Name;
    QVariant Value; // an invalid QVariant binds NULL
};

// Parameter values by name; they stay with the query while its SQL changes.
class ParamList {
public:
    Param &ParamByName(const QString &name);
    const Param *Find(const QString &name) const;

private:
    std::deque<Param> m_params;
};

// Told how many rows a long read has taken so far, every few thousand steps
// of the engine; false stops the read.
using ReadProgress = std::function<bool(int rowsRead)>;

class Query : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Query(Connection &connection, const QString &name, QObject *parent = nullptr);
    ~Query() override;

    SqlText SQL;
    ParamList Parameters;

    // Declaring fields fixes the dataset's columns; without any, every column
    // of the result becomes a field when the dataset opens.
    Field &AddField(const QString &name, FieldType type, int size = 0);
    Field &AddLookupField(const QString &name, int size, const QString &keyFields, Query &lookupDataSet,
                          const QString &lookupKeyFields, const QString &resultField);
    // The parameters named as the master's fields take their values from its current row.
    void setMasterSource(DataSource *master);
    DataSource *MasterSource() const { return m_master; }

    void Open();
    // Opens those not open yet, as Open does each; on a server their reads
    // go out together, in one wait for the answers.
    static void OpenTogether(std::initializer_list<Query *> queries);
    // The closed ones are read, on a server, in the round trip of the next
    // statement any dataset runs, for the Open that soon follows; on a file
    // this does nothing.
    static void ReadWithNext(std::initializer_list<Query *> queries);
    // ExecSQL of each, in turn; a server is sent them all at once. The rows
    // each changed, in their order.
    static std::vector<qint64> ExecTogether(const std::vector<Query *> &queries);
    // Opens with the first rows only, read at once, and reads the whole
    // result on a thread and a handle of its own, the rows arriving through
    // the event loop (rowsArrived); every operation that needs the whole
    // result or changes the dataset first waits for what is left.
    void OpenReadingOn(int firstRows);
    bool Reading() const { return m_readOn != nullptr; }
    // A pause before each batch of rows read on is handed over; tests raise
    // it to hold a read on while the user acts.
    static int ReadOnPauseMs;
    // Told, in place of the standard report, when reading on fails; the
    // dataset is closed by then.
    void setReadFailureHandler(std::function<void(const std::exception &)> handler)
    {
        m_readFailure = std::move(handler);
    }
    // Waits for what is left, telling progress; false when progress stopped
    // the wait (the reading then goes on).
    bool FinishReading(const ReadProgress &progress = {});
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // Runs the query again and stays on the same row (by its key) where it still exists.
    void Refresh();
    // Makes change to the SQL lines or parameter values and reads again, as
    // closing and opening would, telling progress as it goes. A read that
    // progress stops leaves the dataset as it was before change: the same
    // rows and current row, SQL lines and parameter values; false then. One
    // that fails leaves it so too, and throws.
    bool ReadAgain(const std::function<void()> &change, const ReadProgress &progress);
    // Reads the row of this key again, as reading the whole statement again
    // would show it: in its place in the order, gone when it no longer
    // belongs to the list, or added; the dataset then stands on it (on the
    // first row where it has gone). False, nothing done, when the dataset
    // cannot tell its place (rows not from one table, an order by other
    // than its columns): the whole statement is then to be read again.
    bool RefreshRow(qint64 key);
    // Gives the rows an INSERT, UPDATE or DELETE changed.
    qint64 ExecSQL();

    void First();
    void Next();
    bool Eof() const { return m_eof; }
    int RecNo() const { return m_current + 1; } // 0: no current row
    void setRecNo(int recNo);
    int RecordCount() const
    {
        whole();
        return m_rowCount;
    }
    // The rows held now, fewer than RecordCount() while the dataset is reading on.
    int RowsHeld() const { return m_rowCount; }
    bool IsEmpty() const { return m_rowCount == 0; }
    bool Locate(const QString &fieldName, const QVariant &value);

    Field &FieldByName(const QString &name);
    Field *FindField(const QString &name);
    int FieldCount() const { return int(m_fields.size()); }
    Field &Fields(int i) { return *m_fields[size_t(i)]; }

    void Append();
    void Edit();
    void Post();
    void Cancel();

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    QString name() const { return m_name; }
    // The datasets the lookup fields read, each once.
    std::vector<Query *> lookupSources() const;
    // The value of a field in any row, for grids.
    QVariant valueAt(int row, const Field &field) const;

    // The row whose key field holds key, through a hash kept until the rows change.
    int rowOfKey(const QString &keyField, qint64 key) const;

signals:
    void dataSetChanged(); // opened, closed, read again, a row added
    void scrolled();       // another current row
    void recordChanged(int row);
    void rowsArrived(int first, int count); // read on, after the rows held

private:
    friend class Field;
    enum class Change { DataSet, Scroll, Record };

    using Cell = RowStore::Cell;

    bool prepare();
    std::vector<ResultColumn> resultColumns() const;
    QStringList parameterNames() const;
    void resolveColumns();
    std::vector<QVariant> parameterValues();
    void bind(const std::vector<QVariant> &values);
    std::vector<QVariant> startRead();
    void openLookups();
    static std::vector<Server::Read> readsOf(const std::vector<Query *> &closed);
    bool execute(const ReadProgress &progress = {});
    // Steps the statement, appending rows, until it ends or goOn(rows) says
    // stop; the engine's code of the last step.
    static int readRows(sqlite3_stmt *stmt, const std::vector<int> &columns, RowStore &rows,
                        const std::function<bool(int)> &goOn);
    void takeRows(RowStore &rows, std::vector<QVariant> values);
    [[noreturn]] void failStep();
    struct ReadOn;
    void startReadingOn(int heldRows);
    void takeArrived();
    void takeWaiting();
    void takeBatches(std::deque<RowStore> &batches, bool done);
    void readWhole(ReadOn &readOn, const QByteArray &sql, const std::vector<QVariant> &values,
                   const std::vector<int> &columns);
    void readWholeOnServer(ReadOn &readOn, const Server::Statement &statement, const std::vector<QVariant> &values,
                           const std::vector<int> &columns);
    bool handOver(ReadOn &readOn, RowStore &batch, bool done, std::exception_ptr thrown, int failureCode = 0,
                  const QString &failure = {});
    RowStore firstRows(int count, const std::vector<QVariant> &values);
    void appendRows(const RowStore &rows, int from);
    bool sameRow(int row, const RowStore &other, int otherRow) const;
    void stopReading();
    void whole() const;
    void announceRows();
    void onMasterChanged(bool reopened);
    void notify(Change change);
    void checkBrowse();
    void checkWritable(const char *operation) const;
    QVariant cellValue(const Cell &cell) const;
    Cell makeCell(const QVariant &value);
    const Cell *rowCells(int row) const { return m_rows.row(row); }
    QVariant currentValue(const Field &field) const;
    void setCurrentValue(Field &field, const QVariant &value);
    [[noreturn]] void fail(const QString &sql) const;
    Server::Done writeRow(const QString &sql, const std::vector<QVariant> &values);
    bool rowExists(const QVariant &key) const;

    Connection &m_connection;
    QString m_name;
    std::vector<std::unique_ptr<Field>> m_fields;
    bool m_declared = false;
    DataSource *m_master = nullptr;
    std::vector<QPointer<Query>> m_details;

    sqlite3_stmt *m_stmt = nullptr;
    std::optional<Server::Statement> m_serverStmt; // in its place on a server
    QString m_stmtText;
    bool m_resolved = false;        // columns matched to the prepared statement
    std::vector<Field *> m_data;    // the fields held in the rows, in row order
    std::vector<int> m_columns;     // result column of each of them
    std::vector<QString> m_origins; // table column behind each of them
    QString m_updateTable;          // empty when the result cannot be written back
    int m_keyField = -1;            // row position of the update table's key
    std::vector<QVariant> m_boundValues;

    State m_state = State::Inactive;
    int m_rowCount = 0;
    int m_current = -1;
    bool m_eof = true;
    RowStore m_rows;                  // a cell per data field, texts in UTF-8
    std::unique_ptr<ReadOn> m_readOn; // the rest of the rows, read on beside the window
    int m_toldRows = 0;               // rows the controls have heard of
    std::function<void(const std::exception &)> m_readFailure;
    std::vector<Cell> m_buffer; // the row being edited or appended
    std::vector<bool> m_modified;

    int m_disableCount = 0;
    bool m_pendingDataSet = false;
    bool m_pendingScroll = false;
    mutable QHash<QString, QHash<qint64, int>> m_keyIndex;
};

// Runs work with the dataset's controls disabled and gives what it returns;
// the controls come back however it ends. When work fails they come back
// quietly: its error is the one to report.
template <class Work>
auto WithControlsDisabled(Query &query, Work &&work) -> decltype(work())
{
    const auto failed = [&query] {
        try {
            query.EnableControls();
        } catch (...) {
        }
    };
    query.DisableControls();
    if constexpr (std::is_void_v<decltype(work())>) {
        try {
            std::forward<Work>(work)();
        } catch (...) {
            failed();
            throw;
        }
        query.EnableControls();
    } else {
        auto result = [&] {
            try {
                return std::forward<Work>(work)();
            } catch (...) {
                failed();
                throw;
            }
        }();
        query.EnableControls();
        return result;
    }
}
