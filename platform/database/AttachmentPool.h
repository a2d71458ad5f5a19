#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Metrics.h"

namespace database {

namespace internal {
class Attachment;
}

/// Warm attachments that connections borrow: a connection given the pool (Connection::UsePool) borrows one
/// at its first access and gives it back when it closes, and the statements prepared on it stay for the
/// next borrower. At most Capacity() attachments exist at once, lent, idle or being opened.
///
/// A borrower gets the idle attachment of its login entries used last, or opens one while there is room,
/// or waits for one to be given back, up to its time limit; then it fails as a ConnectionFailure. An idle
/// attachment is pinged before it is lent again (a server that restarted breaks them all): always on the
/// embedded engine, where a ping costs under a microsecond; through a server, once it has been unused for
/// longer than kTrustedIdle (no restart is that quick) or was lent last before another was found broken.
/// A broken attachment is dropped and never lent again. Idle attachments of other login entries are closed when a borrower meets them: the entries now
/// name another database or user.
///
/// Thread-safe. Its connections share it (std::shared_ptr): it lives as long as the last of them.
class AttachmentPool {
  public:
    /// How long an idle attachment through a server is lent without a ping (a ping costs a round trip).
    static constexpr std::chrono::milliseconds kTrustedIdle{100};

    explicit AttachmentPool(std::size_t capacity);
    /// Detaches the idle attachments.
    ~AttachmentPool();
    AttachmentPool(const AttachmentPool&) = delete;
    AttachmentPool& operator=(const AttachmentPool&) = delete;

    /// At least 1. Attachments beyond a lowered capacity are detached when given back.
    void SetCapacity(std::size_t capacity);
    std::size_t Capacity() const;

    struct Counts {
        std::size_t idle = 0;
        std::size_t lent = 0;  ///< lent or being opened
    };
    Counts Count() const;
    /// Detaches every idle attachment now; those lent are kept by their connections.
    void CloseIdle();

    /// Shows the pool's idle and lent attachments and its capacity as gauges of the library's registry,
    /// while the registrations live; once the pool is gone they read 0. One pool per library.
    [[nodiscard]] static std::vector<platform::metrics::GaugeRegistration> ShowInMetrics(
        const std::shared_ptr<AttachmentPool>& pool);

  private:
    friend class Connection;
    using AttachmentPointer = std::unique_ptr<internal::Attachment>;

    /// An attachment for entries: see the class. wait bounds the wait for room and the ping (0: no bound);
    /// connectTimeout bounds a connect. Throws DatabaseError.
    AttachmentPointer Borrow(const std::vector<std::string>& entries, int connectTimeout,
                             std::chrono::milliseconds wait);
    /// Takes back an attachment this pool lent, with no transaction active, for the next borrower.
    void GiveBack(AttachmentPointer attachment) noexcept;
    /// An attachment this pool lent has ended, or can no longer be trusted (broken: a lost connection):
    /// it is detached and its room is free.
    void Discard(AttachmentPointer attachment, bool broken) noexcept;

    /// Takes the idle attachment of key used last, moving idle ones of other keys to closing. Under the lock.
    AttachmentPointer TakeIdleLocked(const std::string& key, std::vector<AttachmentPointer>& closing);

    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t capacity_;
    std::size_t count_ = 0;                 ///< every attachment of the pool: idle, lent and being opened
    std::vector<AttachmentPointer> idle_;  ///< the one given back last at the end
    std::uint64_t failures_ = 0;            ///< attachments found broken so far
};

}  // namespace database
