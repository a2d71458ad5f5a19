#pragma once

#include <cstddef>
#include <optional>
#include <string>

/// The site's rules for the texts the entry pages compare and convert.
namespace text_rules {

/// Logins are stored and compared in upper case: only the letters a to z
/// change, every other byte (accents included) stays as it is.
std::string UpperCaseLogin(const std::string& text);

/// A login as it is compared: without blanks and control characters at either end.
std::string WithoutBlanks(const std::string& login);

/// Whether the text is one e-mail address as mail can be sent to it: no control character, no blank, no
/// list separator (comma, semicolon), exactly one "@" with something on both sides, and a dot in the
/// domain with something on both sides.
bool IsEmailAddress(const std::string& text);

/// Why a login typed for a new or changed account cannot be one: a blank at either end or a control
/// character anywhere would make it look like another login (" ADMIN" shows as "ADMIN"). The message
/// names the box; nothing when the login can be.
std::optional<std::string> LoginRefusal(const std::string& login, const std::string& box);

/// Lengths of the columns of USUARIOS that the entry pages look accounts up by.
inline constexpr std::size_t kLoginLength = 30;
inline constexpr std::size_t kEmailLength = 100;

/// Whether a row can hold text in a column of that many characters: the text fits the connection's
/// character set and, without the trailing blanks the database ignores, the column. A text that
/// cannot is in no row, and looking it up would only make the database refuse the statement.
bool CanBeInColumn(const std::string& text, std::size_t characters);

}  // namespace text_rules
