/*
 * Trims, reads and quotes text without changing the input: the trims return views into the
 * caller's characters, which must outlive those views, while CsvField returns a copy.
 */
#include "common/Text.h"

#include <charconv>

namespace platform::text {

std::string_view Trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string_view TrimEnd(std::string_view text, std::string_view characters) {
    const auto last = text.find_last_not_of(characters);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::optional<std::int32_t> WholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus was cut above; without this check
        // "+-5" would read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stopped, error] = std::from_chars(text.data(), end, value);
    // Refuses a text without digits, an overflow such as 2147483648, and a rest such as the "x" of
    // "12x".
    if (text.empty() || error != std::errc() || stopped != end) return std::nullopt;
    return value;
}

std::string CsvField(std::string_view text, char separator) {
    const char special[] = {separator, '"', '\r', '\n'};
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos)
        return std::string(text);
    // The opening quote, with the apostrophe for a formula: =1+2 comes out as "'=1+2".
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace platform::text
