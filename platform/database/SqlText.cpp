/*
 * Checks a name against a narrow identifier grammar before it goes into SQL text, and throws
 * instead of quoting or altering it.
 */
#include "database/SqlText.h"

#include <algorithm>

#include "database/DatabaseError.h"

namespace database {

namespace {

constexpr std::size_t kLongestIdentifier = 63;

// Explicit ASCII ranges keep the locale out of the decision, so accented letters are refused.
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string PlainIdentifier(std::string_view name) {
    // The empty test must come first, since front() on an empty view is undefined.
    const bool plain = !name.empty() && name.size() <= kLongestIdentifier && Letter(name.front()) &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return Letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
                       });
    if (!plain) throw DatabaseError(ErrorKind::Usage, "Nome inválido para o texto de um comando: " + std::string(name));
    return std::string(name);
}

}  // namespace database
