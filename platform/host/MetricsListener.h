#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/host/HttpAnswer.h"

namespace host {

/// The host's second listener, on a port of its own and a thread of its own:
/// GET (or HEAD) /metrics and /health, one request per connection, each
/// answer made by the function given for it on this thread. Anything else
/// gets 404, another method 405, a request not whole within five seconds is dropped.
class MetricsListener {
  public:
    /// Listens on address:port (0 picks a free port). Throws std::runtime_error when it cannot.
    MetricsListener(const std::string& address, std::uint16_t port, std::function<HttpAnswer()> metrics,
                    std::function<HttpAnswer()> health);
    /// Stop().
    ~MetricsListener();

    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    std::uint16_t Port() const { return port_; }

    /// Closes the listener and every connection and joins the thread; later calls do nothing.
    void Stop();

  private:
    class Exchange;
    void Accept();

    std::function<HttpAnswer()> metrics_;
    std::function<HttpAnswer()> health_;
    boost::asio::io_context loop_{1};
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    // On the thread only.
    std::unordered_set<Exchange*> exchanges_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace host
