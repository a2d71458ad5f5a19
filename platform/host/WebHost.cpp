/*
 * Runs an HTTP host on several event loops that accept from one listening socket, with a pool of
 * workers that call the libraries. An accepted connection must pass the limits, is then counted on
 * the least loaded loop and is served there by an HttpConnection. Once the threads run, what
 * belongs to a loop is changed by tasks on that loop, and the counters read across threads are
 * atomic. Shutting down has a fixed order: connections, then workers, then the loops, because
 * workers may still post answers to them. The metrics and health pages are made on the metrics
 * listener's own thread.
 */
#include "platform/host/WebHost.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/Log.h"
#include "platform/host/HttpConnection.h"
#include "platform/host/LibraryMetrics.h"

namespace host {
namespace {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Also bounds how late a stall is noticed: a request that has waited long enough just after one
// check is seen at the next, up to 200 ms later.
constexpr auto kWorkerWatchPeriod = std::chrono::milliseconds(200);
// A request that waits this long while every worker is held gets a worker of its own.
constexpr auto kStallPatience = std::chrono::milliseconds(50);
// A full file table must not turn the accept loop into a busy loop.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr auto kRefusalLogPeriod = std::chrono::seconds(10);
// After the drain, library calls still running get this much more before the host gives up on them.
constexpr auto kLibraryGrace = std::chrono::seconds(1);
constexpr auto kDrainPoll = std::chrono::milliseconds(10);
// A drain ends early once no request has run for this long: a browser's next
// request, or a proxy's on a connection it keeps, often follows within it.
constexpr auto kDrainQuiet = std::chrono::milliseconds(250);
constexpr auto kHealthPatience = std::chrono::seconds(1);

tcp::endpoint Endpoint(boost::asio::io_context& loop, const HostSettings& settings) {
    boost::system::error_code error;
    // The address may be a number or a host name, of which the first result is used; the port is
    // passed as digits, so no service name is looked up.
    const auto results = tcp::resolver(loop).resolve(settings.address, std::to_string(settings.port),
                                                     tcp::resolver::numeric_service, error);
    if (error || results.empty())
        throw std::runtime_error(fmt::format("cannot use the address '{}': {}", settings.address,
                                             error ? error.message() : "no such host"));
    return results.begin()->endpoint();
}

// SO_REUSEADDR only, never SO_REUSEPORT: with that a second host on a taken
// port would start and silently share its clients. The I/O threads share this
// one socket through handles of their own (dup), not ports of their own.
tcp::acceptor Listen(boost::asio::io_context& loop, const HostSettings& settings) {
    const tcp::endpoint endpoint = Endpoint(loop, settings);
    tcp::acceptor acceptor(loop);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
    if (error)
        throw std::runtime_error(
            fmt::format("cannot listen on {} port {}: {}", settings.address, settings.port, error.message()));
    return acceptor;
}

std::string AddressText(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::vector<ExtensionRequestHandler::MountedLibrary> Mounted(
    const HostSettings& settings, const ExtensionLibrary& library,
    const std::vector<const ExtensionLibrary*>& more) {
    // Libraries and their bases are matched by position alone, so lists of different length would
    // mount a library wrongly or read past the end.
    if (more.size() != settings.moreLibraries.size())
        throw std::logic_error("the host was given another number of libraries than its settings name");
    std::vector<ExtensionRequestHandler::MountedLibrary> mounted{{&library, settings.urlBase}};
    for (std::size_t index = 0; index < more.size(); ++index)
        mounted.push_back({more[index], settings.moreLibraries[index].urlBase});
    return mounted;
}

std::vector<std::string> Bases(const HostSettings& settings) {
    std::vector<std::string> bases{settings.urlBase};
    for (const HostSettings::Mount& mount : settings.moreLibraries) bases.push_back(mount.urlBase);
    return bases;
}

// Each one is on the heap because an event loop cannot be moved, and handlers keep references to
// its IoThread while the vector itself may be moved.
std::vector<std::unique_ptr<IoThread>> IoThreads(unsigned count) {
    std::vector<std::unique_ptr<IoThread>> threads;
    for (unsigned index = 0; index < count; ++index) threads.push_back(std::make_unique<IoThread>());
    return threads;
}

std::string HostInUrl(const std::string& address) {
    // "::1" becomes "[::1]", so that its colons are not mixed up with the one before the port.
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

std::string Label(const std::string& urlBase) {
    return urlBase.empty() ? "/" : urlBase;
}

}  // namespace

WebHost::WebHost(const HostSettings& settings, const ExtensionLibrary& library)
    : WebHost(settings, library, {}) {}

WebHost::WebHost(const HostSettings& settings, const ExtensionLibrary& library,
                 const std::vector<const ExtensionLibrary*>& moreLibraries)
    : settings_(settings),
      hostMetrics_(Bases(settings_), settings_.metricsPort.has_value()),
      handler_(Mounted(settings_, library, moreLibraries), settings_, hostMetrics_),
      limits_(settings_.maxConnections, settings_.maxConnectionsPerClient, settings_.trustedProxy),
      threads_(IoThreads(settings_.IoThreadCount())),
      workers_(settings_.threads, settings_.queue, settings_.maxThreads),
      context_{settings_, handler_, workers_, limits_, hostMetrics_, draining_},
      workerWatch_(threads_.front()->loop),
      healthChecks_(handler_.Libraries().size()) {
    IoThread& first = *threads_.front();
    first.acceptor.emplace(Listen(first.loop, settings_));
    // Read back from the socket, so the URL names the real port even when the settings left the
    // choice to the system.
    port_ = first.acceptor->local_endpoint().port();
    for (std::size_t index = 1; index < threads_.size(); ++index) {
        // The copy is a descriptor of its own for the same socket, so each acceptor can be closed
        // by its own thread. It is not passed on to programs the process starts.
        const int handle = fcntl(first.acceptor->native_handle(), F_DUPFD_CLOEXEC, 0);
        if (handle < 0)
            throw std::runtime_error(
                fmt::format("cannot share the listening socket: {}", std::strerror(errno)));
        // The bare descriptor does not tell its address family, so the protocol is taken from the
        // first acceptor.
        threads_[index]->acceptor.emplace(threads_[index]->loop, first.acceptor->local_endpoint().protocol(),
                                          handle);
    }

    // The gauges are given functions instead of values, so each reading shows the state of its
    // moment. The functions refer to this object and its I/O threads, which must therefore outlive
    // their use.
    platform::metrics::Registry& registry = hostMetrics_.Registry();
    gauges_.push_back(registry.AddGauge("webhost_open_connections", "Conexões abertas.", {},
                                        [this] { return static_cast<double>(limits_.Open()); }));
    gauges_.push_back(registry.AddGauge("webhost_requests_in_flight",
                                        "Pedidos começados e ainda não respondidos.", {},
                                        [this] { return static_cast<double>(RequestsInFlight()); }));
    gauges_.push_back(registry.AddGauge("webhost_worker_threads", "Threads que chamam as bibliotecas.", {},
                                        [this] { return static_cast<double>(workers_.Threads()); }));
    gauges_.push_back(registry.AddGauge("webhost_queued_requests",
                                        "Pedidos completos à espera de uma thread.", {},
                                        [this] { return static_cast<double>(workers_.Queued()); }));
    gauges_.push_back(registry.AddGauge("webhost_io_threads", "Threads que leem e escrevem as conexões.", {},
                                        [this] { return static_cast<double>(threads_.size()); }));
    for (std::size_t index = 0; index < threads_.size(); ++index)
        gauges_.push_back(registry.AddGauge(
            "webhost_io_thread_connections", "Conexões de cada thread de E/S.",
            {{"thread", std::to_string(index)}},
            [thread = threads_[index].get()] { return static_cast<double>(thread->load.load()); }));
    gauges_.push_back(registry.AddGauge("webhost_draining",
                                        "1 enquanto o servidor para, sem aceitar sessões novas.", {},
                                        [this] { return draining_.load() ? 1.0 : 0.0; }));
    // Its thread may ask for a page as soon as it exists, so the handler, the gauges and the
    // health slots have to be ready before it. No I/O thread runs yet, so a metrics port that
    // cannot be opened throws before any client is accepted.
    if (settings_.metricsPort)
        metricsListener_ = std::make_unique<MetricsListener>(
            settings_.metricsAddress, *settings_.metricsPort, [this] { return MetricsPage(); },
            [this] { return HealthPage(); });
    // Comes last because from here on the I/O threads use the members set up above.
    StartThreads();
}

WebHost::~WebHost() {
    Stop();
}

std::string WebHost::SiteUrl() const {
    return fmt::format("http://{}:{}{}/", HostInUrl(settings_.address), port_, settings_.urlBase);
}

std::string WebHost::MetricsUrl() const {
    if (!metricsListener_) return {};
    return fmt::format("http://{}:{}/metrics", HostInUrl(settings_.metricsAddress), metricsListener_->Port());
}

void WebHost::StartThreads() {
    // The watch timer belongs to the first loop, so it is armed before that loop's thread starts
    // and is handled there from then on.
    WatchWorkers();
    for (const auto& thread : threads_) {
        // The guard and the first accept are in place before the thread starts; from then on both
        // belong to that thread.
        thread->keepRunning.emplace(boost::asio::make_work_guard(thread->loop));
        Accept(*thread);
        thread->thread = std::thread([&loop = thread->loop] {
            ScheduleAsBatchThread();
            loop.run();
        });
    }
}

// Keeps one accept pending per thread: its handler either arms the next one or leaves that to the
// retry timer.
void WebHost::Accept(IoThread& thread) {
    thread.acceptor->async_accept([this, &thread](const boost::system::error_code& error,
                                                  tcp::socket socket) {
        // The flag is needed beside the error, because an accept can succeed just before the
        // acceptor closes and have its handler run afterwards. The new socket is then closed as it
        // goes out of scope.
        if (error == boost::asio::error::operation_aborted || thread.stopping) return;
        if (error) {
            platform::log::Warning("webhost", fmt::format("conexão não aceita: {}", error.message()));
            thread.acceptRetryTimer.expires_after(kAcceptRetryDelay);
            thread.acceptRetryTimer.async_wait([this, &thread](const boost::system::error_code& waitError) {
                // Cancelling gives an error here, but a timer that had already expired does not,
                // so the flag is checked as well.
                if (!waitError && !thread.stopping) Accept(thread);
            });
            return;
        }
        OnAccepted(thread, std::move(socket));
        Accept(thread);
    });
}

void WebHost::OnAccepted(IoThread& thread, tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) return;  // Reset before it was accepted.
    std::string address = AddressText(peer.address());
    // A successful Admit has to be undone with Release on the paths that give the connection up
    // before it is served. From LeastLoaded on, the same goes for the load it has counted.
    if (!limits_.Admit(address)) {
        RefuseAtCapacity(socket, address);
        return;
    }
    // Each answer goes out in one write; nothing is gained by waiting for more.
    socket.set_option(tcp::no_delay(true), error);
    // Usually another thread's loop has room when this one is busy, as the system does not spread
    // accepts by the number of open connections; the choice is made here instead.
    IoThread& target = LeastLoaded(thread);
    if (&target == &thread) {
        Serve(thread, std::move(socket), std::move(address));
        return;
    }
    // A socket is tied to the loop it was accepted on. To change loops, its descriptor is released
    // here and taken up again on the other side, and the protocol has to be read while the socket
    // is still open.
    const auto protocol = socket.local_endpoint(error).protocol();
    const int handle = socket.release(error);
    if (error) {
        target.load.fetch_sub(1, std::memory_order_relaxed);
        limits_.Release(address);
        return;
    }
    // Runs on the target's loop, because the connection is to be created and used on that thread
    // alone. The address is moved along, as this call returns before the task runs.
    boost::asio::post(target.loop, [this, &target, protocol, handle, address = std::move(address)]() mutable {
        tcp::socket moved(target.loop);
        boost::system::error_code assignError;
        moved.assign(protocol, handle, assignError);
        if (assignError || target.stopping) {
            ::close(handle);
            target.load.fetch_sub(1, std::memory_order_relaxed);
            limits_.Release(address);
            return;
        }
        Serve(target, std::move(moved), std::move(address));
    });
}

IoThread& WebHost::LeastLoaded(IoThread& accepting) {
    IoThread* least = &accepting;
    // Only a strictly smaller load wins, so a tie keeps the connection where it was accepted and
    // saves the handover. With 3 here and 3 and 2 elsewhere, the thread with 2 is chosen.
    for (const auto& thread : threads_)
        if (thread->load.load(std::memory_order_relaxed) < least->load.load(std::memory_order_relaxed))
            least = thread.get();
    // Counted at the moment of choice and not on arrival, so connections still being handed over
    // already weigh in. Two threads may pick the same target at once; the loads only guide the
    // sharing.
    least->load.fetch_add(1, std::memory_order_relaxed);
    return *least;
}

void WebHost::Serve(IoThread& thread, tcp::socket socket, std::string address) {
    std::make_shared<HttpConnection>(std::move(socket), std::move(address), context_, thread)->Start();
}

void WebHost::RefuseAtCapacity(tcp::socket& socket, const std::string& address) {
    // Admit answers just yes or no, so the reason for the count is worked out from the number of
    // open connections.
    const bool hostFull = limits_.Open() >= settings_.maxConnections;
    hostMetrics_.CountRefusal(hostFull ? Refusal::TooManyConnections : Refusal::TooManyFromClient);
    hostMetrics_.CountAnswer(HostMetrics::kNoLibrary, 503, 0);
    HttpAnswer answer =
        HttpAnswer::Text(503, "Conexões demais; tente de novo. / Too many connections; try again.\n");
    answer.headers.emplace_back("Retry-After", "1");
    answer.close = true;
    // Written here directly, since a refused connection gets no HttpConnection and its request is
    // not read.
    const std::string bytes = answer.Serialize(false, false, settings_.behindHttps);
    boost::system::error_code error;
    // A fresh socket's send buffer takes it whole, without waiting.
    socket.non_blocking(true, error);
    socket.send(boost::asio::buffer(bytes), 0, error);
    socket.shutdown(tcp::socket::shutdown_both, error);
    socket.close(error);

    // One line now and then, however many are refused.
    const std::lock_guard lock(refusalLogMutex_);
    // Several I/O threads may refuse at once, hence the lock. A refusal within 10 seconds of the
    // last line only raises the count: after 499 silent ones, the next line reports 500 and starts
    // again from zero.
    ++refusedSinceLog_;
    const auto now = Clock::now();
    if (now - lastRefusalLog_ >= kRefusalLogPeriod) {
        platform::log::Warning("webhost",
                               fmt::format("{} conexões recusadas por limite (a última de {}; {} abertas)",
                                           refusedSinceLog_, address, limits_.Open()));
        refusedSinceLog_ = 0;
        lastRefusalLog_ = now;
    }
}

// Called once before the threads start and from then on by its own timer on the first loop, so two
// checks do not overlap.
void WebHost::WatchWorkers() {
    // Workers held by requests that block (a database that does not answer) must not hold up the rest.
    if (const unsigned started = workers_.GrowIfStalled(kStallPatience); started > 0)
        platform::log::Warning("webhost", fmt::format("todos os atendentes ocupados: mais {} (agora {})",
                                                      started, workers_.Threads()));
    workerWatch_.expires_after(kWorkerWatchPeriod);
    workerWatch_.async_wait([this](const boost::system::error_code& error) {
        // The task that stops the first loop sets this flag and cancels the timer on the same
        // thread, so the watch is not armed again after it.
        if (!error && !threads_.front()->stopping) WatchWorkers();
    });
}

std::size_t WebHost::RequestsInFlight() const {
    // The counters are read one after another while the threads go on changing them, so the sum is
    // not a snapshot of one instant.
    std::size_t count = 0;
    for (const auto& thread : threads_) count += thread->requestsInFlight.load(std::memory_order_relaxed);
    return count;
}

std::size_t WebHost::RequestsStarted() const {
    std::size_t count = 0;
    for (const auto& thread : threads_) count += thread->requestsStarted.load(std::memory_order_relaxed);
    return count;
}

// Posts the work to each loop and returns without waiting, because acceptors, timers and
// connection sets may be touched only on their own threads. Its effects are complete once
// JoinThreads has returned.
void WebHost::StopConnections(bool cut) {
    for (const auto& owned : threads_) {
        IoThread& thread = *owned;
        boost::asio::post(thread.loop, [this, &thread, cut] {
            // Set before the acceptor and the timers are closed, so that handlers already in the
            // queue see it when their turn comes.
            thread.stopping = true;
            boost::system::error_code ignored;
            thread.acceptor->close(ignored);
            thread.acceptRetryTimer.cancel();
            // The watch timer runs on the first loop, so only that loop's task may cancel it.
            if (&thread == threads_.front().get()) workerWatch_.cancel();
            // Closing takes a connection out of the set.
            const std::vector<HttpConnection*> connections(thread.connections.begin(),
                                                           thread.connections.end());
            for (HttpConnection* connection : connections) {
                // Without cut the connection is asked to stop; with it, those that report having
                // been cut are added to a total shared by the threads.
                if (!cut)
                    connection->Stop();
                else if (connection->Cut())
                    cut_.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
}

void WebHost::JoinThreads() {
    // Everything the workers posted is queued on the loops by now.
    for (const auto& thread : threads_)
        boost::asio::post(thread->loop, [&thread = *thread] { thread.keepRunning.reset(); });
    // Giving up the guard merely allows a loop to end. It still runs the tasks and operations that
    // are pending, and the join waits for them.
    for (const auto& thread : threads_)
        if (thread->thread.joinable()) thread->thread.join();
}

void WebHost::Stop() {
    // Stop and Drain share this flag: the first of them does the work, and the destructor's later
    // call then returns at once.
    if (stopped_) return;
    stopped_ = true;
    // Goes first because its thread makes pages that post health checks to the workers and ask the
    // libraries for their metrics.
    if (metricsListener_) metricsListener_->Stop();
    StopConnections(false);
    // The loops are still running at this point, held by their guards, so answers from the last
    // library calls can be posted to them.
    workers_.Stop();
    JoinThreads();
}

// The acceptors stay open while it waits, so clients are still answered until the host falls quiet
// or the time is up. Then what is left is cut, the workers get their short grace, and the threads
// are joined.
WebHost::Drained WebHost::Drain(Clock::duration within) {
    if (stopped_) return {};
    stopped_ = true;
    draining_ = true;
    const auto deadline = Clock::now() + within;
    auto quietSince = Clock::now();
    std::size_t started = RequestsStarted();
    while (Clock::now() < deadline) {
        // Comparing the number started catches a request that came and went between two polls.
        // With none in flight but 41 started instead of 40, the quiet time begins again.
        if (RequestsInFlight() > 0 || RequestsStarted() != started) {
            quietSince = Clock::now();
            started = RequestsStarted();
        } else if (Clock::now() - quietSince >= kDrainQuiet) {
            break;
        }
        std::this_thread::sleep_for(kDrainPoll);
    }
    StopConnections(true);
    // Cutting was only posted to the loops, so it goes on while this waits for the library calls.
    // The result tells the caller whether they ended in time.
    const bool librariesIdle = workers_.StopWithin(kLibraryGrace);
    // Stopped later than in Stop, so that the health page can say throughout the wait that the
    // host is going down.
    if (metricsListener_) metricsListener_->Stop();
    JoinThreads();
    // Read after the join, when each loop has finished its cutting and the total no longer
    // changes.
    return {cut_.load(), librariesIdle};
}

HttpAnswer WebHost::MetricsPage() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& mounted : handler_.Libraries())
        if (auto text = mounted.library->Metrics())
            texts.emplace_back(Label(mounted.urlBase), std::move(*text));
    // The host's own metrics come first and do not pass through the merge, so they carry no
    // library label.
    HttpAnswer answer = HttpAnswer::Text(200, hostMetrics_.Registry().Render() + MergeLibraryMetrics(texts));
    // Overwrites the first header's value with the content type of the metrics format, which
    // relies on Text having put its own there.
    answer.headers.front().second = "text/plain; version=0.0.4; charset=utf-8";
    return answer;
}

// Starts a check for each library on the workers, then collects the results within one common time
// limit. The futures outlive the call, and they are used on the metrics listener's thread only, so
// they need no lock.
HttpAnswer WebHost::HealthPage() {
    if (draining_) return HttpAnswer::Text(503, "parando\n");
    const auto& libraries = handler_.Libraries();
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        auto& check = healthChecks_[index];
        // A check left over from an earlier call is not started a second time, so a library that
        // hangs takes up one worker however often the page is asked for.
        const bool running =
            check.valid() && check.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        if (running || !libraries[index].library->OffersHealth()) continue;
        // Shared because the task may outlast this call. If it is destroyed without a value, the
        // future throws, which is reported below as a check that did not finish.
        auto promise = std::make_shared<std::promise<ExtensionLibrary::Health>>();
        check = promise->get_future().share();
        const ExtensionLibrary* library = libraries[index].library;
        if (!workers_.TryPost([promise, library] { promise->set_value(library->CheckHealth()); }))
            promise->set_value({false, "sem atendente livre"});
    }
    // One deadline for them all: three libraries that hang cost one second together, not three.
    // Results that are ready are still taken after it has passed.
    const auto deadline = Clock::now() + kHealthPatience;
    bool healthy = true;
    std::string lines;
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        // Holds for a library without a check of its own: its slot has no future, so it counts as
        // healthy.
        ExtensionLibrary::Health health{true, "ok"};
        const auto& check = healthChecks_[index];
        if (check.valid()) {
            if (check.wait_until(deadline) != std::future_status::ready) {
                health = {false, "não respondeu em 1 s"};
            } else {
                try {
                    health = check.get();
                } catch (...) {
                    health = {false, "a verificação não terminou"};
                }
            }
        }
        // A single unhealthy library turns the whole page into a 503; the lines below the first
        // tell which one it was.
        healthy = healthy && health.healthy;
        lines +=
            fmt::format("{}: {}\n", Label(libraries[index].urlBase), health.text.empty() ? "-" : health.text);
    }
    return HttpAnswer::Text(healthy ? 200 : 503, (healthy ? "ok\n" : "indisponível\n") + lines);
}

}  // namespace host
