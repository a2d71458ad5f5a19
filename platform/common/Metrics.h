#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::metrics {

/// A series' labels, in the order they are shown: {{"status", "200"}, ...}.
using Labels = std::vector<std::pair<std::string, std::string>>;

/// Counters and histograms are written by many threads at once; each thread
/// adds to a slot of its own (relaxed atomics on cache lines of their own),
/// so that counting costs a request no lock and no line shared with another
/// core. A reading sums the slots.
inline constexpr std::size_t kSlots = 16;

/// A count that only grows.
class Counter {
  public:
    void Add(std::uint64_t amount = 1) noexcept;
    std::uint64_t Value() const noexcept;

  private:
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> value{0};
    };
    std::array<Slot, kSlots> slots_;
};

/// How many observations fell at or below each upper bound, their sum and count.
class Histogram {
  public:
    /// At most this many upper bounds (the +Inf bucket comes on top).
    static constexpr std::size_t kMaxBounds = 24;

    /// upperBounds ascending, without +Inf. Throws std::invalid_argument otherwise.
    explicit Histogram(std::vector<double> upperBounds);

    void Observe(double value) noexcept;

    struct Reading {
        /// Cumulative, one per upper bound and a last one for +Inf (the count).
        std::vector<std::uint64_t> buckets;
        double sum = 0;
    };
    Reading Read() const;
    const std::vector<double>& UpperBounds() const { return upperBounds_; }

  private:
    struct alignas(64) Slot {
        std::atomic<double> sum{0};
        std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> counts{};
    };
    std::vector<double> upperBounds_;
    std::unique_ptr<Slot[]> slots_;
};

class Registry;

/// Keeps a gauge or a collector in its registry; it goes when this does.
class GaugeRegistration {
  public:
    GaugeRegistration() = default;
    GaugeRegistration(Registry* registry, std::uint64_t id) : registry_(registry), id_(id) {}
    GaugeRegistration(GaugeRegistration&& other) noexcept;
    GaugeRegistration& operator=(GaugeRegistration&& other) noexcept;
    ~GaugeRegistration();

  private:
    Registry* registry_ = nullptr;
    std::uint64_t id_ = 0;
};

/// Named metrics and their text in Prometheus's exposition format (0.0.4).
/// Names follow Prometheus's rules (`[a-zA-Z_:][a-zA-Z0-9_:]*`); one name has
/// one type and one help text. Thread-safe; counters and histograms live as
/// long as the registry, at the same address.
class Registry {
  public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /// The counter of that name and labels, made on first use. Throws
    /// std::invalid_argument for a bad name and std::logic_error when the
    /// name is already another type's.
    Counter& AddCounter(const std::string& name, const std::string& help, const Labels& labels = {});

    /// The same for a histogram; a later call with other bounds gets the first one's.
    Histogram& AddHistogram(const std::string& name, const std::string& help, std::vector<double> upperBounds,
                            const Labels& labels = {});

    /// A value read when the text is made. read runs under the registry's
    /// lock: it must be quick and must not use the registry.
    [[nodiscard]] GaugeRegistration AddGauge(const std::string& name, const std::string& help,
                                             const Labels& labels, std::function<double()> read);

    /// Work run once at the start of every Render, outside the registry's lock and one render at a
    /// time: a reading too slow for a gauge's read (a database query) is taken there, for gauges to
    /// show. collect may use the registry; it must not add or remove collectors.
    [[nodiscard]] GaugeRegistration AddCollector(std::function<void()> collect);

    /// Every metric, in the order of first registration.
    std::string Render() const;

    /// The registry of this program or library: each shared library has one of its own.
    static Registry& Default();

  private:
    friend class GaugeRegistration;
    enum class Type { Counter, Gauge, Histogram };
    struct Series {
        Labels labels;
        std::unique_ptr<Counter> counter;
        std::unique_ptr<Histogram> histogram;
        std::uint64_t gaugeId = 0;
        std::function<double()> gauge;
    };
    struct Family {
        std::string name;
        std::string help;
        Type type;
        std::vector<Series> series;
    };

    Family& FamilyFor(const std::string& name, const std::string& help, Type type);
    void RemoveGauge(std::uint64_t id) noexcept;

    // Taken before mutex_, never under it.
    mutable std::mutex collectorsMutex_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> collectors_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Family>> families_;
    std::unordered_map<std::string, Family*> byName_;
    std::uint64_t lastGaugeId_ = 0;
};

/// A label value or help text as the exposition format writes it (backslash, quote and line break escaped).
std::string Escaped(std::string_view text, bool inLabel);

}  // namespace platform::metrics
