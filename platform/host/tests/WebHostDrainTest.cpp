// How the real webhost stops on SIGTERM: it turns new sessions away, lets
// what is in flight finish within its time, says so in the log and exits.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Takes the target as it goes on the wire: the hosts here run under --url-base /certificacao, so
// callers write that prefix themselves. The blank line completes the request, since no body is
// announced.
std::string Get(const std::string& target, const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: h\r\n\r\n";
}

// Asks up to 100 times with 50 ms between attempts, so about 5 s plus the exchanges themselves. A
// throw counts like a wrong status, as one failed attempt, and running out of attempts gives
// false.
bool WaitForHealth(std::uint16_t metricsPort, int status) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            if (Send(metricsPort, Request("GET", "/health")).status == status) return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class HostDrainTest : public ::testing::Test {
  protected:
    RunningHost Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--url-base", "/certificacao", "--log", log_.string()});
        return StartHost(arguments, {"HOST_TEST_MARKER_DIR=" + folder_.Path().string()});
    }
    std::string Log() const { return ReadFile(log_); }

    // Must stay declared before log_, which is initialised from its path. The tests hold their
    // RunningHost as a local, so the host is gone before this folder is.
    TemporaryFolder folder_;
    const fs::path log_ = folder_.Path() / "webhost.log";
};

TEST_F(HostDrainTest, NewSessionsAreTurnedAwayWhileTheRestIsServedThenTheHostStops) {
    RunningHost host = Start({"--metrics-port", "0"});
    RawConnection existing(host.port);
    ASSERT_TRUE(existing.Send(Get("/certificacao/pagina")));
    ASSERT_TRUE(existing.ReadAnswer(kExitTimeout).starts_with("HTTP/1.1 200 "));

    // Holds one request inside the library, so the drain cannot finish while the refusals below
    // are checked. Without the wait for the marker, the signal could come before the request has
    // arrived.
    RawConnection running(host.port);
    ASSERT_TRUE(running.Send(Get("/certificacao/wait")));
    ASSERT_TRUE(WaitForFile(folder_.Path() / "request-started", 5s));
    host.process->Signal(SIGTERM);
    // The 503 here shows that draining has begun; a start address asked for before that could
    // still open a session.
    ASSERT_TRUE(WaitForHealth(host.metricsPort, 503)) << "the host never said it was stopping";
    EXPECT_EQ(Send(host.metricsPort, Request("GET", "/health")).body, "parando\n");

    // On a connection that was open before, and on new ones: the start address sends a proxy elsewhere.
    ASSERT_TRUE(existing.Send(Get("/certificacao/")));
    const std::string turnedAway = existing.ReadAnswer(kExitTimeout);
    EXPECT_TRUE(turnedAway.starts_with("HTTP/1.1 503 ")) << turnedAway;
    EXPECT_NE(turnedAway.find("\r\nRetry-After: 1\r\n"), std::string::npos) << turnedAway;
    EXPECT_NE(turnedAway.find("\r\nConnection: close\r\n"), std::string::npos) << turnedAway;
    EXPECT_TRUE(existing.WaitUntilClosed(kExitTimeout));
    // The start address in its other spellings: the bare root, the root with a query, and the base
    // without its slash. The HEAD case is flagged to the reader because such an answer brings no
    // body.
    for (const std::string& request :
         {Get("/"), Get("/?x=1"), Get("/certificacao"), Get("/certificacao", "HEAD")}) {
        SCOPED_TRACE(request);
        RawConnection fresh(host.port);
        ASSERT_TRUE(fresh.Send(request));
        EXPECT_TRUE(fresh.ReadAnswer(kExitTimeout, request.starts_with("HEAD")).starts_with("HTTP/1.1 503 "));
    }
    // Everything else is still served: the pages of the sessions this host holds.
    RawConnection session(host.port);
    ASSERT_TRUE(session.Send(Get("/certificacao/s/sessao")));
    const std::string page = session.ReadAnswer(kExitTimeout);
    EXPECT_NE(page.find("path=/s/sessao\n"), std::string::npos) << page;

    // Lets the held request finish. It has to come after the refusals, for with nothing left in
    // flight the host stops.
    std::ofstream(folder_.Path() / "release") << "go\n";
    const std::string answer = running.ReadAnswer(kExitTimeout);
    EXPECT_TRUE(answer.ends_with("released")) << answer;
    ASSERT_EQ(host.process->WaitForExit(kExitTimeout), 0) << host.process->Errors();
    EXPECT_TRUE(session.WaitUntilClosed(kExitTimeout));
    EXPECT_NE(
        Log().find(" INFO  webhost: SIGTERM recebido: drenando por até 20 s (sessões novas recebem 503)\n"),
        std::string::npos)
        << Log();
    EXPECT_NE(Log().find(" INFO  webhost: parado (0 pedidos cortados)\n"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(folder_.Path() / "terminated"), "terminated active=0\n");
}

TEST_F(HostDrainTest, WhatOutlastsTheDrainTimeIsCutAndCounted) {
    RunningHost host = Start({"--drain-seconds", "1"});
    RawConnection slow(host.port);
    // The closing blank line is left out, so this request stays unfinished however long the drain
    // is. The idle connection has had its answer and counts for nothing: one cut in the log, not
    // two.
    ASSERT_TRUE(slow.Send("GET /certificacao/pagina HTTP/1.1\r\nHost: h\r\n"));
    RawConnection idle(host.port);
    ASSERT_TRUE(idle.Send(Get("/certificacao/pagina")));
    ASSERT_FALSE(idle.ReadAnswer(kExitTimeout).empty());
    // The host counts the slow request before the signal comes.
    std::this_thread::sleep_for(200ms);

    const auto signalled = std::chrono::steady_clock::now();
    host.process->Signal(SIGTERM);
    // Cutting a connection still gives 0; the next test gets 1 because a library call is left
    // running.
    ASSERT_EQ(host.process->WaitForExit(kExitTimeout), 0) << host.process->Errors();
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_GE(took, 900ms) << "the drain did not wait for the request in flight";
    EXPECT_TRUE(slow.WaitUntilClosed(kExitTimeout));
    EXPECT_TRUE(idle.WaitUntilClosed(kExitTimeout));
    EXPECT_NE(Log().find(" INFO  webhost: parado (1 pedidos cortados)\n"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(folder_.Path() / "terminated"), "terminated active=0\n");
}

TEST_F(HostDrainTest, ALibraryCallThatDoesNotEndIsLeftRunningAndTheLibraryStaysLoaded) {
    RunningHost host = Start({"--drain-seconds", "0"});
    RawConnection stuck(host.port);
    // Nothing in this test writes the release file, so the call is still running when the drain of
    // 0 s ends.
    ASSERT_TRUE(stuck.Send(Get("/certificacao/wait")));
    ASSERT_TRUE(WaitForFile(folder_.Path() / "request-started", 5s));

    const auto signalled = std::chrono::steady_clock::now();
    host.process->Signal(SIGTERM);
    // The call would end by itself after 10 s; the host is gone long before.
    ASSERT_EQ(host.process->WaitForExit(kExitTimeout), 1) << host.process->Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
    EXPECT_TRUE(stuck.WaitUntilClosed(kExitTimeout));
    EXPECT_NE(
        Log().find(" ERRO  webhost: parado (1 pedidos cortados); uma chamada de biblioteca não terminou: "
                   "saindo sem descarregar as bibliotecas\n"),
        std::string::npos)
        << Log();
    // The two tests above find this marker after an orderly stop; here the library is not shut
    // down, so there must be none.
    EXPECT_FALSE(fs::exists(folder_.Path() / "terminated"));
}

}  // namespace
}  // namespace host
