#pragma once

#include <chrono>
#include <string_view>

#include "common/Metrics.h"

namespace database::internal {

/// The database layer's metrics in the library's registry (platform::metrics::Registry::Default()): each
/// count a relaxed atomic addition on the thread's own slot, so that a statement pays next to nothing.
class DatabaseMetrics {
  public:
    static DatabaseMetrics& Instance();

    /// One statement run, its time from the call to its rows (with its own transaction when it ran alone).
    void Statement(std::string_view sql, std::chrono::steady_clock::duration took, bool failed) noexcept;
    /// The watchdog cancelled a call; cut when it then had to cut the connection as well.
    void Cancelled() noexcept { cancelled_.Add(); }
    void Cut() noexcept { cut_.Add(); }
    /// A borrower of a pool waited its whole limit for an attachment.
    void PoolWaitTimedOut() noexcept { poolWaitsTimedOut_.Add(); }
    /// A pool opened an attachment, or dropped one that broke.
    void AttachmentOpened() noexcept { attachmentsOpened_.Add(); }
    void AttachmentBroken() noexcept { attachmentsBroken_.Add(); }

  private:
    DatabaseMetrics();

    struct Kind {
        platform::metrics::Counter* ok;
        platform::metrics::Counter* failed;
        platform::metrics::Histogram* seconds;
    };
    Kind query_{};
    Kind command_{};
    platform::metrics::Counter& cancelled_;
    platform::metrics::Counter& cut_;
    platform::metrics::Counter& poolWaitsTimedOut_;
    platform::metrics::Counter& attachmentsOpened_;
    platform::metrics::Counter& attachmentsBroken_;
};

/// Whether the statement reads rows (select, with) rather than changes something: by its first word.
bool IsQuery(std::string_view sql) noexcept;

}  // namespace database::internal
