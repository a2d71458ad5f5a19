// event_load: an open-loop driver of the site's own event protocol. N
// sessions, each logged in and on its own connection like a browser, get
// events at a fixed total rate; each event's latency counts from the time it
// was due, so a slow host cannot slow the load down. Errors and wrong pages
// are counted. With --rate 0 each session sends its next event as soon as
// the last is answered (closed loop), for the highest rate. The sessions are
// shared out among --threads event loops, each on a thread of its own.
//
//   event_load --port N --password PW [--url-base /certificacao] [--user admin]
//              [--sessions 1000] [--logins-at-once 16] [--rate 1000] [--seconds 30] [--threads N]
//              [--slow-header N] [--idle N] [--line-seconds 5]
//   event_load --port N --get PATH [--title TEXT] [the same options]
//   event_load --port N --password PW --save FILE
//
// Prints one line of `name=value` figures: the log-ins first (their rate and
// latencies, --logins-at-once of them in flight), then the events; with
// --seconds 0 only the log-ins. --get sends GETs of PATH instead
// of events, on the same connections and schedule, without a session (a page
// nginx serves); with --title each answer must show that title and carry a
// sequence number. --save logs one session in, sends it one event and writes
// the page it answered to FILE and its header fields to FILE.headers.

#include <sched.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/load/EventSession.h"
#include "benchmarks/load/HostileConnection.h"

namespace {

using load::Clock;

// Browsers behind one address are few; the host caps connections per address.
constexpr unsigned kSessionsPerAddress = 50;
constexpr unsigned kHostilePerAddress = 100;

struct Options {
    unsigned short port = 0;
    std::string urlBase;
    std::string user = "admin";
    std::string password;
    unsigned sessions = 1000;
    unsigned loginsAtOnce = 16;
    double rate = 1000;
    double seconds = 30;
    unsigned slowHeader = 0;
    unsigned idle = 0;
    double lineSeconds = 5;
    std::string save;
    std::string getPath;
    std::string title;
    unsigned threads = 0;
};

Options Parse(int argc, char** argv) {
    std::map<std::string, std::string> values;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        if (!name.starts_with("--")) throw std::invalid_argument("unexpected argument " + name);
        values[name.substr(2)] = argv[index + 1];
    }
    Options options;
    const auto take = [&](const char* name, auto& target) {
        const auto found = values.find(name);
        if (found == values.end()) return;
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, std::string>)
            target = found->second;
        else
            target = static_cast<std::decay_t<decltype(target)>>(std::stod(found->second));
        values.erase(found);
    };
    take("port", options.port);
    take("url-base", options.urlBase);
    take("user", options.user);
    take("password", options.password);
    take("sessions", options.sessions);
    take("logins-at-once", options.loginsAtOnce);
    take("rate", options.rate);
    take("seconds", options.seconds);
    take("slow-header", options.slowHeader);
    take("idle", options.idle);
    take("line-seconds", options.lineSeconds);
    take("save", options.save);
    take("get", options.getPath);
    take("title", options.title);
    take("threads", options.threads);
    if (!options.save.empty()) options.sessions = 1;
    if (!values.empty()) throw std::invalid_argument("unknown option --" + values.begin()->first);
    if (options.port == 0 || (options.password.empty() && options.getPath.empty()))
        throw std::invalid_argument("--port and --password (or --get) are needed");
    if (options.threads == 0) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        options.threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    }
    options.threads = std::max(1u, std::min(options.threads, options.sessions));
    return options;
}

/// 127.0.<block>.<n>: a block of loopback addresses per kind of client.
boost::asio::ip::address Source(unsigned block, unsigned index, unsigned perAddress) {
    const unsigned number = index / perAddress;
    return boost::asio::ip::make_address_v4(
        fmt::format("127.{}.{}.{}", block, 1 + number / 250, 1 + number % 250));
}

double Percentile(std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

/// One of the driver's threads: an event loop of its own, its share of the
/// sessions, and what they reported.
struct LoadThread {
    boost::asio::io_context loop{1};
    std::vector<std::unique_ptr<load::EventSession>> sessions;
    std::vector<double> latencies;
    std::size_t errors = 0;
    std::size_t wrongPages = 0;
    std::size_t answered = 0;
    std::size_t unanswered = 0;
    std::size_t failedLogins = 0;
    std::vector<double> loginLatencies;
    Clock::time_point measureEnd{};

    void Record(const load::EventResult& result) {
        ++answered;
        errors += result.error ? 1 : 0;
        wrongPages += result.wrongPage ? 1 : 0;
        latencies.push_back(
            std::chrono::duration<double, std::milli>(result.done - result.scheduled).count());
    }

    /// Logs the sessions in, atOnce at a time, as they would trickle in.
    void LogIn(unsigned atOnce) {
        std::size_t started = 0;
        std::size_t done = 0;
        std::function<void()> next = [&] {
            if (started >= sessions.size()) return;
            const Clock::time_point begun = Clock::now();
            sessions[started++]->LogIn([&, begun](bool ok) {
                ++done;
                failedLogins += ok ? 0 : 1;
                loginLatencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
                next();
            });
        };
        for (unsigned index = 0; index < atOnce; ++index) next();
        while (done < sessions.size()) loop.run_one();
        loop.restart();
    }

    /// Sends the events of this thread's share (the events index, index + of, ...) from start on, then
    /// waits up to ten seconds for the answers still due.
    void Run(Clock::time_point start, Clock::duration duration, double rate, std::size_t index,
             std::size_t of) {
        // run_for() must not find the loop out of work and stop it.
        const auto keepRunning = boost::asio::make_work_guard(loop);
        std::size_t event = index;
        std::size_t turn = 0;
        boost::asio::steady_timer tick(loop);
        std::function<void()> onTick;
        const auto dueTime = [&](std::size_t number) {
            return start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(static_cast<double>(number) / rate));
        };
        while (Clock::now() < start) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (rate > 0) {
            onTick = [&] {
                const Clock::time_point now = Clock::now();
                for (; dueTime(event) <= now && dueTime(event) < start + duration; event += of)
                    sessions[turn++ % sessions.size()]->Schedule(dueTime(event));
                if (dueTime(event) >= start + duration) return;
                tick.expires_at(dueTime(event));
                tick.async_wait([&](const boost::system::error_code&) { onTick(); });
            };
            onTick();
        } else {
            for (auto& session : sessions) session->RunClosedLoop(start + duration);
        }
        while (Clock::now() < start + duration) loop.run_for(std::chrono::milliseconds(10));
        measureEnd = Clock::now();
        const auto outstanding = [&] {
            std::size_t count = 0;
            for (const auto& session : sessions) count += session->Outstanding();
            return count;
        };
        const auto drainUntil = start + duration + std::chrono::seconds(10);
        while (outstanding() > 0 && Clock::now() < drainUntil) loop.run_for(std::chrono::milliseconds(10));
        unanswered = outstanding();
    }
};

/// Runs work(thread, its index) on every thread at once and waits for all.
void RunEach(std::vector<std::unique_ptr<LoadThread>>& threads,
             const std::function<void(LoadThread&, std::size_t)>& work) {
    std::vector<std::thread> running;
    for (std::size_t index = 0; index < threads.size(); ++index)
        running.emplace_back([&work, &threads, index] { work(*threads[index], index); });
    for (std::thread& thread : running) thread.join();
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "event_load: " << error.what() << "\n"
                  << "usage: event_load --port N --password PW [--url-base PATH] [--user admin]\n"
                     "                  [--sessions 1000] [--logins-at-once 16]\n"
                     "                  [--rate 1000 (0: back to back)] [--seconds 30 (0: log-ins only)]\n"
                     "                  [--threads N (default: the CPUs it may use)]\n"
                     "                  [--slow-header N] [--idle N] [--line-seconds 5]\n"
                     "       event_load --port N --get PATH [--title TEXT] [the same options]\n"
                     "       event_load --port N --password PW --save FILE\n";
        return 2;
    }
    RaiseOpenFileLimit();
    load::SiteAddress site{{boost::asio::ip::make_address_v4("127.0.0.1"), options.port},
                           options.urlBase,
                           options.user,
                           options.password,
                           options.getPath,
                           options.title};

    // Hostile clients first, so that the sessions log in past them. They have
    // a loop and a thread of their own: their comings and goings must not
    // delay the sessions' answers here, only at the host.
    boost::asio::io_context hostileLoop(1);
    const auto keepHostileRunning = boost::asio::make_work_guard(hostileLoop);
    std::vector<std::unique_ptr<load::HostileConnection>> hostile;
    const auto lineInterval = std::chrono::milliseconds(static_cast<long>(options.lineSeconds * 1000));
    for (unsigned index = 0; index < options.slowHeader + options.idle; ++index) {
        const bool slow = index < options.slowHeader;
        const unsigned number = slow ? index : index - options.slowHeader;
        hostile.push_back(std::make_unique<load::HostileConnection>(
            hostileLoop, site.host, Source(slow ? 1 : 2, number, kHostilePerAddress),
            slow ? load::HostileConnection::Kind::SlowHeader : load::HostileConnection::Kind::Idle,
            lineInterval));
        hostile.back()->Open();
    }
    std::thread hostileThread([&] { hostileLoop.run(); });
    const auto stopHostile = [&] {
        hostileLoop.stop();
        hostileThread.join();
    };

    std::vector<std::unique_ptr<LoadThread>> threads;
    for (unsigned index = 0; index < options.threads; ++index)
        threads.push_back(std::make_unique<LoadThread>());
    for (unsigned index = 0; index < options.sessions; ++index) {
        LoadThread& thread = *threads[index % threads.size()];
        thread.sessions.push_back(std::make_unique<load::EventSession>(
            thread.loop, site, Source(3, index, kSessionsPerAddress),
            [&thread](const load::EventResult& result) { thread.Record(result); }));
    }
    const Clock::time_point loginsStart = Clock::now();
    if (options.loginsAtOnce < options.threads) {
        // Fewer in flight than threads: the threads take turns, one log-in at a time.
        for (const auto& thread : threads) thread->LogIn(1);
    } else {
        RunEach(threads, [&](LoadThread& thread, std::size_t) {
            thread.LogIn(options.loginsAtOnce / options.threads);
        });
    }
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginsStart).count();
    std::size_t failedLogins = 0;
    std::vector<double> loginLatencies;
    for (const auto& thread : threads) {
        failedLogins += thread->failedLogins;
        loginLatencies.insert(loginLatencies.end(), thread->loginLatencies.begin(), thread->loginLatencies.end());
    }
    std::sort(loginLatencies.begin(), loginLatencies.end());
    const std::size_t loggedIn = options.sessions - failedLogins;
    const std::string loginFigures = fmt::format(
        "logins={} login_rate={:.0f} login_p50_ms={:.2f} login_p99_ms={:.2f} login_max_ms={:.2f}", loggedIn,
        static_cast<double>(loggedIn) / loginSeconds, Percentile(loginLatencies, 0.5),
        Percentile(loginLatencies, 0.99), loginLatencies.empty() ? 0.0 : loginLatencies.back());
    if (failedLogins > 0) {
        stopHostile();
        std::cerr << "event_load: " << failedLogins << " of " << options.sessions
                  << " sessions could not log in\n";
        return 1;
    }
    if (!options.save.empty()) {
        LoadThread& thread = *threads.front();
        load::EventSession& session = *thread.sessions.front();
        session.Schedule(Clock::now());
        while (session.Outstanding() > 0) thread.loop.run_one();
        std::ofstream(options.save, std::ios::binary) << session.LastPage();
        std::ofstream(options.save + ".headers", std::ios::binary) << session.LastHeaders();
        stopHostile();
        return thread.errors + thread.wrongPages == 0 ? 0 : 3;
    }
    if (options.seconds <= 0) {
        stopHostile();
        std::cout << loginFigures << "\n";
        return 0;
    }
    // The hostile connections settle before the measured part.
    const auto settle = Clock::now() + std::chrono::seconds(hostile.empty() ? 0 : 1);
    while (Clock::now() < settle) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Every thread starts at the same moment; thread t takes the events t, t + T, t + 2T...
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(20);
    const auto duration =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    RunEach(threads, [&](LoadThread& thread, std::size_t index) {
        thread.Run(start, duration, options.rate, index, threads.size());
    });
    stopHostile();

    std::vector<double> latencies;
    std::size_t errors = 0;
    std::size_t wrongPages = 0;
    std::size_t answered = 0;
    std::size_t unanswered = 0;
    Clock::time_point measureEnd = start;
    for (const auto& thread : threads) {
        latencies.insert(latencies.end(), thread->latencies.begin(), thread->latencies.end());
        errors += thread->errors;
        wrongPages += thread->wrongPages;
        answered += thread->answered;
        unanswered += thread->unanswered;
        measureEnd = std::max(measureEnd, thread->measureEnd);
    }
    std::sort(latencies.begin(), latencies.end());
    unsigned hostileOpen = 0;
    unsigned reopened = 0;
    for (const auto& connection : hostile) {
        hostileOpen += connection->Connected() ? 1 : 0;
        reopened += connection->Reopened();
    }
    const double seconds = std::chrono::duration<double>(measureEnd - start).count();
    std::cout << loginFigures << " "
              << fmt::format(
        "sessions={} threads={} events={} rate={:.0f} errors={} wrong={} unanswered={} p50_ms={:.2f} "
        "p90_ms={:.2f} "
        "p99_ms={:.2f} max_ms={:.2f} hostile_open={} hostile_reopened={}\n",
        options.sessions, threads.size(), answered, static_cast<double>(answered) / seconds, errors,
        wrongPages, unanswered, Percentile(latencies, 0.5), Percentile(latencies, 0.9),
        Percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back(), hostileOpen, reopened);
    return errors + wrongPages + unanswered == 0 ? 0 : 3;
}
