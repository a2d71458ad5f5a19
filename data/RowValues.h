#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "common/Text.h"
#include "core/SiteConfiguration.h"
#include "database/Value.h"

/// How the query functions read the columns of a row and bind the site's numbers.
namespace row_values {

/// A text column as stored (NULL: empty).
inline std::string Text(const database::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

/// A fixed-width text column without the blanks that pad it.
inline std::string Trimmed(const database::Value& value) {
    return std::string(platform::text::TrimEnd(Text(value)));
}

/// An integer column (NULL: 0).
inline std::int64_t Integer(const database::Value& value) {
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : 0;
}

/// The system number and the company number every statement on accounts, groups and permissions binds:
/// the constant and the value the configuration published (site::InvalidSetting when it is no number).
inline database::Value Sistema() {
    return std::int64_t{kSistema};
}
inline database::Value Empresa() {
    return std::int64_t{SiteConfiguration::Values()->Empresa()};
}

}  // namespace row_values
