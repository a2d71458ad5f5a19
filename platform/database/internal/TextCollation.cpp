#include "database/internal/TextCollation.h"

#include <array>
#include <string>
#include <vector>

#include "database/internal/Latin1.h"

namespace database::internal {

namespace {

enum Accent : unsigned char { None, Grave, Acute, Circumflex, Tilde, Diaeresis, Ring, Cedilla, Stroke };

/// How one Latin-1 letter sorts: its base letters (one or two), its accent, and whether it is upper case.
struct LetterWeight {
    char Base[2] = {0, 0};
    Accent Mark = None;
};

// Latin-1 letters from U+00C0 to U+00FF, upper case half first; 0 marks a non-letter (× and ÷).
constexpr std::array<LetterWeight, 32> kLatin1Letters = {{
    {{'A', 0}, Grave},      {{'A', 0}, Acute}, {{'A', 0}, Circumflex}, {{'A', 0}, Tilde},
    {{'A', 0}, Diaeresis},  {{'A', 0}, Ring},  {{'A', 'E'}, None},     {{'C', 0}, Cedilla},
    {{'E', 0}, Grave},      {{'E', 0}, Acute}, {{'E', 0}, Circumflex}, {{'E', 0}, Diaeresis},
    {{'I', 0}, Grave},      {{'I', 0}, Acute}, {{'I', 0}, Circumflex}, {{'I', 0}, Diaeresis},
    {{'D', 0}, Stroke},     {{'N', 0}, Tilde}, {{'O', 0}, Grave},      {{'O', 0}, Acute},
    {{'O', 0}, Circumflex}, {{'O', 0}, Tilde}, {{'O', 0}, Diaeresis},  {{0, 0}, None},
    {{'O', 0}, Stroke},     {{'U', 0}, Grave}, {{'U', 0}, Acute},      {{'U', 0}, Circumflex},
    {{'U', 0}, Diaeresis},  {{'Y', 0}, Acute}, {{'T', 'H'}, None},     {{'S', 'S'}, None},
}};

struct SortKey {
    std::vector<char32_t> Primary;
    std::vector<unsigned char> Secondary;
    std::vector<unsigned char> Tertiary;
    std::u32string Exact;
};

void AddCodePoint(SortKey& key, char32_t codePoint) {
    key.Exact.push_back(codePoint);
    if (codePoint >= 'a' && codePoint <= 'z') {
        key.Primary.push_back(codePoint - 'a' + 'A');
        key.Secondary.push_back(None);
        key.Tertiary.push_back(0);
        return;
    }
    if (codePoint >= 'A' && codePoint <= 'Z') {
        key.Primary.push_back(codePoint);
        key.Secondary.push_back(None);
        key.Tertiary.push_back(1);
        return;
    }
    if (codePoint >= 0xC0 && codePoint <= 0xFF && codePoint != 0xD7 && codePoint != 0xF7) {
        // ß (U+00DF) has no upper case form in Latin-1 and ÿ (U+00FF) none at U+00DF's place.
        const bool lowerCase = codePoint >= 0xE0;
        LetterWeight weight = kLatin1Letters[(codePoint - 0xC0) % 32];
        if (codePoint == 0xFF) weight = LetterWeight{{'Y', 0}, Diaeresis};
        const bool upperCase = !lowerCase && codePoint != 0xDF;
        for (const char base : weight.Base) {
            if (base == 0) break;
            key.Primary.push_back(static_cast<char32_t>(base));
            key.Secondary.push_back(weight.Mark);
            key.Tertiary.push_back(upperCase ? 1 : 0);
        }
        return;
    }
    key.Primary.push_back(codePoint);
    key.Secondary.push_back(None);
    key.Tertiary.push_back(0);
}

SortKey MakeSortKey(std::string_view text) {
    SortKey key;
    std::size_t position = 0;
    while (position < text.size()) AddCodePoint(key, NextCodePoint(text, position));
    return key;
}

template <typename Sequence>
int CompareSequences(const Sequence& left, const Sequence& right) {
    if (left < right) return -1;
    if (right < left) return 1;
    return 0;
}

char32_t FoldCase(char32_t codePoint) {
    if (codePoint >= 'A' && codePoint <= 'Z') return codePoint + ('a' - 'A');
    if (codePoint >= 0xC0 && codePoint <= 0xDE && codePoint != 0xD7) return codePoint + 0x20;
    return codePoint;
}

std::u32string FoldedCodePoints(std::string_view text, bool ignoreCase) {
    std::u32string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t codePoint = NextCodePoint(text, position);
        result.push_back(ignoreCase ? FoldCase(codePoint) : codePoint);
    }
    return result;
}

}  // namespace

namespace {

/// The base letters of a text one code point at a time (a code point may give none, or several).
class PrimaryStream {
  public:
    explicit PrimaryStream(std::string_view text) : text_(text) {}
    /// The next base letter, or false at the end.
    bool Next(char32_t& letter) {
        while (index_ == step_.Primary.size()) {
            if (position_ >= text_.size()) return false;
            // Cleared, not made anew: the storage is reused from step to step.
            step_.Primary.clear();
            step_.Secondary.clear();
            step_.Tertiary.clear();
            step_.Exact.clear();
            index_ = 0;
            AddCodePoint(step_, NextCodePoint(text_, position_));
        }
        letter = step_.Primary[index_++];
        return true;
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    SortKey step_;
    std::size_t index_ = 0;
};

}  // namespace

int CompareText(std::string_view left, std::string_view right) {
    // Most texts differ in their base letters: those are compared as they come, and whole keys are built
    // only for texts whose base letters are all the same. Sorting a list compares each row many times.
    PrimaryStream leftLetters(left), rightLetters(right);
    for (;;) {
        char32_t leftLetter = 0, rightLetter = 0;
        const bool leftMore = leftLetters.Next(leftLetter);
        const bool rightMore = rightLetters.Next(rightLetter);
        if (!leftMore || !rightMore) {
            if (leftMore != rightMore) return leftMore ? 1 : -1;
            break;
        }
        if (leftLetter != rightLetter) return leftLetter < rightLetter ? -1 : 1;
    }
    const SortKey leftKey = MakeSortKey(left);
    const SortKey rightKey = MakeSortKey(right);
    if (const int order = CompareSequences(leftKey.Primary, rightKey.Primary); order != 0) return order;
    if (const int order = CompareSequences(leftKey.Secondary, rightKey.Secondary); order != 0) return order;
    if (const int order = CompareSequences(leftKey.Tertiary, rightKey.Tertiary); order != 0) return order;
    return CompareSequences(leftKey.Exact, rightKey.Exact);
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    return FoldedCodePoints(left, true) == FoldedCodePoints(right, true);
}

bool StartsWithText(std::string_view text, std::string_view prefix, bool ignoreCase) {
    return FoldedCodePoints(text, ignoreCase).starts_with(FoldedCodePoints(prefix, ignoreCase));
}

}  // namespace database::internal
