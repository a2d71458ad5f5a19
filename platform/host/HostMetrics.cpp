/*
 * Registers the host's counters and histograms and adds to them from concurrent threads. The
 * constructor creates all of them but the per-status answer counters, which CountAnswer makes on
 * first use and caches in atomic slots. The vectors do not change after construction, so the
 * counting methods read them without a lock. When disabled, the metrics are still registered but
 * each count returns at once.
 */
#include "platform/host/HostMetrics.h"

namespace host {
namespace {

using platform::metrics::Counter;

// The label of each Refusal, in its order.
constexpr const char* kRefusalNames[] = {
    "malformed",          "incomplete",  "ambiguous_framing", "missing_host",   "repeated_host",
    "bad_target",         "method",      "header_too_large",  "body_too_large", "queue_full",
    "client_connections", "connections", "no_answer",         "internal_error",
};
// In the order of Cutoff, because CountCutoff uses the enum's value as the index.
constexpr const char* kCutoffNames[] = {"keep_alive", "slow_header", "slow_body", "slow_reader"};

// From a static file's tens of microseconds to a page that waited on a database's time limit.
const std::vector<double> kLatencyBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                            0.1,    0.25,    0.5,    1,     2.5,    5,     10,   30};

const char* const kAnswersName = "webhost_requests_total";
const char* const kAnswersHelp =
    "Respostas dadas, por biblioteca (\"-\": do próprio servidor) e estado HTTP.";

}  // namespace

// Bases {"", "/app"} give the labels "/", "/app" and "-", so a library's index is also its place
// in libraries_, with the host's own entry last.
HostMetrics::HostMetrics(const std::vector<std::string>& urlBases, bool enabled) : enabled_(enabled) {
    std::vector<std::string> labels;
    for (const std::string& base : urlBases) labels.push_back(base.empty() ? "/" : base);
    labels.push_back("-");
    for (const std::string& label : labels) {
        auto library = std::make_unique<PerLibrary>();
        library->label = label;
        library->latency = &registry_.AddHistogram(
            "webhost_request_duration_seconds",
            "Tempo do pedido completo até a resposta pronta para o envio, por biblioteca.", kLatencyBounds,
            {{"library", label}});
        libraries_.push_back(std::move(library));
    }
    // Pushed in table order, so that a Refusal's value finds its counter.
    for (const char* reason : kRefusalNames)
        refusals_.push_back(&registry_.AddCounter("webhost_refused_requests_total",
                                                  "Pedidos recusados pelo servidor, por motivo.",
                                                  {{"reason", reason}}));
    for (const char* cutoff : kCutoffNames)
        cutoffs_.push_back(&registry_.AddCounter("webhost_connections_cut_total",
                                                 "Conexões fechadas por demora do cliente, por fase.",
                                                 {{"phase", cutoff}}));
}

// With two libraries the vector holds three entries: 0 and 1 select their own, anything higher,
// kNoLibrary included, the last. The subtraction cannot wrap because the constructor always adds
// "-".
HostMetrics::PerLibrary& HostMetrics::Of(std::size_t library) noexcept {
    return library < libraries_.size() - 1 ? *libraries_[library] : *libraries_.back();
}

void HostMetrics::CountAnswer(std::size_t library, int status, double seconds) noexcept {
    if (!enabled_) return;
    PerLibrary& of = Of(library);
    of.latency->Observe(seconds);
    // The array has 600 slots, so 599 is the highest status counted. The latency above is recorded
    // even for a status outside the range.
    if (status < 100 || status >= static_cast<int>(of.answers.size())) return;
    auto& slot = of.answers[static_cast<std::size_t>(status)];
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished counter.
    Counter* counter = slot.load(std::memory_order_acquire);
    if (counter == nullptr) {
        try {
            // Two threads may get here at once: the registry gives both the same counter.
            counter = &registry_.AddCounter(kAnswersName, kAnswersHelp,
                                            {{"library", of.label}, {"status", std::to_string(status)}});
        } catch (...) {
            // Only this one count is lost; the slot stays null and the next such answer tries
            // again.
            return;
        }
        slot.store(counter, std::memory_order_release);
    }
    counter->Add();
}

void HostMetrics::CountRefusal(Refusal reason) noexcept {
    if (!enabled_) return;
    refusals_[static_cast<std::size_t>(reason)]->Add();
}

void HostMetrics::CountCutoff(Cutoff cutoff) noexcept {
    if (!enabled_) return;
    cutoffs_[static_cast<std::size_t>(cutoff)]->Add();
}

}  // namespace host
