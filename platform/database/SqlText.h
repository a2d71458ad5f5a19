#pragma once

#include <string>
#include <string_view>

namespace database {

/// The escaper for a name written into a statement's text (a generator's, say, where no parameter can
/// stand): the name as it is when it is a plain SQL identifier (a letter, then letters, digits, "_" or
/// "$", at most 63 characters). Throws DatabaseError (Usage) naming it otherwise, so nothing but a name
/// reaches the text.
std::string PlainIdentifier(std::string_view name);

}  // namespace database
