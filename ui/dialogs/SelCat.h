// The category list: picks a category for a film or for the search filter,
// and adds, renames and deletes categories on the way.
#pragma once

#include "ui/dialogs/SelList.h"

class TFormSelCat : public TFormSelNameList {
    Q_OBJECT
public:
    explicit TFormSelCat(QWidget *parent = nullptr);
};

extern TFormSelCat *FormSelCat;
