/*
 * Checks what users of the metrics registry rely on: exact sums under concurrency, the exact
 * exposition text, one series per name and labels, refused names and bounds, and the lifetime of
 * gauges and collectors. Each test makes a registry of its own instead of using
 * Registry::Default(), so no series passes from one test to another. Gauges and collectors last
 * only as long as their registration objects, which is why the tests hold these in variables up to
 * the Render that should show them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Metrics.h"

namespace platform::metrics {
namespace {

TEST(MetricsTest, CountsFromManyThreadsAddUpExactly) {
    Registry registry;
    Counter& counter = registry.AddCounter("pedidos_total", "Pedidos.");
    Histogram& histogram = registry.AddHistogram("duracao_segundos", "Duração.", {0.5, 1});
    constexpr int kThreads = 40;  // more than the slots: some threads share one
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index)
        threads.emplace_back([&] {
            for (int count = 0; count < kEach; ++count) {
                counter.Add();
                histogram.Observe(0.25);
            }
        });
    // Joined before reading: a sum of the slots taken while threads still add could miss some
    // counts.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter.Value(), std::uint64_t{kThreads} * kEach);
    const Histogram::Reading reading = histogram.Read();
    // Buckets are cumulative, and 0.25 lies below both bounds, so 0.5, 1 and +Inf each hold all 40
    // * 20000 = 800000 observations.
    EXPECT_EQ(reading.buckets, (std::vector<std::uint64_t>(3, std::uint64_t{kThreads} * kEach)));
    // 0.25 is exact in binary, so the sum, 200000, has no rounding that depends on the order of
    // the threads.
    EXPECT_DOUBLE_EQ(reading.sum, 0.25 * kThreads * kEach);
}

TEST(MetricsTest, TextFollowsTheExpositionFormat) {
    Registry registry;
    registry
        .AddCounter("webhost_requests_total", "Pedidos respondidos.", {{"library", "/a"}, {"status", "200"}})
        .Add(3);
    registry
        .AddCounter("webhost_requests_total", "Pedidos respondidos.", {{"library", "/a"}, {"status", "404"}})
        .Add();
    Histogram& latency =
        registry.AddHistogram("webhost_seconds", "Tempo.", {0.001, 0.01}, {{"library", "/a"}});
    // A bound includes its own value: 0.0005 and 0.001 make 2 in the first bucket, 0.002 makes 3
    // in the second, and 3.0 is seen only in +Inf, for 4.
    for (const double value : {0.0005, 0.001, 0.002, 3.0}) latency.Observe(value);
    const auto gauge =
        registry.AddGauge("webhost_open", "Conexões\nabertas \\ agora.", {}, [] { return 2.5; });
    // Made but never added to: the series must still appear, with the value 0.
    registry.AddCounter("sem_series_total", "Nunca contado.", {{"a", "b"}});

    // Compared whole, so that order counts too: families stand as first registered, and the two
    // request counters share one HELP and one TYPE line.
    EXPECT_EQ(registry.Render(),
              "# HELP webhost_requests_total Pedidos respondidos.\n"
              "# TYPE webhost_requests_total counter\n"
              "webhost_requests_total{library=\"/a\",status=\"200\"} 3\n"
              "webhost_requests_total{library=\"/a\",status=\"404\"} 1\n"
              "# HELP webhost_seconds Tempo.\n"
              "# TYPE webhost_seconds histogram\n"
              "webhost_seconds_bucket{library=\"/a\",le=\"0.001\"} 2\n"
              "webhost_seconds_bucket{library=\"/a\",le=\"0.01\"} 3\n"
              "webhost_seconds_bucket{library=\"/a\",le=\"+Inf\"} 4\n"
              "webhost_seconds_sum{library=\"/a\"} 3.0035\n"
              "webhost_seconds_count{library=\"/a\"} 4\n"
              "# HELP webhost_open Conexões\\nabertas \\\\ agora.\n"
              "# TYPE webhost_open gauge\n"
              "webhost_open 2.5\n"
              "# HELP sem_series_total Nunca contado.\n"
              "# TYPE sem_series_total counter\n"
              "sem_series_total{a=\"b\"} 0\n");
}

TEST(MetricsTest, LabelValuesAreEscaped) {
    Registry registry;
    registry.AddCounter("x_total", "x", {{"path", "a\"b\\c\nd"}});
    // Left raw, the quote would end the value early and the line break would split the series over
    // two lines.
    EXPECT_NE(registry.Render().find("x_total{path=\"a\\\"b\\\\c\\nd\"} 0\n"), std::string::npos)
        << registry.Render();
}

TEST(MetricsTest, TheSameNameAndLabelsAreOneSeries) {
    Registry registry;
    Counter& first = registry.AddCounter("x_total", "x", {{"k", "v"}});
    Counter& again = registry.AddCounter("x_total", "x", {{"k", "v"}});
    Counter& other = registry.AddCounter("x_total", "x", {{"k", "w"}});
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &other);
    Histogram& histogram = registry.AddHistogram("h", "h", {1});
    // The bounds {5, 6} are ignored here, because the series already exists with {1}.
    EXPECT_EQ(&registry.AddHistogram("h", "h", {5, 6}), &histogram);
}

TEST(MetricsTest, RefusesWhatWouldMakeTheTextInvalid) {
    Registry registry;
    // Takes the name as a counter, so that the histogram and the gauge asking for it below are
    // refused for their type.
    registry.AddCounter("x_total", "x");
    const std::vector<std::function<void()>> refused = {
        [&] { registry.AddCounter("", "x"); },
        [&] { registry.AddCounter("1x", "x"); },
        [&] { registry.AddCounter("a-b", "x"); },
        [&] {
            // The metric's name is valid and new here, so only the label's name can be the reason
            // for the refusal.
            registry.AddCounter("y_total", "x", {{"bad-name", "v"}});
        },
        [&] {
            // A histogram's bucket lines carry their upper bound in the label le, so callers may
            // not use it themselves.
            registry.AddCounter("y_total", "x", {{"le", "1"}});
        },
        [&] { registry.AddHistogram("x_total", "x", {1}); },
        [&] { (void)registry.AddGauge("x_total", "x", {}, [] { return 1.0; }); },
        [&] {
            registry.AddHistogram("h", "h", {2, 1});
        },
        [&] {
            // Equal bounds are refused as well: ascending means strictly ascending.
            registry.AddHistogram("h", "h", {1, 1});
        },
        [&] { registry.AddHistogram("h", "h", {INFINITY}); },
        [&] { registry.AddHistogram("h", "h", std::vector<double>(25, 1.0)); },
    };
    for (std::size_t index = 0; index < refused.size(); ++index) {
        // Names the entry in a failure's message, since all of them share the one expectation
        // below.
        SCOPED_TRACE(index);
        EXPECT_ANY_THROW(refused[index]());
    }
}

TEST(MetricsTest, AGaugeGoesWithItsRegistrationAndAFailingOneReadsNaN) {
    Registry registry;
    std::optional<GaugeRegistration> kept = registry.AddGauge("g", "g", {{"k", "1"}}, [] { return 7.0; });
    {
        const auto gone = registry.AddGauge("g", "g", {{"k", "2"}}, [] { return 8.0; });
        // A read that throws must not stop Render: its series shows NaN and the others keep their
        // values.
        const auto failing =
            registry.AddGauge("f", "f", {}, []() -> double { throw std::runtime_error("sem valor"); });
        EXPECT_NE(registry.Render().find("g{k=\"2\"} 8\n"), std::string::npos);
        EXPECT_NE(registry.Render().find("f NaN\n"), std::string::npos);
    }
    // With its last series gone, the family f loses its HELP and TYPE lines too, while g keeps its
    // own for the series that is left.
    EXPECT_EQ(registry.Render(), "# HELP g g\n# TYPE g gauge\ng{k=\"1\"} 7\n");
    // Moved, it still goes once.
    GaugeRegistration moved = std::move(*kept);
    // Destroys the moved-from registration, which must no longer remove the gauge.
    kept.reset();
    EXPECT_NE(registry.Render().find("g{k=\"1\"} 7"), std::string::npos);
    // Assigning an empty registration ends the one held before, as destroying it would.
    moved = GaugeRegistration();
    EXPECT_EQ(registry.Render(), "");
}

TEST(MetricsTest, ACollectorRunsOnceAtEachRenderOutsideTheLockAndGoesWithItsRegistration) {
    Registry registry;
    int runs = 0;
    double read = 0;
    const auto gauge = registry.AddGauge("lido", "Lido pelo coletor.", {}, [&] { return read; });
    // Held in an optional so that the test can end the registration halfway, by reset.
    std::optional<GaugeRegistration> collector = registry.AddCollector([&] {
        ++runs;
        // What a slow reading does: it may count in the same registry.
        registry.AddCounter("leituras_total", "Leituras.").Add();
        // The gauge shows this in the same Render, because collectors run before the gauges are
        // read: the first run gives 10, the second 20.
        read = runs * 10;
    });
    EXPECT_NE(registry.Render().find("\nlido 10\n"), std::string::npos);
    const std::string second = registry.Render();
    EXPECT_NE(second.find("\nlido 20\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\nleituras_total 2\n"), std::string::npos) << second;
    EXPECT_EQ(runs, 2);
    // One that fails leaves the rest of the text as it is.
    const auto failing = registry.AddCollector([] { throw std::runtime_error("banco fora"); });
    EXPECT_NE(registry.Render().find("\nlido 30\n"), std::string::npos);
    collector.reset();
    registry.Render();
    // The Render after the reset no longer ran the collector, so the count stays at the three
    // earlier ones.
    EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace platform::metrics
