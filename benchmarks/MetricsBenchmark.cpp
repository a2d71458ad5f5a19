// What the host's counting costs a request: an answer counted by library and
// status with its latency, from one thread and from several at once (each
// thread adds to a slot of its own), beside the same with metrics off; and
// what the database layer's counting costs a statement. Never run as a test.

#include <benchmark/benchmark.h>

#include <chrono>

#include "database/internal/DatabaseMetrics.h"
#include "platform/host/HostMetrics.h"

namespace {

host::HostMetrics& Metrics(bool enabled) {
    static host::HostMetrics on({"/certificacao", "/velario"}, true);
    static host::HostMetrics off({"/certificacao", "/velario"}, false);
    return enabled ? on : off;
}

// As the connection does it: the time since the request was whole, then the count.
void CountAnswer(benchmark::State& state, bool enabled) {
    host::HostMetrics& metrics = Metrics(enabled);
    const auto read = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (metrics.Enabled())
            metrics.CountAnswer(
                0, 200, std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count());
    }
}

void CountAnswerOn(benchmark::State& state) {
    CountAnswer(state, true);
}
void CountAnswerOff(benchmark::State& state) {
    CountAnswer(state, false);
}

BENCHMARK(CountAnswerOn)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(CountAnswerOff)->ThreadRange(1, 8)->UseRealTime();

void RenderWithManySeries(benchmark::State& state) {
    host::HostMetrics& metrics = Metrics(true);
    for (int status : {200, 302, 303, 304, 400, 404, 413, 431, 500, 503})
        metrics.CountAnswer(0, status, 0.001);
    for (auto _ : state) benchmark::DoNotOptimize(metrics.Registry().Render().size());
}
BENCHMARK(RenderWithManySeries)->Unit(benchmark::kMicrosecond);

// As Connection does it around each statement: its time, then the count by kind and outcome.
void CountStatement(benchmark::State& state) {
    const std::string sql = "select CODIGO, NOME, SENHA from USUARIO where upper(LOGIN) = upper(?)";
    auto& metrics = database::internal::DatabaseMetrics::Instance();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        metrics.Statement(sql, std::chrono::steady_clock::now() - started, false);
    }
}
BENCHMARK(CountStatement)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
