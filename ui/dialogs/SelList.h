// What the list dialogs share: a grid of one dataset beside the OK, Cancel,
// add, rename and delete buttons; the idle rule that keeps the buttons in step
// with the list; the double click; the delete question; and the application's
// idle slot, which the list owns while it is shown and lends to its editors.
// TFormSelNameList adds what the actor and category lists have in common,
// told apart by a TNameList.
#pragma once

#include <QDialog>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <exception>

class DataSource;
class DBGrid;
class Query;
class QPushButton;
class TDA;

struct TListColumn {
    QString FieldName;
    QString Title;
    int Width;
};

// How one list looks and what it shows; left, top and heights are the same for all.
struct TListShape {
    QString Caption;
    QSize ClientSize;
    int GridWidth;
    int OkLeft;   // OK and Cancel
    int ToolLeft; // add, rename, delete
    DataSource *Source;
    QString KeyField;
    QList<TListColumn> Columns;
};

class TFormSelList : public QDialog {
    Q_OBJECT
public:
    ~TFormSelList() override;

    // Controls, by their names, in tab order.
    QPushButton *OkBitBtn, *CancBitBtn;
    ::DBGrid *DBGrid;
    QPushButton *AddBitBtn, *EditBitBtn, *DelBitBtn;

    // OK, rename and delete are usable exactly while the list has rows.
    void MyIdleHandler(QObject *Sender, bool &Done);

public slots:
    // Every way of closing passes here: OK, Cancel, the close box, Escape.
    void done(int result) override;

    void FormClose();
    void DBGridDblClick();
    virtual void AddBitBtnClick() = 0;
    virtual void EditBitBtnClick() = 0;
    void DelBitBtnClick();

protected:
    TFormSelList(const TListShape &shape, QWidget *parent);

    Query &dataSet() const;
    // The key of the current row; 0 when there is none.
    qint64 currentKey() const;
    // Opens the list where needed, takes the idle slot and shows the form modally.
    int showList();
    void takeIdleSlot();
    // Removes the entry the user agreed to delete, and reads the lists again.
    virtual void deleteEntry(qint64 key) = 0;

    // Gives the slot back to the list when an editor call ends, however it
    // ends: the editor takes it for itself and leaves it empty.
    class IdleSlotBack {
    public:
        explicit IdleSlotBack(TFormSelList &list) : m_list(list) {}
        ~IdleSlotBack() { m_list.takeIdleSlot(); }
        IdleSlotBack(const IdleSlotBack &) = delete;
        IdleSlotBack &operator=(const IdleSlotBack &) = delete;

    private:
        TFormSelList &m_list;
    };

private:
    void createControls(const TListShape &shape);
    void wireHandlers();

    QString m_keyField;
    bool m_ownsIdle = false;
};

// After a refused write: the list read again, on the row of key where it still
// is, so it shows what the file now holds (another program may have changed
// the refused row) and a retry starts from that. A list that cannot be read
// is left as it is.
void RereadAfterRefusal(Query &list, const QString &keyField, qint64 key) noexcept;

// What tells the actor list from the category list.
struct TNameList {
    QString Caption;
    DataSource TDA::*Source; // and through it the dataset
    QString ColumnTitle;
    QString KeyField;
    QString Table; // also the table the write-error box names
    QString LinkTable, LinkField;
    Query TDA::*Links; // the links of the main window's current film
    QString AddCaption, EditCaption;
};

// A list of names (actors or categories) that it writes itself, with the name
// editor, and deletes together with their links to films.
class TFormSelNameList : public TFormSelList {
    Q_OBJECT
public:
    // The Name chosen by the last Select that ended with OK.
    QString SelName;

    // The key chosen with OK; 0 when the user cancelled or closed the list.
    qint64 Select();

public slots:
    void AddBitBtnClick() override;
    void EditBitBtnClick() override;

protected:
    TFormSelNameList(const TNameList &list, QWidget *parent);
    void deleteEntry(qint64 key) override;

private:
    void editName(const QString &caption, QString name, bool append);
    std::exception_ptr writeName(const QString &name, bool append);

    const TNameList &m_list;
};
