/*
 * Keeps a parameter's value together with the definition that says how to read it. Setters replace
 * both through Assign or SetValue, and the As methods pass both to the shared conversions, so type
 * and value must change together.
 */
#include "database/Param.h"

#include "database/internal/ValueConversion.h"

namespace database {

Param::Param(std::string name, ParamDirection direction) : direction_(direction) {
    definition_.Name = std::move(name);
}

bool Param::IsNull() const {
    return database::IsNull(value_);
}

// Scale and Size are reset because an earlier SetValue may have copied them from a column they no
// longer describe.
void Param::Assign(Value value, database::DataType type) {
    value_ = std::move(value);
    definition_.Type = type;
    definition_.Scale = 0;
    definition_.Size = 0;
}

void Param::SetAsInteger(std::int64_t number) {
    Assign(number, DataType::BigInt);
}

void Param::SetAsString(std::string text) {
    Assign(std::move(text), DataType::Varchar);
}

void Param::SetAsDateTime(const DateTime& dateTime) {
    Assign(dateTime, DataType::Timestamp);
}

void Param::SetAsFloat(double number) {
    Assign(number, DataType::Double);
}

void Param::SetAsBoolean(bool flag) {
    Assign(flag, DataType::Boolean);
}

// The type last set stays, so DataType still reports it while the value is NULL.
void Param::Clear() {
    value_ = std::monostate{};
}

// Copies only what is needed to read the value; the parameter keeps its own name, whatever the
// column is called.
void Param::SetValue(const Value& value, const FieldDefinition& definition) {
    value_ = value;
    definition_.Type = definition.Type;
    definition_.Scale = definition.Scale;
    definition_.Size = definition.Size;
}

std::string Param::AsString() const {
    return internal::FormatValue(value_, definition_);
}

std::int64_t Param::AsInteger() const {
    return internal::ValueToInteger(value_, definition_);
}

double Param::AsFloat() const {
    return internal::ValueToFloat(value_, definition_);
}

DateTime Param::AsDateTime() const {
    return internal::ValueToDateTime(value_, definition_);
}

bool Param::AsBoolean() const {
    return internal::ValueToBoolean(value_, definition_);
}

}  // namespace database
