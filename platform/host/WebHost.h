#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/host/ConnectionContext.h"
#include "platform/host/ConnectionLimits.h"
#include "platform/host/ExtensionLibrary.h"
#include "platform/host/ExtensionRequestHandler.h"
#include "platform/host/HostSettings.h"
#include "platform/host/HttpConnection.h"
#include "platform/host/WorkerPool.h"

namespace host {

/// The HTTP server that serves the extension library: one event-loop thread
/// holds every connection, a pool of worker threads calls the library with
/// complete requests. Connections beyond the caps (in all, per client) get a
/// 503 and are closed at once.
class WebHost {
  public:
    /// Listens on settings.address:settings.port, which no other socket may
    /// share, and starts serving. The library must outlive the host. Throws
    /// std::runtime_error when the address cannot be used or bound.
    WebHost(const HostSettings& settings, const ExtensionLibrary& library);

    /// Stop(), if not done yet.
    ~WebHost();

    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    /// The port listened on (the one picked when settings asked for 0).
    std::uint16_t Port() const { return port_; }

    /// Where a browser finds the site: "http://<address>:<port><base>/".
    std::string SiteUrl() const;

    /// Stops accepting, closes idle connections, lets the requests that run
    /// or wait for a worker finish and their answers go out, then stops the
    /// loop. Afterwards the library is called no more. Later calls do nothing.
    void Stop();

  private:
    void Accept();
    void OnAccepted(boost::asio::ip::tcp::socket socket);
    void RefuseAtCapacity(boost::asio::ip::tcp::socket& socket, const std::string& address);
    void Sweep();

    const HostSettings settings_;
    const ExtensionRequestHandler handler_;
    boost::asio::io_context loop_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    boost::asio::steady_timer sweepTimer_;
    boost::asio::steady_timer acceptRetryTimer_;
    ConnectionLimits limits_;
    WorkerPool workers_;
    ConnectionContext context_;
    std::unordered_set<std::shared_ptr<HttpConnection>> connections_;
    // Only on the loop.
    bool stopping_ = false;
    bool workersStopped_ = false;
    std::size_t refusedSinceLog_ = 0;
    HttpConnection::Clock::time_point lastRefusalLog_{};
    std::thread loopThread_;
    bool stopped_ = false;
};

}  // namespace host
