#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

/// Slows guessing down: failures under a key (a login, a client address) are remembered for a while,
/// and once the free ones are used up, every further attempt under that key waits, twice as long
/// for each further failure, up to a limit. Safe to use from any thread.
class FailureDelay {
public:
    struct Settings {
        int freeFailures = 3;
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds longestDelay{10000};
        /// A key's failures are forgotten this long after its last one.
        std::chrono::milliseconds memory{std::chrono::minutes(15)};
    };

    explicit FailureDelay(Settings settings) : settings_(settings) {}

    /// How long the next attempt under key is to wait (zero while its failures are free).
    std::chrono::milliseconds DelayFor(const std::string& key) const;
    void Failed(const std::string& key);
    /// A success under key: its failures are forgotten.
    void Forget(const std::string& key);
    void Clear();

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
    };
    /// Drops what is past memory once many keys are held, so made-up keys cannot fill the memory.
    void Prune(std::chrono::steady_clock::time_point now);

    Settings settings_;
    mutable std::mutex mutex_;
    std::map<std::string, Record> records_;
};
