#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

/// The whole text as a 32-bit integer (blanks around it allowed). Throws
/// std::invalid_argument naming the text when it is not one.
inline std::int32_t StrToInt(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(digits, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (digits.empty() || used != digits.size() || value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument("'" + text + "' não é um valor inteiro válido");
    return static_cast<std::int32_t>(value);
}
