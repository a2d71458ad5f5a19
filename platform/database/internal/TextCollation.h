#pragma once

#include <string_view>

namespace database::internal {

/// The order of text in data sets: letters first by their base letter (case and accents ignored), then by
/// accents, then by case (lower case first), so "álvaro" sorts next to "Alvaro" and before "Bruno".
/// Negative, zero or positive like strcmp. Input is UTF-8.
int CompareText(std::string_view left, std::string_view right);

/// True when the texts are equal, ignoring the case of letters (accents still count).
bool EqualsIgnoringCase(std::string_view left, std::string_view right);

/// True when text begins with prefix, optionally ignoring the case of letters.
bool StartsWithText(std::string_view text, std::string_view prefix, bool ignoreCase);

}  // namespace database::internal
