// The limits that keep hostile or broken clients from starving the others,
// against the real webhost. Nothing here is timed: deadlines are set short,
// waits are generous, and the test observes what the host does.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;

// A ceiling for closes that are due after about 1 s, so that a loaded machine does not fail the
// test.
constexpr auto kCloseTimeout = 15s;

std::string Get(const std::string& path, const std::string& extraFields = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + extraFields + "\r\n";
}

// An empty answer, which is what the reader gives when none came in time, counts as not served.
bool IsServed(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 200 OK\r\n");
}

// ---------------------------------------------------------------------------

TEST(HostDeadlineTest, SlowHeaderIsClosedWhileOthersAreServed) {
    const RunningHost host = StartHost({"--header-seconds", "1"});
    RawConnection slow(host.port);
    ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\nHost: h\r\n"));
    // A field now and then, the header never finished.
    auto trickle = std::async(std::launch::async, [&] {
        // A field each 150 ms means that a limit of 1 s on silence between reads would not strike;
        // one on the whole header does. The loop would run for 15 s, and stops early when the
        // closed connection makes Send fail.
        for (int line = 0; line < 100 && slow.Send("X-Lento: " + std::to_string(line) + "\r\n"); ++line)
            std::this_thread::sleep_for(150ms);
    });
    RawConnection other(host.port);
    ASSERT_TRUE(other.Send(Get("/outro")));
    EXPECT_TRUE(IsServed(other.ReadAnswer(kExitTimeout)));
    EXPECT_TRUE(slow.WaitUntilClosed(kCloseTimeout)) << "the slow header was never cut off";
    EXPECT_EQ(slow.Pending().find("200 OK"), std::string::npos) << slow.Pending();
    // Joins the sender and rethrows what it threw; it uses slow by reference and must end first.
    trickle.get();
}

TEST(HostDeadlineTest, SlowBodyIsClosed) {
    const RunningHost host = StartHost({"--body-seconds", "1", "--min-bytes-per-second", "1000"});
    RawConnection slow(host.port);
    ASSERT_TRUE(slow.Send("POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n"));
    auto trickle = std::async(std::launch::async, [&] {
        // Ten bytes each 150 ms is some 67 bytes a second, far below the required 1000. Even all
        // 100 pieces come to 1000 of the 100000 bytes announced, so the body cannot finish by
        // itself.
        for (int piece = 0; piece < 100 && slow.Send("0123456789"); ++piece)
            std::this_thread::sleep_for(150ms);
    });
    EXPECT_TRUE(slow.WaitUntilClosed(kCloseTimeout)) << "a body at 70 bytes/s was never cut off";
    trickle.get();
}

TEST(HostDeadlineTest, IdleConnectionsAreClosedAfterTheKeepAliveTime) {
    const RunningHost host = StartHost({"--keep-alive-seconds", "1"});
    // One connection that sends nothing and one that has had its answer: the same time limit
    // covers both.
    RawConnection silent(host.port);
    RawConnection afterAnAnswer(host.port);
    ASSERT_TRUE(afterAnAnswer.Send(Get("/")));
    EXPECT_TRUE(IsServed(afterAnAnswer.ReadAnswer(kExitTimeout)));
    EXPECT_TRUE(silent.WaitUntilClosed(kCloseTimeout));
    EXPECT_TRUE(afterAnAnswer.WaitUntilClosed(kCloseTimeout));
}

TEST(HostDeadlineTest, ManyIdleConnectionsHoldNoThread) {
    // With a single thread, one idle connection that held it would leave the last request
    // unanswered.
    const RunningHost host = StartHost({"--threads", "1"});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int index = 0; index < 200; ++index) {
        auto connection = std::make_unique<RawConnection>(host.port);
        // Half of them after an answer, half never a byte, as browsers do.
        if (index % 2 == 0) {
            ASSERT_TRUE(connection->Send(Get("/")));
            ASSERT_TRUE(IsServed(connection->ReadAnswer(kExitTimeout)));
        }
        idle.push_back(std::move(connection));
    }
    const Answer answer = Send(host.port, Request("GET", "/novo"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(ParseEcho(answer.body)["path"], "/novo");
}

// ---------------------------------------------------------------------------

/// Connects from address and reads what the host says before any request.
std::string RefusedAtOnce(std::uint16_t port, const std::string& address) {
    RawConnection connection(port, address);
    const std::string answer = connection.ReadAnswer(kExitTimeout);
    EXPECT_TRUE(connection.WaitUntilClosed(kCloseTimeout));
    return answer;
}

TEST(HostConnectionCapTest, OneClientCannotTakeEveryConnection) {
    const RunningHost host = StartHost({"--max-connections-per-client", "3"});
    // Each served, so that the host has taken them all before the next: its I/O threads may take
    // connections in another order than they were opened.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int index = 0; index < 3; ++index) {
        held.push_back(std::make_unique<RawConnection>(host.port, "127.0.0.5"));
        ASSERT_TRUE(held.back()->Send(Get("/")));
        ASSERT_TRUE(IsServed(held.back()->ReadAnswer(kExitTimeout)));
    }

    const std::string refused = RefusedAtOnce(host.port, "127.0.0.5");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Too many connections"), std::string::npos) << refused;

    // Another client is served meanwhile.
    RawConnection other(host.port, "127.0.0.6");
    ASSERT_TRUE(other.Send(Get("/outro")));
    EXPECT_TRUE(IsServed(other.ReadAnswer(kExitTimeout)));

    // A connection given back makes room again, once the host has seen it close.
    held.pop_back();
    std::string answer;
    // The host learns of the close in its own time, so a refusal is retried for about 5 s. The
    // connection is local to the loop body: a refused one is gone before the next attempt. Send
    // can fail if the host closed first, and answer then keeps its old value.
    for (int attempt = 0; attempt < 100 && !IsServed(answer); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        RawConnection again(host.port, "127.0.0.5");
        if (again.Send(Get("/de-novo"))) answer = again.ReadAnswer(kExitTimeout);
    }
    EXPECT_TRUE(IsServed(answer)) << answer;
}

TEST(HostConnectionCapTest, ConnectionsInAllAreCapped) {
    const RunningHost host = StartHost({"--max-connections", "3"});
    std::vector<std::unique_ptr<RawConnection>> held;
    // A different address for each, so that the cap on the total is what refuses the fourth and
    // not a cap per client.
    for (const std::string address : {"127.0.0.11", "127.0.0.12", "127.0.0.13"}) {
        held.push_back(std::make_unique<RawConnection>(host.port, address));
        ASSERT_TRUE(held.back()->Send(Get("/")));
        ASSERT_TRUE(IsServed(held.back()->ReadAnswer(kExitTimeout)));
    }
    const std::string refused = RefusedAtOnce(host.port, "127.0.0.14");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 ")) << refused;
}

TEST(HostConnectionCapTest, CapsHoldExactlyAcrossIoThreads) {
    const RunningHost host = StartHost({"--io-threads", "4", "--max-connections-per-client", "5",
                                        "--max-connections", "8", "--metrics-port", "0"});
    // Opened at once, so that the threads accept them side by side.
    std::vector<std::unique_ptr<RawConnection>> fromOne;
    std::vector<std::unique_ptr<RawConnection>> fromOthers;
    for (int index = 0; index < 12; ++index)
        fromOne.push_back(std::make_unique<RawConnection>(host.port, "127.0.0.21"));
    for (int index = 0; index < 6; ++index)
        fromOthers.push_back(
            std::make_unique<RawConnection>(host.port, "127.0.0." + std::to_string(30 + index)));
    const auto served = [](std::vector<std::unique_ptr<RawConnection>>& connections) {
        int count = 0;
        for (auto& connection : connections) {
            // The result of Send is left aside, because a refused connection may already be
            // closed; the answer decides.
            connection->Send(Get("/"));
            const std::string answer = connection->ReadAnswer(kExitTimeout);
            if (IsServed(answer))
                ++count;
            else
                EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << answer;
        }
        return count;
    };
    // Of 12 connections from one address 5 are kept. That leaves 8 - 5 = 3 places in all for six
    // clients that have one connection each. The kept ones stay open in their vectors, which is
    // why the metric reads 8; the query itself goes to the other port.
    EXPECT_EQ(served(fromOne), 5);
    EXPECT_EQ(served(fromOthers), 3);
    const std::string metrics = Send(host.metricsPort, Request("GET", "/metrics")).body;
    EXPECT_NE(metrics.find("\nwebhost_open_connections 8\n"), std::string::npos) << metrics;
}

TEST(HostIoThreadsTest, ConnectionsOpenedAtOnceAreSharedOutAmongTheThreads) {
    const RunningHost host = StartHost({"--io-threads", "3", "--metrics-port", "0"});
    std::vector<std::unique_ptr<RawConnection>> connections;
    // 30 connections over 3 threads must come out at exactly 10 each, so the host has to deal them
    // out evenly and not leave it to chance.
    for (int index = 0; index < 30; ++index)
        connections.push_back(std::make_unique<RawConnection>(host.port));
    // An answer on each connection shows that a thread has it before the counts are read.
    for (auto& connection : connections) {
        ASSERT_TRUE(connection->Send(Get("/")));
        ASSERT_TRUE(IsServed(connection->ReadAnswer(kExitTimeout)));
    }
    const std::string metrics = Send(host.metricsPort, Request("GET", "/metrics")).body;
    for (const std::string thread : {"0", "1", "2"})
        EXPECT_NE(metrics.find("\nwebhost_io_thread_connections{thread=\"" + thread + "\"} 10\n"),
                  std::string::npos)
            << metrics;
}

TEST(HostConnectionCapTest, BehindATrustedProxyTheForwardedClientIsCapped) {
    const RunningHost host = StartHost({"--trusted-proxy", "127.0.0.1", "--max-connections-per-client", "2"});
    // The proxy's own connections are many; each counts for the client it carries.
    std::vector<std::unique_ptr<RawConnection>> proxied;
    const auto forwarding = [&](const std::string& client) {
        proxied.push_back(std::make_unique<RawConnection>(host.port, "127.0.0.1"));
        // The last entry counts, the one nearest the proxy; the one before it is what a client
        // could have sent itself. The vector keeps each connection open, so it goes on counting
        // against the cap of 2.
        proxied.back()->Send(Get("/", "X-Forwarded-For: 198.51.100.1, " + client + "\r\n"));
        return proxied.back()->ReadAnswer(kExitTimeout);
    };
    for (int index = 0; index < 2; ++index) {
        const std::string answer = forwarding("10.0.0.7");
        ASSERT_TRUE(IsServed(answer)) << answer;
        EXPECT_NE(answer.find("remote_address=10.0.0.7\n"), std::string::npos) << answer;
    }
    EXPECT_TRUE(forwarding("10.0.0.7").starts_with("HTTP/1.1 503 ")) << proxied.back()->Pending();
    EXPECT_TRUE(IsServed(forwarding("10.0.0.8")));
    // Any other peer is a client itself, whatever it claims.
    RawConnection direct(host.port, "127.0.0.9");
    direct.Send(Get("/", "X-Forwarded-For: 10.0.0.7\r\n"));
    const std::string answer = direct.ReadAnswer(kExitTimeout);
    EXPECT_NE(answer.find("remote_address=127.0.0.9\n"), std::string::npos) << answer;
}

TEST(HostConnectionCapTest, RequestsBeyondTheQueueGet503) {
    const TemporaryFolder markers;
    const RunningHost host =
        StartHost({"--threads", "1", "--queue", "1"}, {"HOST_TEST_MARKER_DIR=" + markers.Path().string()});
    RawConnection running(host.port);
    ASSERT_TRUE(running.Send(Get("/wait")));
    // The one thread must be busy before more is sent, or a later request could take it.
    ASSERT_TRUE(WaitForFile(markers.Path() / "request-started", kExitTimeout));
    // With the one thread taken, at most one of these can wait in the queue.
    std::vector<std::unique_ptr<RawConnection>> waiting;
    std::vector<std::string> answers;
    for (int index = 0; index < 3; ++index) {
        waiting.push_back(std::make_unique<RawConnection>(host.port));
        ASSERT_TRUE(waiting.back()->Send(Get("/wait")));
    }
    // The refusals come at once, while the thread is still held; the thread is let go only then, or
    // the queue could drain before the last request arrives.
    int busy = 0;
    std::vector<RawConnection*> queued;
    for (auto& connection : waiting) {
        // A refusal is there at once; a request in the queue stays silent for the whole second and
        // reads as empty.
        const std::string answer = connection->ReadAnswer(std::chrono::seconds(1));
        if (answer.starts_with("HTTP/1.1 503 ")) {
            ++busy;
            EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer, "");
            queued.push_back(connection.get());
        }
    }
    EXPECT_GE(busy, 2);
    // Frees the held call, and the queued one finds the file when its turn comes; its 200 shows
    // that waiting did not lose it.
    std::ofstream(markers.Path() / "release") << "go\n";
    for (RawConnection* connection : queued) EXPECT_TRUE(IsServed(connection->ReadAnswer(kExitTimeout)));
    EXPECT_TRUE(IsServed(running.ReadAnswer(kExitTimeout)));
}

}  // namespace
}  // namespace host
