// One column of a dataset, read and written on the dataset's current row (or
// on the row being edited or appended). A NULL reads as 0, an empty text or a
// zero date, as the catalogue's code expects.
#pragma once

#include "platform/db/DateTime.h"

#include <QString>
#include <QVariant>

class Query;

enum class FieldType { Integer, AutoInc, String, Float, DateTime, Lookup };

class Field {
public:
    QString FieldName;
    FieldType DataType = FieldType::String;
    int Size = 0;          // characters of a text, 0 when the dataset did not declare it
    int DisplayWidth = 0;  // characters a grid gives the column when it has no width of its own
    QString DisplayFormat; // date-time pattern in the "hh:nn:ss" notation
    bool ReadOnly = false;

    bool IsNull() const;
    QVariant Value() const;
    int AsInteger() const;
    // Keys are 64-bit in the file.
    qint64 AsLargeInt() const;
    QString AsString() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    // The value as the grids show it: date-times in their display format.
    QString DisplayText() const;

    void setValue(const QVariant &value);
    void setAsInteger(int value) { setValue(value); }
    void setAsLargeInt(qint64 value) { setValue(value); }
    void setAsString(const QString &value) { setValue(value); }
    void setAsFloat(double value) { setValue(value); }
    void setAsDateTime(TDateTime value) { setValue(value); }
    void Clear() { setValue(QVariant()); }

    bool isLookup() const { return DataType == FieldType::Lookup; }

    // Text of a value of this field, as AsString or DisplayText would give it.
    QString textOf(const QVariant &value, bool forDisplay) const;

private:
    friend class Query;
    explicit Field(Query *owner) : m_owner(owner) {}

    Query *m_owner;
    int m_slot = -1; // position in the dataset's rows; -1 for a lookup

    // A lookup field: the row of LookupDataSet whose LookupKeyFields equals our
    // KeyFields gives LookupResultField.
    Query *m_lookupDataSet = nullptr;
    QString m_keyFields, m_lookupKeyFields, m_lookupResultField;
};
