/*
 * Keeps for every key a queue of the moments it was used, oldest first, and allows a use while
 * fewer than the limit lie within the last hour. The public methods take the mutex; AllowsLocked,
 * TakeLocked and Prune expect it held. TryTake passes one clock reading to both steps under a
 * single lock, so no other thread can use up the quota in between.
 */
#include "services/HourlyQuota.h"

namespace {
constexpr auto kHour = std::chrono::hours(1);
constexpr std::size_t kPruneAbove = 10000;
}  // namespace

bool HourlyQuota::Allows(const std::vector<Limit>& limits) {
    const std::lock_guard lock(mutex_);
    return AllowsLocked(limits, std::chrono::steady_clock::now());
}

void HourlyQuota::Take(const std::vector<Limit>& limits) {
    const std::lock_guard lock(mutex_);
    TakeLocked(limits, std::chrono::steady_clock::now());
}

bool HourlyQuota::TryTake(const std::vector<Limit>& limits) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!AllowsLocked(limits, now)) return false;
    TakeLocked(limits, now);
    return true;
}

bool HourlyQuota::AllowsLocked(const std::vector<Limit>& limits, std::chrono::steady_clock::time_point now) {
    for (const auto& [key, limit] : limits) {
        const auto found = uses_.find(key);
        if (found == uses_.end()) continue;
        auto& times = found->second;
        while (!times.empty() && now - times.front() >= kHour) times.pop_front();
        // Asking already drops expired moments, so what is left to count is the last hour: with
        // limit 3, the fourth use waits until the first is an hour old.
        if (static_cast<int>(times.size()) >= limit) return false;
    }
    return true;
}

void HourlyQuota::TakeLocked(const std::vector<Limit>& limits, std::chrono::steady_clock::time_point now) {
    Prune(now);
    for (const auto& [key, limit] : limits) uses_[key].push_back(now);
}

void HourlyQuota::Clear() {
    const std::lock_guard lock(mutex_);
    uses_.clear();
}

void HourlyQuota::Prune(std::chrono::steady_clock::time_point now) {
    if (uses_.size() < kPruneAbove) return;
    // The newest use is at the back, so once that is an hour old the whole queue is.
    std::erase_if(uses_, [&](const auto& entry) { return entry.second.empty() || now - entry.second.back() >= kHour; });
}
