// The box chooser: lists every box of the shared box list DA.Boxis and hands
// back the key of the box the user leaves current. Its search row narrows the
// list by box number; the list is whole again when the chooser closes.
#pragma once

#include <QDialog>
#include <QStringList>

class DBGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSelectNForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectNForm(QWidget *parent = nullptr);

    // The chosen box's IndBox after ShowModal gave mrOk; 0 for none.
    qint32 SelInd = 0;

    // Controls, by their names, in tab order.
    ::DBGrid *DBGrid;
    QPushButton *OkBitBtn, *CancBitBtn, *FiltrBitBtn;
    QLineEdit *EditStr;
    QRadioButton *RB1, *RB2, *RB3;
    QLabel *Label1;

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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createControls();
    void wireHandlers();
    void restoreWholeList();

    bool m_filtered = false;   // DA.Boxis holds the number search
    QStringList m_wholeLines;  // its SQL before the search
    qint32 m_keyBeforeSearch = 0;
};

extern TSelectNForm *SelectNForm;
