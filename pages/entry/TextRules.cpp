#include "pages/entry/TextRules.h"

#include "common/Text.h"
#include "database/Text.h"

namespace text_rules {

std::string UpperCaseLogin(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string WithoutBlanks(const std::string& login) {
    return std::string(platform::text::Trim(login, platform::text::kBlanksAndControls));
}

bool IsEmailAddress(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F || c == ',' || c == ';') return false;
        // The C1 controls and the no-break space, two bytes each in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0xA0)
            return false;
    }
    const std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
    const std::string_view domain = std::string_view(text).substr(at + 1);
    const std::size_t dot = domain.find('.', 1);
    return dot != std::string_view::npos && dot + 1 < domain.size();
}

bool CanBeInColumn(const std::string& text, std::size_t characters) {
    if (!database::CanStoreText(text)) return false;
    const std::string_view stored = platform::text::TrimEnd(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count <= characters;
}

}  // namespace text_rules
