#pragma once

#include <cstdint>
#include <string>

#include "database/DataType.h"
#include "database/DateTime.h"
#include "database/FieldDefinition.h"
#include "database/Value.h"

namespace database {

/// Whether a stored procedure's parameter is sent or returned.
enum class ParamDirection { Input, Output };

/// One named parameter of a query or stored procedure. Values reach the database only as parameters, never
/// inside the SQL text. A parameter never set is NULL.
class Param {
  public:
    explicit Param(std::string name, ParamDirection direction = ParamDirection::Input);

    const std::string& Name() const { return definition_.Name; }
    ParamDirection Direction() const { return direction_; }
    /// The type of the value last set (or, for an output, the column's type); Unknown while NULL and unset.
    database::DataType DataType() const { return definition_.Type; }
    bool IsNull() const;

    void SetAsInteger(std::int64_t number);
    /// Text is sent as is; the server converts it to the column's type.
    void SetAsString(std::string text);
    void SetAsDateTime(const DateTime& dateTime);
    void SetAsFloat(double number);
    void SetAsBoolean(bool flag);
    /// Sets NULL.
    void Clear();
    /// Sets a value with the type that describes it (for outputs and copies between parameters).
    void SetValue(const Value& value, const FieldDefinition& definition);

    /// See Field::AsString.
    std::string AsString() const;
    /// Throws DatabaseError (InvalidValue) when the value is no integer.
    std::int64_t AsInteger() const;
    /// Throws DatabaseError (InvalidValue) when the value is no number.
    double AsFloat() const;
    /// Throws DatabaseError (InvalidValue) when the value is no date or time.
    DateTime AsDateTime() const;
    /// Throws DatabaseError (InvalidValue) when the value is no boolean.
    bool AsBoolean() const;
    const Value& CurrentValue() const { return value_; }

  private:
    void Assign(Value value, database::DataType type);

    FieldDefinition definition_;
    ParamDirection direction_;
    Value value_;
};

}  // namespace database
