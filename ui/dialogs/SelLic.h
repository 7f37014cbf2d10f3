// The people list: picks the person a film is lent to, and adds, corrects and
// deletes people on the way, through the person editor, which writes the row.
#pragma once

#include "ui/dialogs/SelList.h"

class TFormSelLic : public TFormSelList {
    Q_OBJECT
public:
    explicit TFormSelLic(QWidget *parent = nullptr);

    // The IndLic chosen with OK; 0 when the user cancelled or closed the list.
    qint64 Select();

public slots:
    void AddBitBtnClick() override;
    void EditBitBtnClick() override;

protected:
    void deleteEntry(qint64 key) override;

private:
    void showPerson(qint64 key);
};

extern TFormSelLic *FormSelLic;
