#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Texts as every layer cuts and writes them: one trim, one escaper for each kind of output that is not
/// HTML (the web framework's Html.h escapes that) or SQL (the database layer's SqlText.h).
namespace platform::text {

/// Blanks, tabs and line ends: what a configuration line or a typed value is trimmed of.
inline constexpr std::string_view kBlanks = " \t\r\n";
/// Every control character and the blank: what a typed login is compared without.
inline constexpr std::string_view kBlanksAndControls =
    std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16"
                     "\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20\x00",
                     33);

/// The text without the characters of `characters` at either end.
std::string_view Trim(std::string_view text, std::string_view characters = kBlanks);
/// The text without the characters of `characters` at its end: by default the blanks a fixed-width
/// column pads with.
std::string_view TrimEnd(std::string_view text, std::string_view characters = " ");

/// The whole text as a 32-bit integer (an optional sign, then decimal digits, nothing else); nothing when
/// it is not one.
std::optional<std::int32_t> WholeNumber(std::string_view text);

/// One field of a CSV line with `separator` between fields: as it is unless it holds the separator, a
/// quote or a line break; then in quotes, each quote doubled. A field a spreadsheet would take for a
/// formula (starting with "=", "+", "-", "@", a tab or a carriage return) is quoted with an apostrophe
/// first, so that it is read as text.
std::string CsvField(std::string_view text, char separator = ';');

}  // namespace platform::text
