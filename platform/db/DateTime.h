// Dates as the catalogue keeps them: OLE Automation day counts (day 0 is
// 30 December 1899, the time of day is the fraction). They become QDateTime
// only to be shown.
#pragma once

#include <QDateTime>

using TDateTime = double;

namespace OleDate {

// Today's local date at midnight.
TDateTime today();
// The time of day alone, as a fraction of a day (never negative).
double timeOfDay(TDateTime value);
// Day count and local calendar date-time, both ways; whole milliseconds.
QDateTime toDateTime(TDateTime value);
TDateTime fromDateTime(const QDateTime &value);
// The time of day of a day count, to the millisecond.
QTime toTime(TDateTime value);

} // namespace OleDate

namespace OleDate {

// The user's long time format, hours, minutes and seconds, without the zone.
QString longTimeFormat();
// Texts in the user's regional formats: the time with hours, minutes and
// seconds and no zone; a date-time as the date, and the time only when there is one.
QString timeText(TDateTime value);
QString dateTimeText(TDateTime value);
// A date-time pattern in "dd.mm.yyyy hh:nn:ss" notation, applied to value.
QString formatted(TDateTime value, const QString &pattern);

} // namespace OleDate
