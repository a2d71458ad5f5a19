#include <gtest/gtest.h>

#include <regex>

#include "database/Query.h"
#include "services/GeraAcesso.h"
#include "services/Iif.h"
#include "tests/support/SessionTestFixture.h"

namespace {

using GeraAcessoTest = SessionTestFixture;

TEST_F(GeraAcessoTest, TheSecondTokenReplacesTheFirst) {
    const std::string first = GeraAcesso("10", 77);
    const std::string second = GeraAcesso("10", 77);
    ASSERT_NE(first, "false");
    ASSERT_NE(second, "false");
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9]+")));
    // The user piece is there: 77 times the user factor.
    EXPECT_NE(second.find(std::to_string(77 * kFatorUsuario)), std::string::npos);
    EXPECT_EQ(Scalar("select count(*) from CERT_ACESSOS where USUARIO=77"), 1);
    database::Query query(DM().BD);
    query.SQL().Add("select ID, IP, TEMPO from CERT_ACESSOS where USUARIO=77");
    query.Open();
    EXPECT_EQ(query.FieldByName("ID").AsString(), second);
    EXPECT_EQ(query.FieldByName("IP").AsString(), "10");
    // Stored as the current moment (month/day/year read correctly).
    EXPECT_LE(Scalar("select abs(datediff(second from TEMPO to current_timestamp)) from CERT_ACESSOS "
                     "where USUARIO=77"),
              5);
}

TEST_F(GeraAcessoTest, ARefusedInsertGivesFalseAndNoRow) {
    GeraAcesso("10", 78);
    // An address too long for the column: the insert is refused after the old row went.
    const std::string refused = GeraAcesso(std::string(200, '9'), 78);
    EXPECT_EQ(refused, "false");
    EXPECT_EQ(Scalar("select count(*) from CERT_ACESSOS where USUARIO=78"), 0);
}

TEST(TokenTimePiece, TakesTenDigitsOfTheDaysFractionCutNotRounded) {
    struct Case {
        std::int64_t milliseconds;
        std::int64_t digits;  // before the time factor
    };
    const std::vector<Case> cases = {
        {0, 0},                  // midnight
        {43200000, 5},           // noon: 0.5
        {21600000, 25},          // 06:00: 0.25
        {1, 115},                // 0.0000000115740...: rounding would give 116
        {86399999, 9999999884},  // 0.99999998842...
        {3600000, 416666666},    // 01:00: 0.0416666666... cut after ten digits
        {8640, 1},               // 0.0000001 ends within the ten digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(TokenTimePiece(c.milliseconds), c.digits * kFatorTempo);
    }
}

TEST(Iif, ChoosesByTheCondition) {
    EXPECT_EQ(Iif(true, std::string("a"), std::string("b")), "a");
    EXPECT_EQ(Iif(false, 1, 2), 2);
}

}  // namespace
