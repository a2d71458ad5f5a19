#include <gtest/gtest.h>

#include <thread>

#include "services/FailureDelay.h"
#include "services/HourlyQuota.h"

namespace {

using namespace std::chrono_literals;

TEST(FailureDelayTest, FreeFailuresThenDoublingUpToTheLongestAndForgottenAfterMemory) {
    FailureDelay delays({.freeFailures = 2, .firstDelay = 100ms, .longestDelay = 500ms, .memory = 200ms});
    // The delay before each attempt, by the failures that came before it.
    const std::vector<std::chrono::milliseconds> expected = {0ms, 0ms, 100ms, 200ms, 400ms, 500ms, 500ms};
    for (std::size_t failures = 0; failures < expected.size(); ++failures) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(delays.DelayFor("MARIA"), expected[failures]);
        delays.Failed("MARIA");
    }
    EXPECT_EQ(delays.DelayFor("JOSE"), 0ms) << "keys are apart";
    delays.Forget("MARIA");
    EXPECT_EQ(delays.DelayFor("MARIA"), 0ms);

    for (int failure = 0; failure < 3; ++failure) delays.Failed("ANA");
    EXPECT_EQ(delays.DelayFor("ANA"), 200ms);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(delays.DelayFor("ANA"), 0ms) << "forgotten after memory";
    delays.Failed("ANA");
    EXPECT_EQ(delays.DelayFor("ANA"), 0ms) << "and counted afresh";
}

TEST(HourlyQuotaTest, EveryKeyKeepsItsOwnLimitWithinTheHour) {
    HourlyQuota quota;
    const std::vector<HourlyQuota::Limit> maria = {{"endereco 1", 3}, {"conta MARIA", 2}};
    const std::vector<HourlyQuota::Limit> jose = {{"endereco 1", 3}, {"conta JOSE", 2}};
    for (int mail = 0; mail < 2; ++mail) {
        ASSERT_TRUE(quota.Allows(maria));
        quota.Take(maria);
    }
    EXPECT_FALSE(quota.Allows(maria)) << "the account's limit";
    ASSERT_TRUE(quota.Allows(jose));
    quota.Take(jose);
    EXPECT_FALSE(quota.Allows(jose)) << "the address's limit, shared by both accounts";
    EXPECT_TRUE(quota.Allows({{"endereco 2", 3}, {"conta JOSE", 2}}));
    quota.Clear();
    EXPECT_TRUE(quota.Allows(maria));
}

}  // namespace
