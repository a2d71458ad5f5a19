/*
 * Slows repeated failures per key with a delay that doubles up to a limit. Attempt either returns
 * the wait still left or lets the attempt through and counts it as failed in advance; TakeBack
 * undoes that count. The records are shared between threads under one mutex.
 */
#include "services/FailureDelay.h"

#include <algorithm>

namespace {
constexpr std::size_t kPruneAbove = 10000;
}

// With 3 free failures and a first delay of 1 s, 2 failures give no wait, 3 give 1 s and 5 give 4
// s, less the time already passed.
std::chrono::milliseconds FailureDelay::WaitLeft(const FailureLimits& limits, int failures,
                                                 std::chrono::milliseconds sinceLast) {
    if (sinceLast > limits.memory) return {};
    // The attempt after the last free failure is the first to wait.
    const int counted = failures - limits.freeFailures + 1;
    if (counted <= 0) return {};
    // Doubling stops at the limit long before the shift could overflow.
    std::chrono::milliseconds delay = limits.firstDelay;
    for (int step = 1; step < counted && delay < limits.longestDelay; ++step) delay *= 2;
    delay = std::min(delay, limits.longestDelay);
    // A clock set back must not make the wait longer than the delay itself.
    return std::clamp(delay - sinceLast, std::chrono::milliseconds::zero(), delay);
}

std::chrono::milliseconds FailureDelay::Attempt(const std::string& key, const FailureLimits& limits) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Must come before the reference below is taken, since pruning may erase that very record.
    Prune(now, limits.memory);
    Record& record = records_[key];
    const auto sinceLast = std::chrono::duration_cast<std::chrono::milliseconds>(now - record.last);
    if (record.failures > 0 && sinceLast > limits.memory) record.failures = 0;
    // A refused attempt changes neither count nor time, so asking again does not prolong the wait.
    if (const auto wait = WaitLeft(limits, record.failures, sinceLast); wait.count() > 0) return wait;
    ++record.failures;
    record.last = now;
    return {};
}

void FailureDelay::TakeBack(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(key);
    if (found == records_.end()) return;
    if (--found->second.failures <= 0) records_.erase(found);
}

void FailureDelay::Clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
}

// Takes no lock itself; the caller must hold mutex_.
void FailureDelay::Prune(std::chrono::steady_clock::time_point now, std::chrono::milliseconds memory) {
    if (records_.size() < kPruneAbove) return;
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > memory; });
}
