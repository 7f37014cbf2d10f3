// The box chooser: lists every box of the shared box list DA.Boxis and hands
// back the key of the box the user leaves current. Its search row narrows the
// list by box number; the list is whole again when the chooser closes.
#pragma once

#include "ui/dialogs/SelectForm.h"

#include <QStringList>

class TSelectNForm : public TSelectForm {
    Q_OBJECT
public:
    explicit TSelectNForm(QWidget *parent = nullptr);

public slots:
    void FormShow() override;
    void FormClose() override;
    void OkBitBtnClick() override;
    void RB3Click() override;
    void RB1Click() override;
    void FiltrBitBtnClick() override;

private:
    void restoreWholeList();

    bool m_filtered = false;   // DA.Boxis holds the number search
    QStringList m_wholeLines;  // its SQL before the search
    qint64 m_keyBeforeSearch = 0;
};

extern TSelectNForm *SelectNForm;
