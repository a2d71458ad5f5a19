#pragma once

#include <cstdint>
#include <vector>

#include "common/Metrics.h"
#include "database/Executor.h"

/// What the monitoring sees of the queue of background mail (FILA_EMAIL).

struct MailQueueCounts {
    std::int64_t pending = 0;   ///< waiting to go out
    std::int64_t retrying = 0;  ///< of them, the ones that failed at least once
    std::int64_t failed = 0;    ///< given up
};

/// One count of the queue's rows. Throws DatabaseError.
MailQueueCounts CountQueuedMail(database::Executor on);

/// Gauges of the queue in the library's registry, read once per scrape with one count on a site
/// connection of its own, bounded to a second; a count that fails shows as NaN.
[[nodiscard]] std::vector<platform::metrics::GaugeRegistration> ShowMailQueueInMetrics();
