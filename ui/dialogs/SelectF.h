// The film chooser: lists the films in no box, searches all films by the
// beginning or a part of the Russian title, sorts by a click on a column title
// and hands back the key of the chosen film. Its list is DA.ListQuery, which
// no other form uses; while it is shown it owns the application's idle slot.
#pragma once

#include "ui/dialogs/SelectForm.h"

class TColumn;

class TSelectFForm : public TSelectForm {
    Q_OBJECT
public:
    explicit TSelectFForm(QWidget *parent = nullptr);
    ~TSelectFForm() override;

    // Keeps OK enabled exactly while the list has a current row.
    void MyIdleHandler(QObject *Sender, bool &Done);

public slots:
    void FormShow() override;
    void FormClose() override;
    void OkBitBtnClick() override;
    void CancBitBtnClick() override;
    void RB3Click() override;
    void RB1Click() override;
    void FiltrBitBtnClick() override;
    void DBGridTitleClick(TColumn &Column);

private:
    bool m_ownsIdle = false;
};

extern TSelectFForm *SelectFForm;
