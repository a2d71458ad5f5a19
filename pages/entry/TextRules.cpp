/*
 * Decides which typed logins and e-mail addresses the entry pages accept, and brings a login to
 * the form it is compared in. The functions keep no state and work on UTF-8 bytes, spotting the
 * few multi-byte characters that matter by their byte values instead of decoding the text.
 */
#include "pages/entry/TextRules.h"

#include "common/Text.h"
#include "database/Text.h"

namespace text_rules {

std::string UpperCaseLogin(const std::string& text) {
    std::string upper = text;
    // The bytes of accented letters in UTF-8 lie outside a to z, so "joão" becomes "JOãO",
    // whatever the locale.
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
    // Starting at 1 skips a dot that opens the domain: "a@.com" finds none and is refused. "a@b."
    // finds one at 1, but 2 is not below the length 2, so it is refused too.
    const std::size_t dot = domain.find('.', 1);
    return dot != std::string_view::npos && dot + 1 < domain.size();
}

std::optional<std::string> LoginRefusal(const std::string& login, const std::string& box) {
    for (std::size_t i = 0; i < login.size(); ++i) {
        // Without the cast a signed char would make every accented byte negative, and so below
        // 0x20.
        const auto c = static_cast<unsigned char>(login[i]);
        // C0, DEL, and C1 (U+0080 to U+009F, two bytes in UTF-8).
        const bool c1 =
            c == 0xC2 && i + 1 < login.size() && (static_cast<unsigned char>(login[i + 1]) & 0xE0) == 0x80;
        if (c < 0x20 || c == 0x7F || c1) return "O campo \"" + box + "\" contém caracteres de controle.";
    }
    // The no-break space looks like a blank too.
    const std::string_view text = login;
    // Blanks inside stay allowed: "ANA MARIA" passes, "ANA " does not.
    if (text.starts_with(' ') || text.ends_with(' ') || text.starts_with("\xC2\xA0") ||
        text.ends_with("\xC2\xA0"))
        return "O campo \"" + box + "\" não pode começar nem terminar com espaço.";
    return std::nullopt;
}

bool CanBeInColumn(const std::string& text, std::size_t characters) {
    if (!database::CanStoreText(text)) return false;
    const std::string_view stored = platform::text::TrimEnd(text);
    std::size_t count = 0;
    // Counts the bytes that start a character: "ação" has six bytes but counts 4. Indexing the
    // full text works because the trimmed view begins at the same byte.
    for (std::size_t i = 0; i < stored.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count <= characters;
}

}  // namespace text_rules
