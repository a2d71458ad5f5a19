#include "pages/entry/TextRules.h"

#include "database/Text.h"

namespace text_rules {

std::string UpperCaseLogin(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string TrimBlanks(const std::string& text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool CanBeInColumn(const std::string& text, std::size_t characters) {
    if (!database::CanStoreText(text)) return false;
    std::size_t length = text.find_last_not_of(' ');
    length = length == std::string::npos ? 0 : length + 1;
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count <= characters;
}

}  // namespace text_rules
