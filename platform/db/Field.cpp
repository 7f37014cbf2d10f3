/*
 * Reads and writes one column through the dataset that owns it. No value is kept here: each getter
 * asks the owner again and converts what comes back.
 */
#include "platform/db/Field.h"

#include "platform/db/Query.h"

bool Field::IsNull() const
{
    return Value().isNull();
}

QVariant Field::Value() const
{
    return m_owner->currentValue(*this);
}

int Field::AsInteger() const
{
    const QVariant value = Value();
    // A number outside the range of int comes out changed; AsLargeInt() keeps all 64 bits.
    return value.isNull() ? 0 : int(value.toLongLong());
}

qint64 Field::AsLargeInt() const
{
    const QVariant value = Value();
    return value.isNull() ? 0 : value.toLongLong();
}

double Field::AsFloat() const
{
    const QVariant value = Value();
    return value.isNull() ? 0.0 : value.toDouble();
}

TDateTime Field::AsDateTime() const
{
    return AsFloat();
}

QString Field::AsString() const
{
    return textOf(Value(), false);
}

QString Field::DisplayText() const
{
    return textOf(Value(), true);
}

QString Field::textOf(const QVariant &value, bool forDisplay) const
{
    if (value.isNull())
        return QString();
    // Tested before the plain number below, because a date-time is a day count: 1.5 must read as
    // 31 December 1899 at noon, not as "1.5".
    if (DataType == FieldType::DateTime)
        return forDisplay && !DisplayFormat.isEmpty() ? OleDate::formatted(value.toDouble(), DisplayFormat)
                                                      : OleDate::dateTimeText(value.toDouble());
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads as 0.3.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

void Field::setValue(const QVariant &value)
{
    m_owner->setCurrentValue(*this, value);
}
