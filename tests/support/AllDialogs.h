// Every modal dialog of the program, each made by its own class, for the
// tests that look at all of them (their fonts, their place on a screen).
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

struct MadeDialog {
    const char *name;
    std::function<QDialog *(QWidget *parent)> make;
};

const std::vector<MadeDialog> &AllDialogs();
