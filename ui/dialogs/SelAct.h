// The actor list: picks an actor for a film or for the search filter, and
// adds, renames and deletes actors on the way.
#pragma once

#include "ui/dialogs/SelList.h"

class TFormSelAct : public TFormSelNameList {
    Q_OBJECT
public:
    explicit TFormSelAct(QWidget *parent = nullptr);
};

extern TFormSelAct *FormSelAct;
