// The box chooser: lists every box in a list of its own, DA.BoxQuery, which
// no other form uses, and hands back the key of the box the user leaves
// current. It opens on the box current in the main window's box list, and
// leaves that list on the box it hands back, however it is closed. Its search
// row narrows its list by box number.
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
    // The box the user leaves current, or, where a search left the list
    // empty, the one current before the search.
    qint64 leftCurrent();
    void putBackWholeLines();

    bool m_filtered = false;  // the list holds the number search
    bool m_searched = false;  // a search has read the boxes since the chooser was shown
    QStringList m_wholeLines; // its SQL before the search
    qint64 m_keyBeforeSearch = 0;
};

extern TSelectNForm *SelectNForm;
