#pragma once

#include <cstddef>
#include <string>

/// The site's rules for the texts the entry pages compare and convert.
namespace text_rules {

/// Logins are stored and compared in upper case: only the letters a to z
/// change, every other byte (accents included) stays as it is.
std::string UpperCaseLogin(const std::string& text);

/// A login as it is compared: without blanks and control characters at either end.
std::string WithoutBlanks(const std::string& login);

/// Lengths of the columns of USUARIOS that the entry pages look accounts up by.
inline constexpr std::size_t kLoginLength = 30;
inline constexpr std::size_t kEmailLength = 100;

/// Whether a row can hold text in a column of that many characters: the text fits the connection's
/// character set and, without the trailing blanks the database ignores, the column. A text that
/// cannot is in no row, and looking it up would only make the database refuse the statement.
bool CanBeInColumn(const std::string& text, std::size_t characters);

}  // namespace text_rules
