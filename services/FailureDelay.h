#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "core/SiteConfiguration.h"

/// Slows guessing down without holding anyone up: failures under a key (a client address, a browser) are
/// remembered for a while, and once the free ones are used up, the next attempt under that key must wait,
/// twice as long after each further failure, up to a limit. An attempt made too soon is refused with the
/// wait left and counts nothing. Safe to use from any thread.
class FailureDelay {
public:
    /// The wait left before the attempt after `failures` failures, the last one `sinceLast` ago: zero while
    /// the failures are free or forgotten (past the limits' memory) and once the wait has passed.
    static std::chrono::milliseconds WaitLeft(const FailureLimits& limits, int failures,
                                              std::chrono::milliseconds sinceLast);

    /// Starts an attempt under key. While the key must wait, returns the wait left and counts nothing;
    /// otherwise counts the attempt as a failure at once (so that attempts made at the same moment are
    /// counted one after the other) and returns zero: TakeBack says when it was none.
    std::chrono::milliseconds Attempt(const std::string& key, const FailureLimits& limits);
    /// An attempt that turned out no failure (it succeeded, or never came to a verdict): its count goes;
    /// the failures before it stay.
    void TakeBack(const std::string& key);
    void Clear();

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
    };
    /// Drops what is past memory once many keys are held, so made-up keys cannot fill the memory.
    void Prune(std::chrono::steady_clock::time_point now, std::chrono::milliseconds memory);

    std::mutex mutex_;
    std::map<std::string, Record> records_;
};
