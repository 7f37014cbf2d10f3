#include "platform/db/DateTime.h"

#include <QLocale>

#include <cmath>

namespace {
const QDate OleEpoch(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;
}

namespace OleDate {

TDateTime today()
{
    return double(OleEpoch.daysTo(QDate::currentDate()));
}

double timeOfDay(TDateTime value)
{
    // Before the epoch the fraction still counts forward from midnight.
    double days = 0;
    return std::fabs(std::modf(value, &days));
}

QDateTime toDateTime(TDateTime value)
{
    QDate date = OleEpoch.addDays(qint64(std::trunc(value)));
    qint64 ms = std::llround(timeOfDay(value) * MsPerDay);
    if (ms >= qint64(MsPerDay)) { // rounded up to the next midnight
        date = date.addDays(1);
        ms = 0;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime fromDateTime(const QDateTime &value)
{
    const double days = double(OleEpoch.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / MsPerDay;
    return days >= 0 ? days + fraction : days - fraction;
}

} // namespace OleDate

namespace OleDate {

QString longTimeFormat()
{
    // Qt's long format ends in the time zone, which a running time must not show.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return format.trimmed();
}

QString timeText(TDateTime value)
{
    return QLocale().toString(toDateTime(value).time(), longTimeFormat());
}

QString dateTimeText(TDateTime value)
{
    const QDateTime at = toDateTime(value);
    const QString date = QLocale().toString(at.date(), QLocale::ShortFormat);
    return at.time() == QTime(0, 0) ? date : date + u' ' + QLocale().toString(at.time(), longTimeFormat());
}

QString formatted(TDateTime value, const QString &pattern)
{
    QString qtPattern;
    for (QChar c : pattern)
        qtPattern += c == u'n' ? QChar(u'm') : c == u'm' ? QChar(u'M') : c;
    return QLocale().toString(toDateTime(value), qtPattern);
}

} // namespace OleDate
