#include "services/FailureDelay.h"

#include <algorithm>

namespace {
constexpr std::size_t kPruneAbove = 10000;
}

std::chrono::milliseconds FailureDelay::DelayFor(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(key);
    if (found == records_.end()) return {};
    const Record& record = found->second;
    if (std::chrono::steady_clock::now() - record.last > settings_.memory) return {};
    // The attempt after the last free failure is the first to wait.
    const int counted = record.failures - settings_.freeFailures + 1;
    if (counted <= 0) return {};
    // Doubling stops at the limit long before the shift could overflow.
    std::chrono::milliseconds delay = settings_.firstDelay;
    for (int step = 1; step < counted && delay < settings_.longestDelay; ++step) delay *= 2;
    return std::min(delay, settings_.longestDelay);
}

void FailureDelay::Failed(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    Prune(now);
    Record& record = records_[key];
    if (record.failures > 0 && now - record.last > settings_.memory) record.failures = 0;
    ++record.failures;
    record.last = now;
}

void FailureDelay::Forget(const std::string& key) {
    const std::lock_guard lock(mutex_);
    records_.erase(key);
}

void FailureDelay::Clear() {
    const std::lock_guard lock(mutex_);
    records_.clear();
}

void FailureDelay::Prune(std::chrono::steady_clock::time_point now) {
    if (records_.size() < kPruneAbove) return;
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > settings_.memory; });
}
