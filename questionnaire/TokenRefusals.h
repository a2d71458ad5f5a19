#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

/// Slows the guessing of access tokens down by client address without holding a thread: past the free
/// refusals of an address within the window, each further refusal makes every request of that address
/// wait before it is answered again, twice as long each time up to the longest wait; meanwhile its
/// requests are turned away at once. The window starts again with each refusal, and an address is
/// forgotten once a window has passed without one. Safe to use from any thread.
class TokenRefusals {
  public:
    struct Settings {
        int freeRefusals = 5;
        std::chrono::seconds firstWait{2};
        std::chrono::seconds longestWait{300};
        std::chrono::seconds window{std::chrono::minutes(15)};
    };
    using Clock = std::chrono::steady_clock;

    TokenRefusals();
    explicit TokenRefusals(Settings settings) : settings_(settings) {}

    /// How long the address must still wait (zero: its request is answered), in whole seconds rounded up.
    std::chrono::seconds WaitFor(const std::string& address, Clock::time_point now = Clock::now());
    /// Counts a refusal of the address; returns the wait it brings (zero while the refusals are free).
    std::chrono::seconds Refused(const std::string& address, Clock::time_point now = Clock::now());

  private:
    struct Record {
        int refusals = 0;
        Clock::time_point last;
        Clock::time_point waitUntil;
    };
    /// Drops what is past its window once many addresses are held, so made-up ones cannot fill the memory.
    void Prune(Clock::time_point now);

    Settings settings_;
    std::mutex mutex_;
    std::map<std::string, Record> records_;
};
