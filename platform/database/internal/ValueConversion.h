#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database/DateTime.h"
#include "database/FieldDefinition.h"
#include "database/Value.h"

namespace database::internal {

// Conversions between a field's stored value and the types page code reads and writes. Every function
// takes the field's definition: the same value reads differently as a DATE or a TIMESTAMP. Conversions
// that cannot be done throw DatabaseError (InvalidValue) with a Portuguese message naming the field.

/// Text shown to users: dates dd/mm/yyyy, timestamps dd/mm/yyyy hh:mm:ss, decimals with a comma, NULL as "".
std::string FormatValue(const Value& value, const FieldDefinition& definition);
std::int64_t ValueToInteger(const Value& value, const FieldDefinition& definition);
double ValueToFloat(const Value& value, const FieldDefinition& definition);
DateTime ValueToDateTime(const Value& value, const FieldDefinition& definition);
bool ValueToBoolean(const Value& value, const FieldDefinition& definition);

/// A value for the field from text typed by a user; an empty text is NULL. Text fields check that the text
/// fits ISO 8859-1 (EncodingError) and the field's width (TextTooLong).
Value ParseText(std::string_view text, const FieldDefinition& definition);
Value FromInteger(std::int64_t number, const FieldDefinition& definition);
Value FromFloat(double number, const FieldDefinition& definition);
Value FromDateTime(const DateTime& dateTime, const FieldDefinition& definition);
Value FromBoolean(bool flag, const FieldDefinition& definition);

/// Order of two values of one field: NULL first, numbers by value, text by the data sets' collation.
int CompareValues(const Value& left, const Value& right);

/// Text without its trailing blanks (CHAR values compare without their padding).

}  // namespace database::internal
