#pragma once

#include <string>

/// The site's rules for the texts the entry pages compare and convert.
namespace text_rules {

/// Logins are stored and compared in upper case: only the letters a to z
/// change, every other byte (accents included) stays as it is.
std::string UpperCaseLogin(const std::string& text);

/// The text without leading and trailing blanks and control characters.
std::string TrimBlanks(const std::string& text);

}  // namespace text_rules
