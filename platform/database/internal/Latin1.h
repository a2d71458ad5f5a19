#pragma once

#include <string>
#include <string_view>

namespace database::internal {

/// UTF-8 text to ISO 8859-1 bytes. Throws EncodingError for a character above U+00FF or for bytes that
/// are not UTF-8; nothing is ever replaced.
std::string Utf8ToLatin1(std::string_view utf8);

/// ISO 8859-1 bytes to UTF-8 text; every byte is a character, so this never fails.
std::string Latin1ToUtf8(std::string_view latin1);

/// The code point that starts at utf8[position], advancing position past it. Throws EncodingError for bytes
/// that are not UTF-8.
char32_t NextCodePoint(std::string_view utf8, std::size_t& position);

/// As NextCodePoint, without throwing: false (position unchanged) for bytes that are not UTF-8.
bool TryNextCodePoint(std::string_view utf8, std::size_t& position, char32_t& codePoint);

/// The highest code point ISO 8859-1 holds.
inline constexpr char32_t kLatin1Last = 0xFF;

}  // namespace database::internal
