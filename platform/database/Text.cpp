/*
 * Walks the text one code point at a time, stopping at the first that is malformed or beyond
 * Latin-1; empty text passes.
 */
#include "database/Text.h"

#include "database/internal/Latin1.h"

namespace database {

bool CanStoreText(std::string_view utf8) {
    std::size_t position = 0;
    while (position < utf8.size()) {
        char32_t codePoint = 0;
        if (!internal::TryNextCodePoint(utf8, position, codePoint) || codePoint > internal::kLatin1Last)
            return false;
    }
    return true;
}

}  // namespace database
