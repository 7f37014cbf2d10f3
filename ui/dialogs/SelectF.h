// The film chooser: lists the films in no box, searches all films by the
// beginning or a part of the Russian title, sorts by a click on a column title
// and hands back the key of the chosen film. Its list is DA.ListQuery, which
// no other form uses; while it is shown it owns the application's idle slot.
#pragma once

#include <QDialog>

class DBGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TColumn;

class TSelectFForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectFForm(QWidget *parent = nullptr);
    ~TSelectFForm() override;

    // The chosen film's IndFilm after ShowModal gave mrOk.
    qint32 SelInd = 0;

    // Controls, by their names, in tab order.
    ::DBGrid *DBGrid;
    QPushButton *OkBitBtn, *CancBitBtn, *FiltrBitBtn;
    QLineEdit *EditStr;
    QRadioButton *RB1, *RB2, *RB3;
    QLabel *Label1;

    // Keeps OK enabled exactly while the list has a current row.
    void MyIdleHandler(QObject *Sender, bool &Done);

public slots:
    // Every way of closing passes here: OK, Cancel, the close box, Escape.
    void done(int result) override;

    void FormShow();
    void FormClose();
    void OkBitBtnClick();
    void DBGridDblClick();
    void CancBitBtnClick();
    void RB3Click();
    void RB1Click(); // RB1 and RB2
    void FiltrBitBtnClick();
    void DBGridTitleClick(TColumn &Column);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void wireHandlers();

    bool m_ownsIdle = false;
};

extern TSelectFForm *SelectFForm;
