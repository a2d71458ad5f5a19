/*
 * Exercises the waits after failures, the message that announces a wait, and the hourly quotas.
 * WaitLeft is given its times, so exact results can be expected; Attempt works on the real clock,
 * so its tests sleep and compare against ranges. Each test builds its own object and shares no
 * counts with the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "services/AbuseLimits.h"
#include "services/FailureDelay.h"
#include "services/HourlyQuota.h"

namespace {

using namespace std::chrono_literals;

// Under these limits the second failure asks for 100 ms, the third 200, the fourth 400, and the
// fifth 500 instead of 800.
const FailureLimits kLimits{.freeFailures = 2, .firstDelay = 100ms, .longestDelay = 500ms, .memory = 2000ms};

TEST(FailureDelayTest, WaitLeftDoublesAfterTheFreeFailuresUpToTheLongestAndEndsWithMemory) {
    struct Case {
        int failures;
        std::chrono::milliseconds sinceLast;
        std::chrono::milliseconds left;
    };
    // For example, four failures ask for 400 ms, and 50 ms later 350 are left. Sixty failures
    // would mean 58 doublings, more than 64 bits can hold, so those rows also show that the limit
    // is applied without overflow.
    const std::vector<Case> cases = {
        {0, 0ms, 0ms},       {1, 0ms, 0ms},    {2, 0ms, 100ms},   {2, 30ms, 70ms},
        {2, 100ms, 0ms},     {3, 0ms, 200ms},  {4, 50ms, 350ms},  {5, 0ms, 500ms},
        {60, 0ms, 500ms},    {60, 499ms, 1ms}, {60, 2001ms, 0ms},  // forgotten
        {3, -5000ms, 200ms},  // a clock set back waits no longer than the delay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.failures << " failures, " << c.sinceLast.count() << " ms ago");
        EXPECT_EQ(FailureDelay::WaitLeft(kLimits, c.failures, c.sinceLast), c.left);
    }
    EXPECT_EQ(FailureDelay::WaitLeft(
                  {.freeFailures = 0, .firstDelay = 100ms, .longestDelay = 100ms, .memory = 1s}, 1, 0ms),
              100ms)
        << "no free failure: the first one asks for a wait";
}

TEST(FailureDelayTest, AnAttemptTooSoonIsRefusedAndCountsNothing) {
    FailureDelay delays;
    // The free ones, then a wait; the refused attempts meanwhile count nothing.
    EXPECT_EQ(delays.Attempt("MARIA", kLimits), 0ms);
    // Admitted, but counted as the second failure, so the wait starts from here.
    EXPECT_EQ(delays.Attempt("MARIA", kLimits), 0ms);
    for (int refused = 0; refused < 5; ++refused) {
        const auto wait = delays.Attempt("MARIA", kLimits);
        EXPECT_GT(wait, 0ms);
        EXPECT_LE(wait, 100ms);
    }
    EXPECT_EQ(delays.Attempt("JOSE", kLimits), 0ms) << "keys are apart";
    std::this_thread::sleep_for(110ms);
    EXPECT_EQ(delays.Attempt("MARIA", kLimits), 0ms) << "after the wait, the third attempt";
    // Three failures now stand, which makes the wait 200 ms. Had the five refused attempts
    // counted, it would be at the 500 ms limit.
    const auto wait = delays.Attempt("MARIA", kLimits);
    EXPECT_GT(wait, 100ms) << "and the fourth waits twice as long, not as if five more had failed";
    EXPECT_LE(wait, 200ms);

    // An attempt taken back is no failure; the failures before it stay.
    delays.TakeBack("MARIA");
    // Two failures are left, so there is still a wait. This refused attempt adds none, and the two
    // calls below bring the count to zero.
    EXPECT_GT(delays.Attempt("MARIA", kLimits), 0ms);
    delays.TakeBack("MARIA");
    delays.TakeBack("MARIA");
    EXPECT_EQ(delays.Attempt("MARIA", kLimits), 0ms) << "all taken back";
}

TEST(FailureDelayTest, AttemptsAtTheSameMomentAreCountedOneAfterTheOther) {
    // The wait of a minute far outlasts the test, so none of the 800 attempts can be admitted
    // because a wait ran out.
    const FailureLimits limits{.freeFailures = 2, .firstDelay = 60s, .longestDelay = 60s, .memory = 1h};
    FailureDelay delays;
    std::atomic<int> admitted = 0;
    std::vector<std::thread> guessers;
    for (int guesser = 0; guesser < 16; ++guesser)
        guessers.emplace_back([&] {
            for (int attempt = 0; attempt < 50; ++attempt)
                if (delays.Attempt("MARIA", limits) == 0ms) ++admitted;
        });
    for (std::thread& guesser : guessers) guesser.join();
    EXPECT_EQ(admitted, limits.freeFailures) << "only the free ones, however many ask at once";
}

TEST(AbuseLimitsTest, WaitMessageGivesTheWholeSecondsLeftAndAtLeastOne) {
    EXPECT_EQ(abuse_limits::WaitMessage(1ms), "Aguarde 1 segundos e tente novamente.");
    EXPECT_EQ(abuse_limits::WaitMessage(1000ms), "Aguarde 1 segundos e tente novamente.");
    // A started second counts as a whole one: rounded down, the message would invite an attempt
    // that is still too soon.
    EXPECT_EQ(abuse_limits::WaitMessage(1001ms), "Aguarde 2 segundos e tente novamente.");
    EXPECT_EQ(abuse_limits::WaitMessage(10000ms), "Aguarde 10 segundos e tente novamente.");
    EXPECT_EQ(abuse_limits::WaitMessage(0ms), "Aguarde 1 segundos e tente novamente.");
}

TEST(HourlyQuotaTest, EveryKeyKeepsItsOwnLimitWithinTheHour) {
    HourlyQuota quota;
    const std::vector<HourlyQuota::Limit> maria = {{"endereco 1", 3}, {"conta MARIA", 2}};
    const std::vector<HourlyQuota::Limit> jose = {{"endereco 1", 3}, {"conta JOSE", 2}};
    for (int mail = 0; mail < 2; ++mail) {
        ASSERT_TRUE(quota.Allows(maria));
        quota.Take(maria);
    }
    // The address has used 2 of 3 and the account 2 of 2: one full key is enough to refuse.
    EXPECT_FALSE(quota.Allows(maria)) << "the account's limit";
    // This takes the address's third and last use but only the first of JOSE's two.
    ASSERT_TRUE(quota.TryTake(jose));
    EXPECT_FALSE(quota.Allows(jose)) << "the address's limit, shared by both accounts";
    EXPECT_FALSE(quota.TryTake(jose));
    // Passes only if the refusal above left JOSE's count at 1. It brings the account to 2, so the
    // next call is refused by the account while the new address still has uses left.
    EXPECT_TRUE(quota.TryTake({{"endereco 2", 3}, {"conta JOSE", 2}}));
    EXPECT_FALSE(quota.TryTake({{"endereco 2", 3}, {"conta JOSE", 2}})) << "a refused one counted nothing";
    quota.Clear();
    EXPECT_TRUE(quota.Allows(maria));
}

}  // namespace
