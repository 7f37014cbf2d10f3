// What the box and film choosers share: the same window, a grid on top and
// below it a search row with its three radio buttons and OK and Cancel;
// SelInd for the chosen key; and the handlers each chooser fills in.
#pragma once

#include <QDialog>
#include <QPalette>

#include <initializer_list>

class DataSource;
class DBGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSelectForm : public QDialog {
    Q_OBJECT
public:
    struct Column {
        const char16_t *field, *title;
        int width;
    };

    // The chosen row's key after ShowModal gave mrOk; 0 for none.
    qint64 SelInd = 0;

    // Controls, by their names, in tab order.
    ::DBGrid *DBGrid;
    QPushButton *OkBitBtn, *CancBitBtn, *FiltrBitBtn;
    QLineEdit *EditStr;
    QRadioButton *RB1, *RB2, *RB3;
    QLabel *Label1;

public slots:
    // Every way of closing passes here: OK, Cancel, the close box, Escape.
    void done(int result) override;

    virtual void FormShow() = 0;
    virtual void FormClose() {}
    virtual void OkBitBtnClick() = 0;
    void DBGridDblClick();
    virtual void CancBitBtnClick();
    virtual void RB3Click() = 0;
    virtual void RB1Click() = 0; // RB1 and RB2
    virtual void FiltrBitBtnClick() = 0;

protected:
    // idleRole: the edit's colour while the search is off.
    TSelectForm(const QString &caption, std::initializer_list<Column> columns, DataSource *source,
                QPalette::ColorRole idleRole, QWidget *parent);
    void showEvent(QShowEvent *event) override;

    // The search row on or off; the edit white while on.
    void enableSearch(bool on);
    // The LIKE pattern of the typed text: its beginning with RB1, a part of it with RB2.
    QString searchPattern() const;

private:
    QPalette::ColorRole m_idleRole;
};
