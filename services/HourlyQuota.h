#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/// Counts uses under keys (a client address, an account, a recipient) over the last hour. Safe to use
/// from any thread.
class HourlyQuota {
public:
    /// A key and how many uses it may have within an hour.
    using Limit = std::pair<std::string, int>;

    /// Whether every key has a use left within its limit.
    bool Allows(const std::vector<Limit>& limits);
    /// Counts one use under every key.
    void Take(const std::vector<Limit>& limits);
    /// Allows and Take as one step: a use is counted only when every key has one left, also when others
    /// ask at the same moment.
    bool TryTake(const std::vector<Limit>& limits);
    void Clear();

private:
    bool AllowsLocked(const std::vector<Limit>& limits, std::chrono::steady_clock::time_point now);
    void TakeLocked(const std::vector<Limit>& limits, std::chrono::steady_clock::time_point now);
    void Prune(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> uses_;
};
