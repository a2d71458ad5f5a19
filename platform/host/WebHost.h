#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/SharedPtr.h>
#include <Poco/ThreadPool.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/ExtensionRequestHandlerFactory.h"
#include "platform/host/HostSettings.h"

namespace host {

/// The HTTP server that serves the extension library: one thread of the
/// pool per open connection, a bounded queue for the rest, short keep-alive.
class WebHost {
  public:
    /// Listens on settings.address:settings.port and starts serving. The
    /// library must outlive the host. Throws Poco::Exception when the address
    /// cannot be bound.
    WebHost(const HostSettings& settings, const ExtensionLibrary& library);

    /// Stop(), if not done yet.
    ~WebHost();

    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    /// The port listened on (the one picked when settings asked for 0).
    std::uint16_t Port() const { return port_; }

    /// Where a browser finds the site: "http://<address>:<port><base>/".
    std::string SiteUrl() const;

    /// Stops accepting, lets the requests that run finish, closes idle
    /// connections and waits for every connection thread. Afterwards the
    /// library is called no more. Later calls do nothing.
    void Stop();

  private:
    HostSettings settings_;
    Poco::ThreadPool threadPool_;
    Poco::Net::ServerSocket socket_;
    std::uint16_t port_ = 0;
    Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory_;
    std::unique_ptr<Poco::Net::TCPServer> server_;
    bool stopped_ = false;
};

}  // namespace host
