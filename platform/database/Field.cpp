/*
 * Reads and writes one column by its index in the data set's active record. Reads fetch the value
 * from the data set and convert it by definition_; writes first ask the data set whether the field
 * may be written, then convert, then hand the value over. No value is kept in the Field itself.
 */
#include "database/Field.h"

#include "database/DataSet.h"
#include "database/internal/ValueConversion.h"

namespace database {

Field::Field(database::DataSet& dataSet, FieldDefinition definition, std::size_t index)
    : dataSet_(dataSet), definition_(std::move(definition)), index_(index) {}

// Asked of the data set at each call, so the same Field follows the active record as it moves.
const Value& Field::CurrentValue() const {
    return dataSet_.ActiveValue(index_);
}

bool Field::IsNull() const {
    return database::IsNull(CurrentValue());
}

std::string Field::AsString() const {
    return internal::FormatValue(CurrentValue(), definition_);
}

std::int64_t Field::AsInteger() const {
    return internal::ValueToInteger(CurrentValue(), definition_);
}

double Field::AsFloat() const {
    return internal::ValueToFloat(CurrentValue(), definition_);
}

DateTime Field::AsDateTime() const {
    return internal::ValueToDateTime(CurrentValue(), definition_);
}

bool Field::AsBoolean() const {
    return internal::ValueToBoolean(CurrentValue(), definition_);
}

std::string Field::DisplayText() const {
    return dataSet_.DisplayTextOf(*this, FieldValue(definition_, CurrentValue()));
}

std::string Field::DisplayText(const FieldValue& value) const {
    return dataSet_.DisplayTextOf(*this, value);
}

// The result refers to this field's definition_, so it must not outlive the Field.
FieldValue Field::OldValue() const {
    return FieldValue(definition_, dataSet_.OriginalValue(index_));
}

// ParseText runs before WriteValue is entered, so a text it refuses throws with nothing written.
// The other converting setters keep the same order.
void Field::SetAsString(std::string_view text) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, internal::ParseText(text, definition_));
}

void Field::SetAsInteger(std::int64_t number) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, internal::FromInteger(number, definition_));
}

void Field::SetAsFloat(double number) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, internal::FromFloat(number, definition_));
}

void Field::SetAsDateTime(const DateTime& dateTime) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, internal::FromDateTime(dateTime, definition_));
}

void Field::SetAsBoolean(bool flag) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, internal::FromBoolean(flag, definition_));
}

void Field::Clear() {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, std::monostate{});
}

// No conversion happens here: the caller must pass the kind of value that definition_ describes,
// or later reads will convert it by the wrong type.
void Field::SetValue(const Value& value) {
    dataSet_.CheckWritable(*this);
    dataSet_.WriteValue(*this, value);
}

}  // namespace database
