#pragma once

#include <cstdint>
#include <string>

#include "database/DateTime.h"
#include "database/FieldDefinition.h"
#include "database/Value.h"

namespace database {

/// A value read through a field's type: the same conversions as Field's, for values other than the current
/// one (a field's OldValue, a parameter). Holds a copy of the value but refers to the definition, so it is
/// valid only while that definition lives (a field's: while its data set stays open).
class FieldValue {
  public:
    FieldValue(const FieldDefinition& definition, Value value);

    bool IsNull() const;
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
    const Value& Stored() const { return value_; }

  private:
    const FieldDefinition& definition_;
    Value value_;
};

}  // namespace database
