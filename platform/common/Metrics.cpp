/*
 * Counts events, records distributions and reads gauges, then renders them as the text Prometheus
 * scrapes. Counters and histograms are split into slots that threads update with relaxed atomics
 * and no lock; reading adds the slots up. The registry groups series into families by metric name
 * under mutex_, while collectors_ has collectorsMutex_ of its own, which is taken first where both
 * are held. A gauge or collector stays until the GaugeRegistration handed out for it goes, and
 * Render runs the collectors before it writes a line.
 */
#include "common/Metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace platform::metrics {
namespace {

// Slots are dealt out in turn as threads first ask and then kept for the thread's life. With four
// slots, the fifth thread would share slot 0 with the first, so updates must stay atomic even
// within a slot.
std::size_t ThisThreadsSlot() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
}

// A digit may not come first: "http2" passes, "2xx" does not. Colons are accepted for metric names
// but not for label names.
bool IsName(std::string_view name, bool colonAllowed) {
    if (name.empty()) return false;
    for (std::size_t index = 0; index < name.size(); ++index) {
        const char c = name[index];
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colonAllowed && c == ':');
        if (!letter && !(index > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// "le" is refused because AppendLabels writes it itself for a histogram's buckets; a caller's own
// would appear twice in one series.
void CheckLabels(const Labels& labels) {
    for (const auto& [name, value] : labels) {
        if (!IsName(name, false) || name.starts_with("__") || name == "le")
            throw std::invalid_argument("not a label name: '" + name + "'");
    }
}

void AppendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        char text[32];
        // As Prometheus's own clients write them: 0.0001, not 1e-04.
        const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
        // On an error the range is empty and nothing is appended.
        out.append(text, error == std::errc{} ? end : text);
    }
}

// An empty bound means no "le" label. The label path with value "/" and the bound 0.5 give
// {path="/",le="0.5"}; with neither labels nor bound even the braces are left out.
void AppendLabels(std::string& out, const Labels& labels, std::string_view bound = {}) {
    if (labels.empty() && bound.empty()) return;
    out += '{';
    bool first = true;
    for (const auto& [name, value] : labels) {
        if (!first) out += ',';
        first = false;
        out += name;
        out += "=\"";
        out += Escaped(value, true);
        out += '"';
    }
    if (!bound.empty()) {
        if (!first) out += ',';
        out += "le=\"";
        out += bound;
        out += '"';
    }
    out += '}';
}

}  // namespace

void Counter::Add(std::uint64_t amount) noexcept {
    slots_[ThisThreadsSlot()].value.fetch_add(amount, std::memory_order_relaxed);
}

// Slots are read one after another while others may still add, so the total is not a snapshot of a
// single instant.
std::uint64_t Counter::Value() const noexcept {
    std::uint64_t total = 0;
    for (const Slot& slot : slots_) total += slot.value.load(std::memory_order_relaxed);
    return total;
}

// Observe searches the bounds by bisection, so they must be sorted. The adjacent_find refuses
// equal neighbours, which would render two buckets with the same "le".
Histogram::Histogram(std::vector<double> upperBounds)
    : upperBounds_(std::move(upperBounds)), slots_(std::make_unique<Slot[]>(kSlots)) {
    if (upperBounds_.size() > kMaxBounds || !std::is_sorted(upperBounds_.begin(), upperBounds_.end()) ||
        std::adjacent_find(upperBounds_.begin(), upperBounds_.end()) != upperBounds_.end() ||
        std::any_of(upperBounds_.begin(), upperBounds_.end(),
                    [](double bound) { return !std::isfinite(bound); }))
        throw std::invalid_argument("a histogram's bounds must be finite, ascending and at most 24");
}

void Histogram::Observe(double value) noexcept {
    // Finds the first bound not below the value, so a value equal to a bound counts within it.
    // With bounds 0.1, 0.5 and 1, the value 0.5 goes to bucket 1, 0.7 to bucket 2, and 3 to bucket
    // 3, the one past the last bound.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(upperBounds_.begin(), upperBounds_.end(), value) - upperBounds_.begin());
    Slot& slot = slots_[ThisThreadsSlot()];
    slot.counts[bucket].fetch_add(1, std::memory_order_relaxed);
    // A slot is shared only by threads that happen to draw the same one: the
    // exchange rarely needs a second try.
    double sum = slot.sum.load(std::memory_order_relaxed);
    // A failed exchange loads the current sum into the local variable, so each retry adds to the
    // fresh value.
    while (!slot.sum.compare_exchange_weak(sum, sum + value, std::memory_order_relaxed)) {
    }
}

Histogram::Reading Histogram::Read() const {
    Reading reading;
    reading.buckets.assign(upperBounds_.size() + 1, 0);
    for (std::size_t index = 0; index < kSlots; ++index) {
        const Slot& slot = slots_[index];
        for (std::size_t bucket = 0; bucket <= upperBounds_.size(); ++bucket)
            reading.buckets[bucket] += slot.counts[bucket].load(std::memory_order_relaxed);
        reading.sum += slot.sum.load(std::memory_order_relaxed);
    }
    // Turns separate counts into running totals, as "le" means at most: 2, 1, 0, 4 become 2, 3, 3,
    // 7. The last one is the number of all observations, which Render writes as the count.
    for (std::size_t bucket = 1; bucket < reading.buckets.size(); ++bucket)
        reading.buckets[bucket] += reading.buckets[bucket - 1];
    return reading;
}

// The source loses its registry pointer, so only the new owner removes the gauge; its leftover id
// is then never used.
GaugeRegistration::GaugeRegistration(GaugeRegistration&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_) {}

GaugeRegistration& GaugeRegistration::operator=(GaugeRegistration&& other) noexcept {
    // Without this test, assigning an object to itself would remove the gauge it still stands for.
    if (this != &other) {
        if (registry_ != nullptr) registry_->RemoveGauge(id_);
        registry_ = std::exchange(other.registry_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

GaugeRegistration::~GaugeRegistration() {
    if (registry_ != nullptr) registry_->RemoveGauge(id_);
}

// Callers hold mutex_. An existing family keeps its first help text, and one name can't serve two
// types. Families are held by pointer, so the addresses in byName_ survive growth of the vector.
Registry::Family& Registry::FamilyFor(const std::string& name, const std::string& help, Type type) {
    if (!IsName(name, true)) throw std::invalid_argument("not a metric name: '" + name + "'");
    const auto found = byName_.find(name);
    if (found != byName_.end()) {
        if (found->second->type != type)
            throw std::logic_error("the metric '" + name + "' is already of another type");
        return *found->second;
    }
    families_.push_back(std::make_unique<Family>(Family{name, help, type, {}}));
    byName_.emplace(name, families_.back().get());
    return *families_.back();
}

// Asking again with the same name and labels returns the same counter. The reference stays valid
// as series are added, since the vector moves the pointer and not the counter.
Counter& Registry::AddCounter(const std::string& name, const std::string& help, const Labels& labels) {
    CheckLabels(labels);
    const std::lock_guard lock(mutex_);
    Family& family = FamilyFor(name, help, Type::Counter);
    for (Series& series : family.series)
        if (series.labels == labels) return *series.counter;
    family.series.push_back(Series{labels, std::make_unique<Counter>(), nullptr, 0, {}});
    return *family.series.back().counter;
}

Histogram& Registry::AddHistogram(const std::string& name, const std::string& help,
                                  std::vector<double> upperBounds, const Labels& labels) {
    CheckLabels(labels);
    // Built before the lock, so bad bounds throw before a family is created. If the series already
    // exists, this object is dropped and the bounds of the first call stay in force.
    auto histogram = std::make_unique<Histogram>(std::move(upperBounds));
    const std::lock_guard lock(mutex_);
    Family& family = FamilyFor(name, help, Type::Histogram);
    for (Series& series : family.series)
        if (series.labels == labels) return *series.histogram;
    family.series.push_back(Series{labels, nullptr, std::move(histogram), 0, {}});
    return *family.series.back().histogram;
}

GaugeRegistration Registry::AddGauge(const std::string& name, const std::string& help, const Labels& labels,
                                     std::function<double()> read) {
    CheckLabels(labels);
    const std::lock_guard lock(mutex_);
    Family& family = FamilyFor(name, help, Type::Gauge);
    // Counters and histograms are stored with id 0, so RemoveGauge can tell a gauge by its id
    // alone.
    const std::uint64_t id = ++lastGaugeId_;
    family.series.push_back(Series{labels, nullptr, nullptr, id, std::move(read)});
    return GaugeRegistration(this, id);
}

// Collectors draw ids from the same sequence as gauges, which lets RemoveGauge look for one id in
// both lists. That is why both locks are needed: one for the list, one for the sequence.
GaugeRegistration Registry::AddCollector(std::function<void()> collect) {
    const std::lock_guard collectorsLock(collectorsMutex_);
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = ++lastGaugeId_;
    collectors_.emplace_back(id, std::move(collect));
    return GaugeRegistration(this, id);
}

void Registry::RemoveGauge(std::uint64_t id) noexcept {
    {
        // Waits for a render that runs the collector: what it reads may go with the registration.
        const std::lock_guard collectorsLock(collectorsMutex_);
        const auto found = std::find_if(collectors_.begin(), collectors_.end(),
                                        [id](const auto& collector) { return collector.first == id; });
        if (found != collectors_.end()) {
            collectors_.erase(found);
            return;
        }
    }
    // Render calls the gauges' functions under this lock, so once the removal returns the function
    // is no longer running there.
    const std::lock_guard lock(mutex_);
    for (const auto& family : families_) {
        auto& series = family->series;
        const auto found =
            std::find_if(series.begin(), series.end(), [id](const Series& one) { return one.gaugeId == id; });
        if (found != series.end()) {
            series.erase(found);
            return;
        }
    }
}

std::string Registry::Render() const {
    {
        // mutex_ is not held yet, so a collector may add counters, histograms or gauges. It must
        // not drop a registration, which would ask for collectorsMutex_ again on the same thread.
        const std::lock_guard collectorsLock(collectorsMutex_);
        for (const auto& [id, collect] : collectors_) {
            try {
                collect();
            } catch (...) {
                // Its gauges show what it could not read.
            }
        }
    }
    std::string out;
    const std::lock_guard lock(mutex_);
    for (const auto& family : families_) {
        // Removing its last gauge leaves a family empty but in place; its heading is skipped until
        // a series is added again.
        if (family->series.empty()) continue;
        out += "# HELP " + family->name + " " + Escaped(family->help, false) + "\n";
        const char* type = family->type == Type::Counter ? "counter"
                           : family->type == Type::Gauge ? "gauge"
                                                         : "histogram";
        out += "# TYPE " + family->name + " " + type + "\n";
        for (const Series& series : family->series) {
            if (series.counter) {
                out += family->name;
                AppendLabels(out, series.labels);
                out += ' ' + std::to_string(series.counter->Value()) + '\n';
            } else if (series.gauge) {
                double value = 0;
                try {
                    value = series.gauge();
                } catch (...) {
                    // A gauge that throws shows NaN and the rest of the page is still written.
                    value = std::nan("");
                }
                out += family->name;
                AppendLabels(out, series.labels);
                out += ' ';
                AppendNumber(out, value);
                out += '\n';
            } else {
                const Histogram::Reading reading = series.histogram->Read();
                const auto& bounds = series.histogram->UpperBounds();
                // Runs one past the last bound; that extra bucket is labelled +Inf and holds every
                // observation.
                for (std::size_t bucket = 0; bucket < reading.buckets.size(); ++bucket) {
                    std::string bound;
                    AppendNumber(bound, bucket < bounds.size() ? bounds[bucket] : INFINITY);
                    out += family->name + "_bucket";
                    AppendLabels(out, series.labels, bound);
                    out += ' ' + std::to_string(reading.buckets[bucket]) + '\n';
                }
                out += family->name + "_sum";
                AppendLabels(out, series.labels);
                out += ' ';
                AppendNumber(out, reading.sum);
                out += '\n';
                out += family->name + "_count";
                AppendLabels(out, series.labels);
                out += ' ' + std::to_string(reading.buckets.back()) + '\n';
            }
        }
    }
    return out;
}

// A static object initialised from a call to this finishes construction after the registry and is
// therefore destroyed before it, so its registration can still remove itself.
Registry& Registry::Default() {
    static Registry registry;
    return registry;
}

// Works one character at a time, so the backslashes it adds are not escaped again. Quotes are
// escaped only in label values, which stand between quotes; help text keeps them as they are.
std::string Escaped(std::string_view text, bool inLabel) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && inLabel)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

}  // namespace platform::metrics
