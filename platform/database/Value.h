#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

#include "database/DateTime.h"

namespace database {

/// An exact decimal: Units * 10^-Scale (NUMERIC and DECIMAL columns).
struct Decimal {
    std::int64_t Units = 0;
    int Scale = 0;  ///< digits after the decimal point, 0 or more

    bool operator==(const Decimal&) const = default;
};

/// The contents of a binary blob.
struct Bytes {
    std::string Data;

    bool operator==(const Bytes&) const = default;
};

/// One value read from or sent to the database. std::monostate is NULL; text is UTF-8.
using Value = std::variant<std::monostate, bool, std::int64_t, Decimal, double, std::string, DateTime, Bytes>;

/// True when the value is NULL.
inline bool IsNull(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

}  // namespace database
