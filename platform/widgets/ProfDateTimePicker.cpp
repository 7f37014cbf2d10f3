#include "platform/widgets/ProfDateTimePicker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SecsPerDay = 86400;

} // namespace

ProfDateTimePicker::ProfDateTimePicker(QWidget *parent) : QTimeEdit(parent)
{
    setCalendarPopup(false);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setDisplayFormat(OleDate::longTimeFormat());
    QTimeEdit::setTime(QTime(0, 0));
}

void ProfDateTimePicker::setTime(TDateTime value)
{
    // A time that rounds up to midnight stays on its own day: the date never moves.
    const int seconds = int(std::min<long long>(std::llround(OleDate::timeOfDay(value) * SecsPerDay), SecsPerDay - 1));
    QTimeEdit::setTime(QTime(0, 0).addSecs(seconds));
}

TDateTime ProfDateTimePicker::Time() const
{
    // Whole seconds, as shown: milliseconds set through QTime never count.
    return FixedDate + double(time().msecsSinceStartOfDay() / 1000) / SecsPerDay;
}
