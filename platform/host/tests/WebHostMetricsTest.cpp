// The real webhost's metrics and health, on their own port.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;

// Runs real webhost processes that have a site port and a separate metrics port, sends them known
// traffic and compares the plain text of /metrics and /health with it. In the counting test the
// order matters: the requests to the site port fix the expected numbers, so the scrape comes after
// all of them. The scraped text is checked line by line for its format, then searched for whole
// samples. The CPU and health tests start a fresh host per case, because what they vary is fixed
// when the process starts: its arguments, environment or CPU set.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// Every line a comment (HELP or TYPE) or a sample, as the exposition format has them.
void ExpectExpositionFormat(const std::string& text) {
    // The trailing .+ demands something after the metric name, so a HELP without text fails.
    static const std::regex comment(R"(# (HELP|TYPE) [a-zA-Z_:][a-zA-Z0-9_:]* .+)");
    // Labels are optional. The last class covers integers, exponents, Inf and NaN, but has no
    // blank, so a sample followed by a timestamp fails.
    static const std::regex sample(
        R"([a-zA-Z_:][a-zA-Z0-9_:]*(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"]*"(,[a-zA-Z_][a-zA-Z0-9_]*="[^"]*")*\})? [-+0-9.eInfNa]+)");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, comment) || std::regex_match(line, sample)) << line;
}

TEST(HostMetricsTest, CountsAnswersAndRefusalsBesideTheLibrariesOwn) {
    TemporaryFolder folder;
    const std::string service = (folder.Path() / "libservice.so").string();
    // The dynamic loader returns the same library for the same file; a copied file is loaded with
    // counters of its own.
    std::filesystem::copy_file(HOST_TEST_EXTENSION, service);
    const RunningHost host = StartHost({"--url-base", "/certificacao", "--library", service, "--url-base",
                                        "/velario", "--metrics-port", "0"});
    for (int index = 0; index < 3; ++index)
        ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/pagina")).status, 200);
    ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/r/estilo.css")).status, 200);
    ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/silent")).status, 500);
    ASSERT_EQ(Send(host.port, Request("GET", "/velario/x")).status, 200);
    ASSERT_EQ(Send(host.port, Request("GET", "/outro")).status, 404);
    // A request line without a target belongs to no library, so it is counted under "-" and as
    // malformed.
    ASSERT_EQ(RawExchange(host.port, "GARBAGE\r\n\r\n").status, 400);
    // On the site's port the address is the site's.
    EXPECT_EQ(ParseEcho(Send(host.port, Request("GET", "/certificacao/metrics")).body)["path"], "/metrics");

    const Answer answer = Send(host.metricsPort, Request("GET", "/metrics"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string& text = answer.body;
    ExpectExpositionFormat(text);
    // Each text runs from line break to line break, so a 5 cannot match a 50. /certificacao has
    // five 200s: three pages, the static file and its own /metrics. The 500 brings the durations
    // to 6. The library counts 5 as well, but another five: the silent request instead of the
    // static file.
    for (const std::string expected : {
             "\nwebhost_requests_total{library=\"/certificacao\",status=\"200\"} 5\n",
             "\nwebhost_requests_total{library=\"/certificacao\",status=\"500\"} 1\n",
             "\nwebhost_requests_total{library=\"/velario\",status=\"200\"} 1\n",
             "\nwebhost_requests_total{library=\"-\",status=\"404\"} 1\n",
             "\nwebhost_requests_total{library=\"-\",status=\"400\"} 1\n",
             "\nwebhost_request_duration_seconds_count{library=\"/certificacao\"} 6\n",
             "\nwebhost_refused_requests_total{reason=\"malformed\"} 1\n",
             "\nwebhost_refused_requests_total{reason=\"no_answer\"} 1\n",
             "\nwebhost_refused_requests_total{reason=\"queue_full\"} 0\n",
             "\nwebhost_connections_cut_total{phase=\"slow_header\"} 0\n",
             "\nwebhost_queued_requests 0\n",
             "\nwebhost_worker_threads 32\n",
             "\nwebhost_draining 0\n",
             // The libraries' own, each sample with its library: the static file never reached the site's.
             "\nteste_pedidos_total{library=\"/certificacao\"} 5\n",
             "\nteste_pedidos_total{library=\"/velario\"} 1\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << text;
    // Both libraries export this metric, and the format allows one TYPE line per name, so the host
    // has to merge them under one.
    EXPECT_EQ(Occurrences(text, "# TYPE teste_pedidos_total counter\n"), 1u) << text;
    // Only its presence is checked: how many connections are still open at this moment varies.
    EXPECT_NE(text.find("\nwebhost_open_connections "), std::string::npos) << text;

    EXPECT_EQ(Send(host.metricsPort, Request("POST", "/metrics", "x")).status, 405);
    EXPECT_EQ(Send(host.metricsPort, Request("GET", "/outro")).status, 404);
}

// taskset restricts the CPUs of the process it launches. Without --io-threads the count follows
// that set, not the machine's CPUs; the last case shows that the option wins, with 3 threads on
// one CPU.
TEST(HostMetricsTest, IoThreadsAreAsManyAsTheCpusTheHostMayUse) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> wrapper;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--metrics-port", "0"}, {"/usr/bin/taskset", "-c", "0,1"}, "\nwebhost_io_threads 2\n"},
        {{"--metrics-port", "0"}, {"/usr/bin/taskset", "-c", "0"}, "\nwebhost_io_threads 1\n"},
        {{"--metrics-port", "0", "--io-threads", "3"},
         {"/usr/bin/taskset", "-c", "0"},
         "\nwebhost_io_threads 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const RunningHost host = StartHostWith(HOST_TEST_EXTENSION, c.arguments, {}, c.wrapper);
        // The site has to answer with that number of threads, not only report it.
        EXPECT_EQ(Send(host.port, Request("GET", "/x")).status, 200);
        const std::string text = Send(host.metricsPort, Request("GET", "/metrics")).body;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST(HostHealthTest, IsHealthyWhenEveryLibrarySaysSoWithinASecond) {
    struct Case {
        std::string name;
        std::string library;
        // Reaches the library as HOST_TEST_HEALTH. The plain library gets "fail" too and still
        // counts as healthy, as it has no entry point to be asked through.
        std::string health;
        int status;
        std::string body;
    };
    // The body starts with the overall verdict, then has a line per library with its base and what
    // it said; one bad library is enough for a 503.
    const std::vector<Case> cases = {
        {"healthy", HOST_TEST_EXTENSION, "", 200, "ok\n/certificacao: ok\n"},
        {"unhealthy", HOST_TEST_EXTENSION, "fail", 503, "indisponível\n/certificacao: banco fora\n"},
        {"too slow", HOST_TEST_EXTENSION, "slow", 503, "indisponível\n/certificacao: não respondeu em 1 s\n"},
        {"without a health entry point", HOST_TEST_PLAIN_EXTENSION, "fail", 200, "ok\n/certificacao: ok\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunningHost host =
            StartHostWith(c.library, {"--url-base", "/certificacao", "--metrics-port", "0"},
                          {"HOST_TEST_HEALTH=" + c.health});
        const auto started = std::chrono::steady_clock::now();
        const Answer answer = Send(host.metricsPort, Request("GET", "/health"));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // The host gives a library 1 s; the other 1.5 s are slack for a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << "the host waited for a slow library";
        // A HEAD gets the same without the text.
        RawConnection head(host.metricsPort);
        ASSERT_TRUE(head.Send("HEAD /health HTTP/1.1\r\nHost: h\r\n\r\n"));
        EXPECT_TRUE(head.ReadAnswer(kExitTimeout, true).starts_with("HTTP/1.1 " + std::to_string(c.status)));
    }
}

}  // namespace
}  // namespace host
