// Sessions working while the database server restarts, on a Firebird server of this test's own (started
// with scripts/firebird-server.sh, as the fault tests do), so that no other test meets the restart.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "data/Accounts.h"
#include "data/SiteConnection.h"
#include "database/DatabaseError.h"
#include "session/tests/SessionTestSite.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port on loopback");
    ::close(probe);
    return ntohs(address.sin_port);
}

/// A Firebird server of the test's own; the tests' databases go to it while it lives.
class PrivateServer {
  public:
    PrivateServer() : port_(FreePort()) {
        folder_ = std::filesystem::temp_directory_path() / ("restart-fbserver-" + std::to_string(::getpid()));
        Run("start");
    }
    ~PrivateServer() {
        try {
            Run("stop");
        } catch (const std::exception&) {
            // The folder goes anyway.
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    /// Ends the server and starts it again on the same port, with the same password and databases.
    void Restart() { Run("restart"); }

  private:
    void Run(const std::string& action) {
        const std::string command = "FIREBIRD_TEST_PORT=" + std::to_string(port_) + " bash '" +
                                    std::getenv("FIREBIRD_SERVER_SCRIPT") + "' " + action + " '" +
                                    folder_.string() + "'";
        FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr) throw std::runtime_error("cannot run " + command);
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, output) != nullptr) text += buffer;
        if (::pclose(output) != 0) throw std::runtime_error(command + " failed: " + text);
        const std::regex line("export (\\w+)=(\\S+)");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), line); match != std::sregex_iterator();
             ++match)
            ::setenv((*match)[1].str().c_str(), (*match)[2].str().c_str(), 1);
    }

    int port_;
    std::filesystem::path folder_;
};

struct Outcome {
    Clock::time_point started;
    bool succeeded;
    std::string error;
};

/// Sessions each asking for an account, request after request, on threads of their own, while `during`
/// runs; returns every request's outcome.
std::vector<Outcome> Working(SessionTestSite& site, const std::vector<webform::Session*>& sessions,
                             const std::function<void()>& during) {
    std::atomic<bool> stopping{false};
    std::mutex outcomesMutex;
    std::vector<Outcome> outcomes;
    std::vector<std::thread> workers;
    for (webform::Session* session : sessions)
        workers.emplace_back([&, session] {
            while (!stopping) {
                Outcome outcome{Clock::now(), false, {}};
                try {
                    outcome.succeeded = site.Request(*session, [](TDM& dm) {
                        return FindAccountByLogin(dm.BD, "ADMIN").has_value();
                    });
                } catch (const std::exception& error) {
                    outcome.error = error.what();
                }
                {
                    const std::lock_guard lock(outcomesMutex);
                    outcomes.push_back(outcome);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    during();
    stopping = true;
    for (std::thread& worker : workers) worker.join();
    return outcomes;
}

TEST(DatabaseRestartTest, SessionsWorkOnAcrossARestartOfTheServerAndNoBrokenAttachmentIsLentAgain) {
    if (::geteuid() != 0 || std::getenv("FIREBIRD_SERVER_SCRIPT") == nullptr)
        GTEST_SKIP() << "needs root and FIREBIRD_SERVER_SCRIPT to start a Firebird server of its own";
    PrivateServer server;
    constexpr int kAttachments = 3;
    SessionTestSite site("AnexosBD=" + std::to_string(kAttachments) +
                         "\nTempoLimiteConsultaBD=2\nTempoLimiteConexaoBD=2\n");
    const auto pool = SiteAttachments();
    // More sessions than attachments.
    std::vector<webform::Session*> sessions;
    for (int i = 0; i < 6; ++i) sessions.push_back(&site.NewSession());

    // Restarted while the sessions work: what runs meanwhile may fail, nothing once the server is back.
    Clock::time_point restarted, back;
    const std::vector<Outcome> busy = Working(site, sessions, [&] {
        std::this_thread::sleep_for(500ms);
        restarted = Clock::now();
        server.Restart();
        back = Clock::now();
        std::this_thread::sleep_for(1500ms);
    });
    std::size_t before = 0, during = 0, failedDuring = 0, after = 0;
    for (const Outcome& outcome : busy) {
        if (outcome.started < restarted) {
            ++before;
            EXPECT_TRUE(outcome.succeeded) << "before the restart: " << outcome.error;
        } else if (outcome.started < back) {
            ++during;
            if (!outcome.succeeded) ++failedDuring;
        } else {
            ++after;
            EXPECT_TRUE(outcome.succeeded) << "once the server was back: " << outcome.error;
        }
    }
    std::cout << "requests before the restart " << before << ", during it " << during << " (" << failedDuring
              << " failed), after it " << after << "\n";
    EXPECT_GT(before, 0u);
    EXPECT_GT(after, sessions.size());

    // Restarted while the sessions are quiet: the pool's idle attachments are all broken, and none of
    // them is lent: the first requests after the restart succeed as the later ones do.
    ASSERT_EQ(pool->Count().idle, static_cast<std::size_t>(kAttachments));
    server.Restart();
    const std::vector<Outcome> quiet = Working(site, sessions, [] { std::this_thread::sleep_for(1s); });
    EXPECT_GT(quiet.size(), sessions.size());
    for (const Outcome& outcome : quiet) EXPECT_TRUE(outcome.succeeded) << "after a quiet restart: " << outcome.error;

    // The attachments the server holds are the pool's idle ones, within its size: the broken ones went.
    const auto counts = pool->Count();
    EXPECT_EQ(counts.lent, 0u);
    EXPECT_LE(counts.idle, static_cast<std::size_t>(kAttachments));
    database::Connection monitor;
    monitor.OnLogin = [](std::vector<std::string>& params) { params = SiteConnectionParameters(); };
    EXPECT_EQ(monitor
                  .ExecuteCommitted("select count(*) from mon$attachments where mon$system_flag = 0 and "
                                    "mon$attachment_id <> current_connection")
                  .Rows.at(0)
                  .at(0),
              database::Value(static_cast<std::int64_t>(counts.idle)));
}

}  // namespace
