#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/DataType.h"
#include "database/DateTime.h"
#include "database/FieldDefinition.h"
#include "database/FieldValue.h"
#include "database/Value.h"

namespace database {

class DataSet;

/// One column of a data set, read and written through the data set's active record. Owned by its data set
/// and valid while the data set stays open.
class Field {
  public:
    Field(database::DataSet& dataSet, FieldDefinition definition, std::size_t index);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return definition_.Name; }
    database::DataType DataType() const { return definition_.Type; }
    /// Width in characters for text fields, 0 otherwise.
    int Size() const { return definition_.Size; }
    /// Digits after the decimal point (Numeric fields).
    int Scale() const { return definition_.Scale; }
    /// NOT NULL: Post refuses the record while the field is NULL.
    bool Required() const { return definition_.Required; }
    /// Relaxes or tightens the check Post makes (a value a trigger fills need not be required here).
    void SetRequired(bool required) { definition_.Required = required; }
    bool Calculated() const { return definition_.Calculated; }
    /// The table the column comes from (empty for an expression).
    const std::string& RelationName() const { return definition_.RelationName; }
    /// The column's own name in that table.
    const std::string& OriginName() const { return definition_.OriginName; }
    std::size_t Index() const { return index_; }
    const FieldDefinition& Definition() const { return definition_; }
    database::DataSet& DataSet() const { return dataSet_; }

    bool IsNull() const;
    /// UTF-8 text: dates dd/mm/yyyy, times hh:mm:ss, timestamps dd/mm/yyyy hh:mm:ss, decimals with a comma
    /// ("12,50"), booleans True/False, CHAR values with their trailing blanks, NULL as "".
    std::string AsString() const;
    /// NULL reads 0. Throws DatabaseError (InvalidValue) when the value is no integer.
    std::int64_t AsInteger() const;
    /// NULL reads 0. Throws DatabaseError (InvalidValue) when the value is no number.
    double AsFloat() const;
    /// NULL reads a zero DateTime. Throws DatabaseError (InvalidValue) when the value is no date or time.
    DateTime AsDateTime() const;
    /// NULL reads false. Throws DatabaseError (InvalidValue) when the value is no boolean.
    bool AsBoolean() const;
    /// The text a page shows for the value: what the data set's SetDisplayText gave for this field, else
    /// AsString().
    std::string DisplayText() const;
    /// The same for any value of this field (another row's, as RecordValue reads it).
    std::string DisplayText(const FieldValue& value) const;
    /// The stored value itself.
    const Value& CurrentValue() const;
    /// The value as read from the database (NULL for a record not yet applied, and for calculated fields).
    FieldValue OldValue() const;

    // Setters need the data set in Edit or Insert state (calculated fields: inside OnCalcFields) and throw
    // DatabaseError (Usage) otherwise. Values that do not fit the type throw DatabaseError (InvalidValue,
    // TextTooLong) or EncodingError, with a Portuguese message naming the field; the field keeps its value.

    /// Parses text per the field's type (dd/mm/yyyy or yyyy-mm-dd dates, comma or point decimals); an empty
    /// text sets NULL.
    void SetAsString(std::string_view text);
    void SetAsInteger(std::int64_t number);
    void SetAsFloat(double number);
    void SetAsDateTime(const DateTime& dateTime);
    void SetAsBoolean(bool flag);
    /// Sets NULL.
    void Clear();
    /// Stores a value of the field's own kind as is.
    void SetValue(const Value& value);

  private:
    database::DataSet& dataSet_;
    FieldDefinition definition_;
    std::size_t index_;
};

}  // namespace database
