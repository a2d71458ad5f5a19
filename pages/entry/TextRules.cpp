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

bool CanBeInColumn(const std::string& text, std::size_t characters) {
    if (!database::CanStoreText(text)) return false;
    const std::string_view stored = platform::text::TrimEnd(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count <= characters;
}

}  // namespace text_rules
