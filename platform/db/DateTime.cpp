#include "platform/db/DateTime.h"

#include <QLocale>

#include <cmath>

namespace {
const QDate OleEpoch(1899, 12, 30);
constexpr double MsPerDay = 86400000.0;
} // namespace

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
    const qint64 ms = std::llround(timeOfDay(value) * MsPerDay);
    if (ms >= qint64(MsPerDay)) // rounded up to the next midnight
        date = date.addDays(1);
    return QDateTime(date, toTime(value));
}

QTime toTime(TDateTime value)
{
    const qint64 ms = std::llround(timeOfDay(value) * MsPerDay);
    return QTime::fromMSecsSinceStartOfDay(ms >= qint64(MsPerDay) ? 0 : int(ms));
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
    // Asked for every running time of a list: made once for each locale in use.
    static QLocale madeFor(QLocale::C);
    static QString format;
    const QLocale locale;
    if (format.isEmpty() || locale != madeFor) {
        // Qt's long format ends in the time zone, which a running time must not show.
        format = locale.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
        madeFor = locale;
    }
    return format;
}

QString timeText(TDateTime value)
{
    // The time alone: a local date and time would ask for the time zone at every call.
    return QLocale().toString(toTime(value), longTimeFormat());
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
