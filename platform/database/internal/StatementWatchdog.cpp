#include "database/internal/StatementWatchdog.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <ibase.h>

#include "database/internal/DatabaseMetrics.h"
#include "database/internal/QuietStatus.h"
#include "common/KeptToTheEnd.h"

namespace database::internal {

/// The one thread that watches every bounded call of the process, earliest deadline first.
class WatchdogThread {
  public:
    static WatchdogThread& Instance() {
        // Never destroyed: calls may still be bounded while the process ends (unbounded once it stopped).
        static auto* instance = platform::KeptToTheEnd(new WatchdogThread);
        return *instance;
    }

    /// Ends the thread: its code goes with the library that holds it, and a thread left waiting for a
    /// deadline would wake in code no longer there.
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            changed_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

    void Watch(StatementWatchdog& watched) {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        watched.serial_ = ++lastSerial_;
        watched_.emplace(Key{watched.deadline_, watched.serial_}, &watched);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        changed_.notify_one();
    }

    /// Returns once the watchdog no longer touches the attachment of watched.
    void Forget(StatementWatchdog& watched) {
        const std::lock_guard lock(mutex_);
        watched_.erase(Key{watched.deadline_, watched.serial_});
    }

  private:
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    WatchdogThread() = default;

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (watched_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = watched_.begin();
            // A copy: while this thread waits, the owner's Forget may erase the node the deadline lives in.
            const auto deadline = first->first.first;
            if (std::chrono::steady_clock::now() < deadline) {
                changed_.wait_until(lock, deadline);
                continue;
            }
            StatementWatchdog* watched = first->second;
            watched_.erase(first);
            // Under the lock: the call's owner waits in Forget until the attachment is left alone.
            QuietStatus status;
            if (watched->state_ == StatementWatchdog::kRunning) {
                DatabaseMetrics::Instance().Cancelled();
                watched->state_ = StatementWatchdog::kCancelled;
                watched->attachment_->cancelOperation(&status, fb_cancel_raise);
                watched->deadline_ = std::chrono::steady_clock::now() + StatementWatchdog::kGrace;
                watched_.emplace(Key{watched->deadline_, watched->serial_}, watched);
            } else {
                DatabaseMetrics::Instance().Cut();
                watched->state_ = StatementWatchdog::kAborted;
                watched->attachment_->cancelOperation(&status, fb_cancel_abort);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, StatementWatchdog*> watched_;
    std::uint64_t lastSerial_ = 0;
    bool stopped_ = false;
    std::thread thread_;
};

namespace {
/// Stops the thread when this library's statics go (its unload, or the process's end).
struct StopWatchdogAtUnload {
    ~StopWatchdogAtUnload() { WatchdogThread::Instance().Stop(); }
} stopWatchdogAtUnload;
}  // namespace

StatementWatchdog::StatementWatchdog(Firebird::IAttachment* attachment, std::chrono::milliseconds limit)
    : attachment_(attachment) {
    if (limit.count() <= 0 || attachment == nullptr) return;
    deadline_ = std::chrono::steady_clock::now() + limit;
    WatchdogThread::Instance().Watch(*this);
}

StatementWatchdog::~StatementWatchdog() {
    if (serial_ != 0) WatchdogThread::Instance().Forget(*this);
}

}  // namespace database::internal
