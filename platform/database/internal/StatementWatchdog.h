#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include <firebird/Interface.h>

namespace database::internal {

/// Bounds the calls made on an attachment while it lives: past the limit, one process-wide watchdog
/// thread cancels the running operation on the attachment (fb_cancel_raise); when the call still has
/// not returned a grace time later (a server that does not answer at all), it cuts the client side of
/// the connection (fb_cancel_abort), so the waiting call fails as a lost connection. A zero limit
/// bounds nothing.
class StatementWatchdog {
  public:
    StatementWatchdog(Firebird::IAttachment* attachment, std::chrono::milliseconds limit);
    ~StatementWatchdog();
    StatementWatchdog(const StatementWatchdog&) = delete;
    StatementWatchdog& operator=(const StatementWatchdog&) = delete;

    /// Whether the watchdog cancelled the call, and whether it had to cut the connection for it.
    bool Cancelled() const { return state_ >= kCancelled; }
    bool Aborted() const { return state_ == kAborted; }

    /// How long the watchdog waits after a cancel before it cuts the connection.
    static constexpr std::chrono::seconds kGrace{2};

  private:
    friend class WatchdogThread;
    static constexpr int kRunning = 0;
    static constexpr int kCancelled = 1;
    static constexpr int kAborted = 2;

    Firebird::IAttachment* attachment_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t serial_ = 0;
    std::atomic<int> state_{kRunning};
};

}  // namespace database::internal
