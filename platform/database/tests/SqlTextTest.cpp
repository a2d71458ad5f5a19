/*
 * Pins down the text rules that SQL handling rests on: how named parameters become positional
 * markers, how strings compare for sorting and prefix matching, and which names are accepted as
 * identifiers. The tests call free functions on literals and open no database. Where inputs run in
 * a loop with SCOPED_TRACE, a failure shows the input that caused it.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "database/DatabaseError.h"
#include "database/SqlText.h"
#include "database/internal/NamedParameters.h"
#include "database/internal/TextCollation.h"

namespace database::internal {
namespace {

TEST(DatabaseNamedParametersTest, NamesBecomeMarkersOutsideLiteralsIdentifiersAndComments) {
    struct Case {
        const char* Sql;
        const char* Positional;
        // One upper-cased name per marker, in text order, so a name used twice is listed twice.
        std::vector<std::string> Occurrences;
    };
    // A colon followed by a digit is left as it stands, and a literal or comment that is never
    // closed runs to the end of the text, so a name inside it gets no marker.
    const Case cases[] = {
        {"select * from T where A = :a and B = :B", "select * from T where A = ? and B = ?", {"A", "B"}},
        {"where A = :x or B = :X", "where A = ? or B = ?", {"X", "X"}},
        {"where A = ':x' and B = 'it''s :y' and C = :z",
         "where A = ':x' and B = 'it''s :y' and C = ?",
         {"Z"}},
        {"select \"A:x\" from T where A=:v", "select \"A:x\" from T where A=?", {"V"}},
        {"-- :x\nwhere A = :y", "-- :x\nwhere A = ?", {"Y"}},
        {"/* :x */ where A = :y /* :z", "/* :x */ where A = ? /* :z", {"Y"}},
        {"where A = q'{:x}' and B = :y", "where A = q'{:x}' and B = ?", {"Y"}},
        {"where A = q'!:x!' and B = :y", "where A = q'!:x!' and B = ?", {"Y"}},
        {"where A = :nome_2$ and B = :1", "where A = ? and B = :1", {"NOME_2$"}},
        {"where A = 'unterminated :x", "where A = 'unterminated :x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        const PositionalSql result = ToPositional(c.Sql);
        EXPECT_EQ(result.Sql, c.Positional);
        EXPECT_EQ(result.Occurrences, c.Occurrences);
    }
    // Names lists distinct names by first appearance, ignoring case: b, a, B gives B and A,
    // although the text has three markers.
    EXPECT_EQ(ToPositional("a = :b or c = :a or d = :B").Names, (std::vector<std::string>{"B", "A"}));
}

TEST(DatabaseTextCollationTest, LettersSortByBaseLetterThenAccentThenCase) {
    std::vector<std::string> names = {"Érica", "bruno", "Bruno",   "Zé",    "álvaro", "Alvaro", "Alberto",
                                      "ação",  "acao",  "Çedilha", "Carla", "10",     "2"};
    // std::sort needs a strict ordering, so texts that compare equal must yield false; hence "<
    // 0".
    std::sort(names.begin(), names.end(),
              [](const std::string& left, const std::string& right) { return CompareText(left, right) < 0; });
    // Digits compare as characters, so "10" precedes "2". Accent outranks case: Alvaro comes
    // before álvaro although bruno comes before Bruno.
    EXPECT_EQ(names, (std::vector<std::string>{"10", "2", "acao", "ação", "Alberto", "Alvaro", "álvaro",
                                               "bruno", "Bruno", "Carla", "Çedilha", "Érica", "Zé"}));
    // Ignoring case does not ignore accents: É matches é, but E does not.
    EXPECT_TRUE(EqualsIgnoringCase("JOSÉ", "josé"));
    EXPECT_FALSE(EqualsIgnoringCase("JOSE", "josé"));
    EXPECT_TRUE(StartsWithText("Conceição", "CONCEI", true));
    EXPECT_FALSE(StartsWithText("Conceição", "CONCEI", false));
}

TEST(DatabasePlainIdentifierTest, OnlyANameReachesAStatementsText) {
    for (const char* name : {"ID_TRANSACAO", "gen_chave$2", "A"}) EXPECT_EQ(PlainIdentifier(name), name);
    for (const char* name : {"", "1ID", "ID_TRANSACAO,1) from rdb$database; --", "\"ID\"", "ID TRANSACAO",
                             "IDÇ"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(PlainIdentifier(name), DatabaseError);
    }
    // Letters alone are not enough: 64 of them are refused for their length.
    EXPECT_THROW(PlainIdentifier(std::string(64, 'A')), DatabaseError);
}

}  // namespace
}  // namespace database::internal
