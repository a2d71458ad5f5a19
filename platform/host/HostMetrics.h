#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/Metrics.h"

namespace host {

/// Why the host refused a request itself; each has a line in the log too.
enum class Refusal {
    Malformed,
    Incomplete,
    AmbiguousFraming,
    MissingHost,
    RepeatedHost,
    BadTarget,
    MethodNotAllowed,
    HeaderTooLarge,
    BodyTooLarge,
    QueueFull,
    TooManyFromClient,
    TooManyConnections,
    NoAnswer,
    InternalError,
};

/// Why the host closed a connection that kept it waiting.
enum class Cutoff { KeepAlive, SlowHeader, SlowBody, SlowReader };

/// What the host counts, in its own registry: answers by library and status
/// with their latency, refusals by reason, connections cut for slowness. The
/// gauges (connections, workers, queue) are added by the host.
class HostMetrics {
  public:
    /// Stands for "no library" (a refusal, a path under no base).
    static constexpr std::size_t kNoLibrary = static_cast<std::size_t>(-1);

    /// One base per library, the site's first. Disabled (the host serves no
    /// metrics), it counts nothing.
    HostMetrics(const std::vector<std::string>& urlBases, bool enabled);

    /// An answer handed to the connection: its status and the seconds since its request was whole.
    void CountAnswer(std::size_t library, int status, double seconds) noexcept;
    void CountRefusal(Refusal reason) noexcept;
    void CountCutoff(Cutoff cutoff) noexcept;
    bool Enabled() const { return enabled_; }

    platform::metrics::Registry& Registry() { return registry_; }

  private:
    struct PerLibrary {
        std::string label;
        /// By status, made on first use.
        std::array<std::atomic<platform::metrics::Counter*>, 600> answers{};
        platform::metrics::Histogram* latency = nullptr;
    };

    PerLibrary& Of(std::size_t library) noexcept;

    const bool enabled_;
    platform::metrics::Registry registry_;
    std::vector<std::unique_ptr<PerLibrary>> libraries_;  // the last for no library
    std::vector<platform::metrics::Counter*> refusals_;
    std::vector<platform::metrics::Counter*> cutoffs_;
};

}  // namespace host
