/*
 * Converts text between UTF-8, as the program holds it, and ISO 8859-1, as the connection carries
 * it. Both NextCodePoint and Utf8ToLatin1 rest on TryNextCodePoint, which does the decoding and
 * the checks; the callers above it only turn its refusal into an EncodingError. The way back needs
 * no checks.
 */
#include "database/internal/Latin1.h"

#include "database/EncodingError.h"

namespace database::internal {

namespace {

[[noreturn]] void ThrowMalformed() {
    throw EncodingError("O texto contém uma sequência de bytes que não é UTF-8 válido.");
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

// The caller must ensure position < utf8.size(), since the lead byte is read at once.
bool TryNextCodePoint(std::string_view utf8, std::size_t& position, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(utf8[position]);
    if (lead < 0x80) {
        ++position;
        codePoint = lead;
        return true;
    }
    std::size_t length = 0;
    char32_t decoded = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        decoded = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        decoded = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        decoded = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (position + length > utf8.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[position + i]);
        if (!IsContinuation(byte)) return false;
        decoded = (decoded << 6) | (byte & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. C0 80 decodes to 0,
    // below the minimum 0x80 for two bytes, so it fails.
    if (decoded < minimum || decoded > 0x10FFFF || (decoded >= 0xD800 && decoded <= 0xDFFF)) return false;
    // Position moves only after every check has passed, which keeps it unchanged on failure.
    position += length;
    codePoint = decoded;
    return true;
}

char32_t NextCodePoint(std::string_view utf8, std::size_t& position) {
    char32_t codePoint = 0;
    if (!TryNextCodePoint(utf8, position, codePoint)) ThrowMalformed();
    return codePoint;
}

std::string Utf8ToLatin1(std::string_view utf8) {
    std::string latin1;
    // Each code point yields one byte, so the input size is an upper bound.
    latin1.reserve(utf8.size());
    std::size_t position = 0;
    while (position < utf8.size()) {
        const std::size_t start = position;
        const char32_t codePoint = NextCodePoint(utf8, position);
        if (codePoint > kLatin1Last) {
            throw EncodingError("O texto contém um caractere que não pode ser gravado no banco de dados: «" +
                                std::string(utf8.substr(start, position - start)) + "»");
        }
        latin1.push_back(static_cast<char>(codePoint));
    }
    return latin1;
}

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size() + latin1.size() / 4);
    for (const char character : latin1) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80) {
            utf8.push_back(character);
        } else {
            // The top two bits go into the lead byte and the low six into the continuation: E9
            // becomes C3 A9.
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace database::internal
