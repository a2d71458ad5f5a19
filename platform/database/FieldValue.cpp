/*
 * Passes the stored value and its definition to the same internal conversions that Field calls, so
 * a value reads alike through either class.
 */
#include "database/FieldValue.h"

#include "database/internal/ValueConversion.h"

namespace database {

// Only the value is moved in; the definition stays a reference, so a temporary must not be passed
// for it.
FieldValue::FieldValue(const FieldDefinition& definition, Value value)
    : definition_(definition), value_(std::move(value)) {}

bool FieldValue::IsNull() const {
    return database::IsNull(value_);
}

std::string FieldValue::AsString() const {
    return internal::FormatValue(value_, definition_);
}

std::int64_t FieldValue::AsInteger() const {
    return internal::ValueToInteger(value_, definition_);
}

double FieldValue::AsFloat() const {
    return internal::ValueToFloat(value_, definition_);
}

DateTime FieldValue::AsDateTime() const {
    return internal::ValueToDateTime(value_, definition_);
}

bool FieldValue::AsBoolean() const {
    return internal::ValueToBoolean(value_, definition_);
}

}  // namespace database
