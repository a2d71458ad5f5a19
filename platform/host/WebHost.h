#pragma once

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Metrics.h"
#include "platform/host/ConnectionContext.h"
#include "platform/host/ConnectionLimits.h"
#include "platform/host/ExtensionLibrary.h"
#include "platform/host/ExtensionRequestHandler.h"
#include "platform/host/HostMetrics.h"
#include "platform/host/HostSettings.h"
#include "platform/host/IoThread.h"
#include "platform/host/MetricsListener.h"
#include "platform/host/WorkerPool.h"

namespace host {

/// The HTTP server that serves the extension libraries: I/O threads, each
/// with an event loop of its own, accept from the one listening socket and
/// hold the connections they accepted; a pool of worker threads calls the
/// libraries with complete requests. Connections beyond the caps (in all, per
/// client) get a 503 and are closed at once.
///
/// Why one loop per thread, all accepting from the same socket: a connection
/// then lives on one thread from its accept to its close, so its reads,
/// writes and timers need no lock and no strand, and the kernel gives each
/// new connection to whichever thread asks first, so that a busy thread takes
/// fewer. One loop run by several threads would have every connection's
/// handlers contend for that loop; one thread accepting for all would be the
/// bottleneck of new connections. Connections opened in a burst would all go
/// to the thread that woke first: a thread that holds more than another hands
/// the new one over, once, to the thread with the fewest.
class WebHost {
  public:
    /// Listens on settings.address:settings.port, which no other socket may
    /// share, and starts serving; with settings.metricsPort, also /metrics and
    /// /health there. The library must outlive the host. Throws
    /// std::runtime_error when an address cannot be used or bound.
    WebHost(const HostSettings& settings, const ExtensionLibrary& library);
    /// The same with the libraries named after the site's, in the order of settings.moreLibraries.
    WebHost(const HostSettings& settings, const ExtensionLibrary& library,
            const std::vector<const ExtensionLibrary*>& moreLibraries);

    /// Stop(), if not done yet.
    ~WebHost();

    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    /// The port listened on (the one picked when settings asked for 0).
    std::uint16_t Port() const { return port_; }

    /// Where /metrics and /health are served; 0 without them.
    std::uint16_t MetricsPort() const { return metricsListener_ ? metricsListener_->Port() : 0; }

    /// Where a browser finds the site: "http://<address>:<port><base>/".
    std::string SiteUrl() const;

    /// "http://<metrics address>:<metrics port>/metrics"; "" without metrics.
    std::string MetricsUrl() const;

    /// Stops accepting, closes idle connections, lets the requests that run
    /// or wait for a worker finish and their answers go out, then stops the
    /// loops. Afterwards the libraries are called no more. Later calls do nothing.
    void Stop();

    struct Drained {
        /// Requests still in flight when the time was up: read, queued, in a library or being sent.
        std::size_t cut = 0;
        /// No library call runs any more: the libraries may be terminated and unloaded.
        bool librariesIdle = true;
    };

    /// Stops taking new sessions: the site's start address ("/", the base,
    /// the base with "/") answers 503 with Retry-After and a close, so that a
    /// proxy in front goes to another host, and /health answers 503. Every
    /// other request, also on new connections, is served for up to `within`,
    /// or until no request has been in flight for a quarter of a second; then the host stops, cutting what is
    /// still in flight, and gives the library calls still running a second
    /// more. When they do not end, librariesIdle is false: the host must not
    /// be destroyed then (its destructor would wait for them). Later calls, and
    /// Stop() after it, do nothing.
    Drained Drain(std::chrono::steady_clock::duration within);

  private:
    void StartThreads();
    void Accept(IoThread& thread);
    void OnAccepted(IoThread& thread, boost::asio::ip::tcp::socket socket);
    /// The thread with the fewest connections, counting the one about to go there.
    IoThread& LeastLoaded(IoThread& accepting);
    void Serve(IoThread& thread, boost::asio::ip::tcp::socket socket, std::string address);
    void RefuseAtCapacity(boost::asio::ip::tcp::socket& socket, const std::string& address);
    void WatchWorkers();
    std::size_t RequestsInFlight() const;
    std::size_t RequestsStarted() const;
    /// Stops accepting and treats each connection as stop says, on its own thread.
    void StopConnections(bool cut);
    /// Lets the loops end once their connections are done, and joins them.
    void JoinThreads();
    HttpAnswer MetricsPage();
    HttpAnswer HealthPage();

    const HostSettings settings_;
    HostMetrics hostMetrics_;
    const ExtensionRequestHandler handler_;
    ConnectionLimits limits_;
    std::atomic<bool> draining_{false};
    // The loops outlive the workers, which post answers to them.
    std::vector<std::unique_ptr<IoThread>> threads_;
    WorkerPool workers_;
    ConnectionContext context_;
    std::uint16_t port_ = 0;
    boost::asio::steady_timer workerWatch_;
    std::vector<platform::metrics::GaugeRegistration> gauges_;
    /// One check at a time per library: a later /health waits for the running one.
    std::vector<std::shared_future<ExtensionLibrary::Health>> healthChecks_;
    std::unique_ptr<MetricsListener> metricsListener_;

    /// Connections refused at the caps since the last line about them.
    std::mutex refusalLogMutex_;
    std::size_t refusedSinceLog_ = 0;
    std::chrono::steady_clock::time_point lastRefusalLog_{};
    std::atomic<std::size_t> cut_{0};
    bool stopped_ = false;
};

}  // namespace host
