// The running-time control of the film dialogs: a time-of-day spinner that
// holds a whole date-time value whose date is fixed at 31 August 2003, so that
// every duration written by the editor carries the same date and orders by
// its time alone.
#pragma once

#include "platform/db/DateTime.h"

#include <QTimeEdit>

class ProfDateTimePicker : public QTimeEdit {
    Q_OBJECT
public:
    // 31 August 2003: the date part of every value the control gives.
    static constexpr TDateTime FixedDate = 37864.0;

    explicit ProfDateTimePicker(QWidget *parent = nullptr);

    using QTimeEdit::setTime;
    // Takes the time of day of value, to the nearest second, whatever date it carries.
    void setTime(TDateTime value);
    // FixedDate plus the time of day shown.
    TDateTime Time() const;
};
