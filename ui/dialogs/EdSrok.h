// The day a lent disc should come back by: a date, or none; it writes nothing.
#pragma once

#include "platform/db/DateTime.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDateEdit;
class QPushButton;

class TFormEdSrok : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdSrok(QWidget *parent = nullptr);

    // True when the user confirmed; due then holds the day chosen (none for
    // «Без срока»), else it stays as it was. A lending without a day is
    // offered one two weeks from today.
    bool EditDueDate(std::optional<TDateTime> &due);

    static constexpr int OfferedDays = 14;

    QDateEdit *EditSrok;
    QCheckBox *NoSrok;
    QPushButton *OkBitBtn, *CancBitBtn;

private:
    void createControls();
    void wireHandlers();
};

extern TFormEdSrok *FormEdSrok;
