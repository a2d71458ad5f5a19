/*
 * Counts token refusals per client address under one mutex: Refused() sets the end of a wait that
 * WaitFor() reads back.
 */
#include "questionnaire/TokenRefusals.h"

#include <algorithm>

namespace {

constexpr std::size_t kPruneAbove = 10000;

// Rounding up keeps a remaining 200 ms from reading as zero, which would mean no wait.
std::chrono::seconds WholeSecondsUpTo(TokenRefusals::Clock::duration left) {
    return std::chrono::ceil<std::chrono::seconds>(left);
}

}  // namespace

TokenRefusals::TokenRefusals() : TokenRefusals(Settings{}) {}

std::chrono::seconds TokenRefusals::WaitFor(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(address);
    if (found == records_.end() || found->second.waitUntil <= now) return {};
    return WholeSecondsUpTo(found->second.waitUntil - now);
}

std::chrono::seconds TokenRefusals::Refused(const std::string& address, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    Prune(now);
    Record& record = records_[address];
    if (record.refusals > 0 && now - record.last > settings_.window) record = Record{};
    ++record.refusals;
    record.last = now;
    const int counted = record.refusals - settings_.freeRefusals;
    if (counted <= 0) return {};
    // Doubling stops at the longest wait long before it could overflow.
    std::chrono::seconds wait = settings_.firstWait;
    // With the default settings the 6th refusal brings 2 s, the 7th 4 s, the 13th 256 s; the 14th
    // reaches 512 and is cut to 300.
    for (int step = 1; step < counted && wait < settings_.longestWait; ++step) wait *= 2;
    wait = std::min(wait, settings_.longestWait);
    record.waitUntil = now + wait;
    return wait;
}

void TokenRefusals::Prune(Clock::time_point now) {
    if (records_.size() < kPruneAbove) return;
    // A wait still running keeps its record even when longestWait exceeds the window.
    std::erase_if(records_, [&](const auto& entry) {
        return now - entry.second.last > settings_.window && entry.second.waitUntil <= now;
    });
}
