/*
 * Checks that CanStoreText predicts what Utf8ToLatin1 does: a text passes exactly when it is
 * well-formed UTF-8 and its characters go no further than U+00FF. The same table drives both
 * functions, so a change to one without the other fails here.
 */
#include <string>

#include <gtest/gtest.h>

#include "database/EncodingError.h"
#include "database/Text.h"
#include "database/internal/Latin1.h"

namespace database {
namespace {

TEST(DatabaseCanStoreTextTest, AcceptsExactlyTheTextsTheConversionToTheConnectionCharacterSetAccepts) {
    struct Case {
        const char* Name;
        // A std::string, since a char pointer would end the "NUL inside" text after its first
        // letter.
        std::string Text;
        bool Storable;
    };
    // The boundary lies between C3 BF, which is U+00FF, and C4 80, which is U+0100.
    const Case cases[] = {
        {"empty", "", true},
        {"plain ASCII login", "joao.silva@empresa.com.br", true},
        {"Portuguese accents", "Conceição Ávila", true},
        {"last ISO 8859-1 character", "\xC3\xBF", true},
        {"NUL inside", std::string("a\0b", 3), true},
        {"en dash", "Jo\xE2\x80\x93o", false},
        {"euro sign", "10 \xE2\x82\xAC", false},
        {"first character past ISO 8859-1", "\xC4\x80", false},
        {"emoji", "\xF0\x9F\x98\x80", false},
        {"ISO 8859-1 byte instead of UTF-8", "Jos\xE9", false},
        {"sequence cut short", "Jos\xC3", false},
        {"lone continuation byte", "\x80", false},
        {"overlong encoding", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CanStoreText(c.Text), c.Storable);
        bool converted = true;
        try {
            internal::Utf8ToLatin1(c.Text);
        } catch (const EncodingError&) {
            // Only EncodingError counts as a refusal; another exception fails the test.
            converted = false;
        }
        EXPECT_EQ(converted, c.Storable) << "the same rule as the conversion";
    }
}

}  // namespace
}  // namespace database
